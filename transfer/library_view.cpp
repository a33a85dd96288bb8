/*
 * Shows a folder's videos as a flat, one-level tree with a picture, texts and a tooltip per row.
 * m_rows holds the data, and each item stores its index into m_rows, so items and rows must be
 * replaced together, as SetRows does. SetRows carries the selection and the current row over by
 * name, because indices change with the content. Selection is read back through the stored index,
 * and the Delete key only emits a signal; nothing is deleted here.
 */
#include "transfer/library_view.h"

#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <set>

#include "transfer/psp_copier.h"

namespace {

// Item data role for the row's index in m_rows; it lies above Qt::UserRole, clear of the roles Qt
// uses itself.
constexpr int kRowRole = Qt::UserRole + 1;

// The row's THM picture at list size; a plain grey frame when it has none
// or it cannot be read.
QIcon Picture(const LibraryRow& row) {
    QPixmap pixmap(CLibraryView::kPictureWidth, CLibraryView::kPictureHeight);
    pixmap.fill(QColor(200, 204, 214));
    QPainter p(&pixmap);
    const QImage image(QString::fromStdString(row.ThmPath()));
    // An image that is missing or cannot be decoded loads as null, so both cases end in the grey
    // frame.
    if (!row.strThmName.empty() && !image.isNull()) {
        p.drawImage(pixmap.rect(), image.scaled(pixmap.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        p.setPen(QColor(120, 126, 140));
        p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("no picture"));
    }
    p.setPen(QColor(120, 126, 140));
    // A one-pixel outline reaches one pixel past the rectangle's width and height; without the -1
    // the right and bottom edges would fall outside the pixmap.
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    // Painting has to be finished before the pixmap is handed to the icon.
    p.end();
    return QIcon(pixmap);
}

}  // namespace

CLibraryView::CLibraryView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(kColumnCount);
    setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Length"), QStringLiteral("Size"),
                     QStringLiteral("Format"), QStringLiteral("Marks"), QStringLiteral("File")});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setIconSize(QSize(kPictureWidth, kPictureHeight));
    setAllColumnsShowFocus(true);
    // Every column in view at the window's width: long titles and marks
    // wrap within the picture's height, the file name takes what is left.
    setWordWrap(true);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(true);
    header()->setMinimumSectionSize(40);
    header()->resizeSection(kTitle, 160);
    header()->resizeSection(kLength, 52);
    header()->resizeSection(kSize, 62);
    header()->resizeSection(kFormat, 48);
    header()->resizeSection(kMarks, 92);
}

QString CLibraryView::ShownTitle(const LibraryRow& row) {
    if (!row.strTitle.empty()) return QString::fromStdString(row.strTitle);
    return QString::fromStdString(row.Name());
}

void CLibraryView::Clear() { SetRows({}, false); }

void CLibraryView::SetRows(std::vector<LibraryRow> rows, bool selectDefaults) {
    // Names are collected before m_rows is replaced: the old items' indices only fit the old rows.
    std::set<std::string> selected;
    for (const LibraryRow& row : SelectedRows()) selected.insert(row.Name());
    const std::string current = currentItem() ? m_rows[size_t(currentItem()->data(0, kRowRole).toInt())].Name() : "";
    m_rows = std::move(rows);
    clear();
    QTreeWidgetItem* currentAgain = nullptr;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const LibraryRow& row = m_rows[i];
        auto* item = new QTreeWidgetItem;
        item->setData(0, kRowRole, int(i));
        item->setIcon(kTitle, Picture(row));
        item->setText(kTitle, ShownTitle(row));
        // Italics tell a file name standing in for a missing title from a real title.
        if (row.strTitle.empty()) {
            QFont italic = font();
            italic.setItalic(true);
            item->setFont(kTitle, italic);
        }
        // A row with only a thumbnail keeps its length and format cells empty; a video of unknown
        // length shows dashes.
        if (!row.strMp4Name.empty()) {
            item->setText(kLength, row.dLength > 0 ? QString::fromStdString(FormatLibraryLength(row.dLength))
                                                   : QStringLiteral("--:--:--"));
            item->setText(kFormat, QString::fromLatin1(LibraryFormatText(row.format)));
        }
        item->setText(kSize, QString::fromStdString(FormatByteSize(row.TotalSize())));
        item->setTextAlignment(kLength, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
        const QString marks = QString::fromStdString(LibraryMarksText(row));
        item->setText(kMarks, marks);
        // A lone thumbnail or a shortened video is a warning; a video
        // already on the PSP only a note.
        if (row.bThumbnailWithoutVideo || row.bVideoWithoutThumbnail || row.bStopped)
            item->setForeground(kMarks, QColor(0xa1, 0x2a, 0x1e));
        else if (row.bOnPsp)
            item->setForeground(kMarks, QColor(0x1f, 0x6b, 0x2e));
        item->setText(kFile, QString::fromStdString(row.Name()));
        // The files in full, with their folder.
        QStringList files;
        if (!row.strMp4Name.empty()) files << QString::fromStdString(row.strMp4Name);
        if (!row.strThmName.empty()) files << QString::fromStdString(row.strThmName);
        QString tip = ShownTitle(row) + QStringLiteral("\n") + files.join(QStringLiteral(" + ")) +
                      QStringLiteral("\nin ") + QString::fromStdString(row.strFolder);
        if (row.bOnPsp && !row.strOnPspName.empty())
            tip += QStringLiteral("\non the PSP as ") + QString::fromStdString(row.strOnPspName);
        if (!marks.isEmpty()) tip += QStringLiteral("\n") + marks;
        for (int c = 0; c < kColumnCount; ++c) item->setToolTip(c, tip);
        addTopLevelItem(item);
        if (row.Name() == current) currentAgain = item;
    }
    // Selecting waits until the items are in the tree, since an item without a view cannot be
    // selected. Items were added in row order, so item i is still row i.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const LibraryRow& row = m_rows[size_t(i)];
        if (selected.count(row.Name()) || (selectDefaults && row.SelectedByDefault())) item->setSelected(true);
    }
    // NoUpdate moves only the keyboard position; the default would replace the selection just
    // restored with this one row.
    if (currentAgain) setCurrentItem(currentAgain, 0, QItemSelectionModel::NoUpdate);
}

std::vector<LibraryRow> CLibraryView::SelectedRows() const {
    std::vector<LibraryRow> out;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        // Returns copies, so the result stays usable after a later SetRows.
        if (item->isSelected()) out.push_back(m_rows[size_t(item->data(0, kRowRole).toInt())]);
    }
    return out;
}

void CLibraryView::SelectNames(const std::vector<std::string>& names) {
    // Adds to the present selection; names that are not listed are ignored.
    const std::set<std::string> wanted(names.begin(), names.end());
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (wanted.count(m_rows[size_t(i)].Name())) topLevelItem(i)->setSelected(true);
}

void CLibraryView::keyPressEvent(QKeyEvent* event) {
    // Delete with a modifier, such as Shift, goes to the base class. Accepting the plain key keeps
    // it from travelling on to the parent widget.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit deleteRequested();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
