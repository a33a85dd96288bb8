#include "ui/job_list.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include "app/log.h"

namespace {

constexpr int kThumbRole = Qt::UserRole + 1;

// Draws a row: frame, thumbnail, then the text on its own background.
class RowDelegate : public QStyledItemDelegate {
  public:
    explicit RowDelegate(CJobList* list) : QStyledItemDelegate(list), m_list(list) {}

    // Every row is as wide as the list's client area less 10 pixels and as
    // tall as the frame.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(std::max(CJobList::kFrameWidth, m_list->viewport()->width() - 10), CJobList::kFrameHeight + 2);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int n = index.row();
        LogMessage(kLogDebug, "VideoItemData index nItem=%d in OnCustomdrawList", n);
        const bool focus = m_list->hasFocus();
        const bool selected = option.state & QStyle::State_Selected;
        const QRect row = option.rect;

        p->save();
        p->fillRect(row, option.palette.base());
        const QPoint corner = row.topLeft() + QPoint(0, 1);
        if (!m_list->FramePicture().isNull()) p->drawImage(corner, m_list->FramePicture());
        QImage thumb = index.data(kThumbRole).value<QImage>();
        if (!thumb.isNull()) p->drawImage(corner + QPoint(CJobList::kThumbX, CJobList::kThumbY), thumb);

        QRect label(row.left() + CJobList::kFrameWidth + 3, row.top(), row.width() - CJobList::kFrameWidth - 3,
                    row.height());
        CJobList::RowColours c = CJobList::ColoursFor(n, selected, focus, option.palette);
        p->fillRect(label, c.background);
        QString text = index.data(Qt::DisplayRole).toString();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        p->setPen(c.text);
        p->setFont(option.font);
        p->drawText(label.translated(13, 1).adjusted(0, 0, -13, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                    text);
        if (focus && (option.state & QStyle::State_HasFocus)) {
            QPen pen(c.text, 1, Qt::DotLine);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            p->drawRect(label.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

  private:
    CJobList* m_list;
};

}  // namespace

CJobList::CJobList(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("1001"));
    setAccessibleName(QStringLiteral("Job list"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new RowDelegate(this));
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    setFont(font);
}

CJobList::RowColours CJobList::ColoursFor(int row, bool selected, bool listHasFocus, const QPalette& palette) {
    if (!selected) {
        QColor back = (row % 2 == 1) ? QColor(242, 242, 245) : palette.color(QPalette::Base);
        return {back, palette.color(QPalette::ButtonText)};
    }
    if (listHasFocus) return {QColor(187, 190, 215), palette.color(QPalette::HighlightedText)};
    return {palette.color(QPalette::Button), palette.color(QPalette::ButtonText)};
}

void CJobList::SetFramePicture(const QImage& frame) {
    // White is the transparent colour of the frame picture.
    m_frame = frame.isNull() ? QImage() : frame.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < m_frame.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_frame.scanLine(y));
        for (int x = 0; x < m_frame.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFFFFFF) line[x] = 0;
    }
    viewport()->update();
}

void CJobList::AppendRow(const QString& text, const QImage& thumbnail) {
    auto* item = new QListWidgetItem(text);
    item->setData(kThumbRole, thumbnail);
    item->setTextAlignment(Qt::AlignCenter);
    addItem(item);
}

void CJobList::RemoveRow(int row) {
    if (row < 0 || row >= count()) return;
    delete takeItem(row);
}

void CJobList::SwapRows(int i, int j) {
    QListWidgetItem* a = item(i);
    QListWidgetItem* b = item(j);
    if (!a || !b || i == j) return;
    QString text = a->text();
    QVariant thumb = a->data(kThumbRole);
    a->setText(b->text());
    a->setData(kThumbRole, b->data(kThumbRole));
    b->setText(text);
    b->setData(kThumbRole, thumb);
}

void CJobList::SetRowText(int row, const QString& text) {
    if (QListWidgetItem* it = item(row)) it->setText(text);
}

QString CJobList::RowText(int row) const {
    QListWidgetItem* it = item(row);
    return it ? it->text() : QString();
}

int CJobList::SelectedRow() const {
    int best = -1;
    for (QListWidgetItem* it : selectedItems()) {
        int r = row(it);
        if (best < 0 || r < best) best = r;
    }
    return best;
}

void CJobList::SelectRow(int r) {
    if (r < 0 || r >= count()) return;
    setCurrentRow(r, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item(r));
}

void CJobList::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragEnterEvent(event);
}

void CJobList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragMoveEvent(event);
}

void CJobList::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(paths);
}

void CJobList::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    doItemsLayout();
}
