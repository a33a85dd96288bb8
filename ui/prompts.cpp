/*
 * Supplies the program's standard dialogs as a set of callable prompts, together with the file
 * type filters the open dialog offers. The filter table is built once, its first entry filled from
 * the media code's extension list, and each entry is turned into a Qt name filter when the dialog
 * opens. The prompts run modally and return the user's answer; the two open prompts also update
 * the caller's folder for the next time.
 */
#include "ui/prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <string>
#include <vector>

#include "media/video_files.h"
#include "ui/no_decoder_dlg.h"

namespace {

// The string is static because callers keep the raw pointer. Extensions avi and mp4 would give
// "*.avi; *.mp4", with no separator before the first.
const char* AllVideoPatterns() {
    static const std::string patterns = [] {
        std::string p;
        for (const std::string& ext : media::VideoExtensions()) {
            if (!p.empty()) p += "; ";
            p += "*." + ext;
        }
        return p;
    }();
    return patterns.c_str();
}

const VideoFilter kFilters[] = {
    {"All video files", nullptr},  // patterns: AllVideoPatterns()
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
    {"\t\t\t\t\tMP4 (*.mp4; *.m4v)", "*.mp4; *.m4v"},
    {"\t\t\t\t\tMatroska and WebM (*.mkv; *.webm)", "*.mkv; *.webm"},
    {"\t\t\t\t\tFlash Video (*.flv; *.f4v)", "*.flv; *.f4v"},
    {"\t\t\t\t\t3GP (*.3gp; *.3g2)", "*.3gp; *.3g2"},
    {"\t\t\t\t\tMPEG transport stream (*.ts; *.m2ts; *.mts)", "*.ts; *.m2ts; *.mts"},
    {"All files", "*"},
};

// The null patterns of the first entry are replaced here, before the table is handed out, so entry
// 0 must stay the one for all video files.
std::vector<VideoFilter> BuildFilters() {
    std::vector<VideoFilter> out(std::begin(kFilters), std::end(kFilters));
    out[0].patterns = AllVideoPatterns();
    return out;
}

}  // namespace

// The array belongs to this function and lasts until the program ends; callers must not free it.
// count must not be null.
const VideoFilter* VideoFilters(int* count) {
    static const std::vector<VideoFilter> filters = BuildFilters();
    *count = int(filters.size());
    return filters.data();
}

// Spells out both cases of each letter so that matching ignores case even where file names are
// case-sensitive: "*.mp4" becomes "*.[mM][pP]4". Digits, dots and stars pass through unchanged.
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
    // Qt reads the globs from the last pair of brackets, so a description may hold brackets of its
    // own.
    return QString::fromLatin1(filter.description) + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

UiPrompts UiPrompts::Standard() {
    UiPrompts p;
    p.message = [](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavelo PSP Video Converter"), text, QMessageBox::Ok,
                        owner);
        box.setAccessibleDescription(text);
        box.exec();
    };
    p.information = [](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tavelo PSP Video Converter"), text, QMessageBox::Ok,
                        owner);
        box.setAccessibleDescription(text);
        box.exec();
    };
    p.question = [](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tavelo PSP Video Converter"), text,
                        QMessageBox::Yes | QMessageBox::No, owner);
        box.setAccessibleDescription(text);
        // Only Yes gives true; No or closing the box gives false.
        return box.exec() == QMessageBox::Yes;
    };
    p.openFiles = [](QWidget* owner, QString& folder) {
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
        // A remembered folder that has since gone is skipped, and the dialog picks its own
        // starting place.
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
        const bool chosen = dialog.exec() == QDialog::Accepted;
        // Stored even after a cancel, so the next dialog opens where the user last browsed.
        folder = dialog.directory().absolutePath();
        return chosen ? dialog.selectedFiles() : QStringList();
    };
    p.notOpened = [](QWidget* owner, const QList<NotOpenedFile>& files) {
        NoDecoderDialog dialog(owner, files);
        dialog.exec();
    };
    p.openFolder = [](QWidget* owner, QString& folder) {
        const QString start = !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
        const QString chosen = QFileDialog::getExistingDirectory(
            owner, QStringLiteral("Add the video files of a folder"), start, QFileDialog::ShowDirsOnly);
        // The next time opens in the folder above the one added.
        if (!chosen.isEmpty()) folder = QFileInfo(chosen).absolutePath();
        // Empty after a cancel, in which case folder keeps its old value. Choosing /videos/trip
        // returns that path and leaves /videos in folder.
        return chosen;
    };
    p.askStop = [](QWidget* owner) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tavelo PSP Video Converter"),
                        QStringLiteral("Stop converting?"), QMessageBox::NoButton, owner);
        box.setInformativeText(QStringLiteral("\"Stop this file\" ends the file being converted and goes on with "
                                              "the next one; \"Stop all files\" ends the whole batch."));
        QPushButton* file = box.addButton(QStringLiteral("Stop this &file"), QMessageBox::AcceptRole);
        QPushButton* all = box.addButton(QStringLiteral("Stop &all files"), QMessageBox::DestructiveRole);
        QPushButton* goOn = box.addButton(QStringLiteral("&Go on"), QMessageBox::RejectRole);
        // Enter and Escape both land on "Go on", so a stray key does not stop the batch.
        box.setDefaultButton(goOn);
        box.setEscapeButton(goOn);
        box.exec();
        // The buttons are custom ones, so the answer comes from comparing pointers rather than
        // from exec's result. Whatever is not one of the two stop buttons means going on.
        if (box.clickedButton() == file) return UiPrompts::StopChoice::StopFile;
        if (box.clickedButton() == all) return UiPrompts::StopChoice::StopAll;
        return UiPrompts::StopChoice::GoOn;
    };
    return p;
}
