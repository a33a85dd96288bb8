#include "ui/prompts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "ui/no_decoder_dlg.h"

namespace {

const VideoFilter kFilters[] = {
    {"All Supported Video Media Format",
     "*.avi; *.divx; *.div; *.xvid; *.mpeg; *.mpg; *.wmv; *.asf; *.rm; *.rmvb; *.dat; *.mov; *.swf"},
    {"\t\t\t\t\tAVI (*.avi)", "*.avi"},
    {"\t\t\t\t\tDivX (*.divx; *.div)", "*.divx; *.div"},
    {"\t\t\t\t\tXvid (*.xvid)", "*.xvid"},
    {"\t\t\t\t\tMPEG (*.mpeg; *.mpg)", "*.mpeg; *mpg"},
    {"\t\t\t\t\tWMV (*.wmv)", "*.wmv"},
    {"\t\t\t\t\tASF (*.asf)", "*.asf"},
    {"\t\t\t\t\tReal Player Fomat(*.rm;*.rmvb)", "*.rm; *.rmvb"},
    {"\t\t\t\t\tVCD Format (*.dat)", "*.dat"},
    {"\t\t\t\t\tQuick Time Format (*.mov)", "*.mov"},
    {"\t\t\t\t\tSWF (*.swf)", "*.swf"},
};

}  // namespace

const VideoFilter* VideoFilters(int* count) {
    *count = int(std::size(kFilters));
    return kFilters;
}

QString QtNameFilter(const VideoFilter& filter) {
    QStringList globs;
    for (const QString& pattern : QString::fromLatin1(filter.patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QString glob;
        for (QChar c : pattern.trimmed()) {
            if (c.isLetter())
                glob += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
            else
                glob += c;
        }
        globs << glob;
    }
    return QString::fromLatin1(filter.description) + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

UiPrompts UiPrompts::Standard() {
    UiPrompts p;
    p.message = [](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavelo PSP Video Converter"), text, QMessageBox::Ok,
                        owner);
        box.exec();
    };
    p.question = [](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tavelo PSP Video Converter"), text,
                        QMessageBox::Yes | QMessageBox::No, owner);
        return box.exec() == QMessageBox::Yes;
    };
    p.openFiles = [](QWidget* owner) {
        int count = 0;
        const VideoFilter* filters = VideoFilters(&count);
        QStringList names;
        for (int i = 0; i < count; ++i) names << QtNameFilter(filters[i]);
        QFileDialog dialog(owner);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setOption(QFileDialog::HideNameFilterDetails, true);
        dialog.setNameFilters(names);
        dialog.selectNameFilter(names.first());
        if (dialog.exec() != QDialog::Accepted) return QStringList();
        return dialog.selectedFiles();
    };
    p.noDecoder = [](QWidget* owner) {
        NoDecoderDialog dialog(owner);
        dialog.exec();
    };
    return p;
}
