/*
 * Shows the jobs as rows with a frame, a thumbnail and lines of text, and lets the user edit
 * titles and drop files. What a row shows lives in its item under the roles below; the setters
 * write it and RowDelegate reads it back when measuring and painting. Line count and title
 * position come from shared helpers, so that row height, drawn text, editor and double-click area
 * fit together. The list does not act on user input itself: an edited title and dropped files
 * leave as the signals titleEdited and filesDropped, and the rows change only when the setters are
 * called.
 */
#include "ui/job_list.h"

#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include "app/log.h"

namespace {

// What an item carries besides its text and tooltip. A role added here belongs in SwapRows as
// well, or its value stays behind when two rows change places.
constexpr int kThumbRole = Qt::UserRole + 1;
constexpr int kOutcomeRole = Qt::UserRole + 2;
constexpr int kOutcomeKindRole = Qt::UserRole + 3;
constexpr int kTitleRole = Qt::UserRole + 4;

// Used for drawing the title and for its editor, so the text keeps its look when editing starts.
QFont TitleFont(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

// The area the row's text lines are drawn in, and its first line (the
// title) with the room an editor needs.
QRect TextArea(const QRect& row) {
    // The same rectangle that paint() fills as the text's background; change both together.
    QRect label(row.left() + CJobList::kFrameWidth + 3, row.top(), row.width() - CJobList::kFrameWidth - 3,
                row.height());
    // The shift moves both edges 13 pixels right and the adjustment brings the right one back, so
    // only the left side gets a margin.
    return label.translated(13, 1).adjusted(0, 0, -13, 0);
}
// Has to match what paint() draws, or the text is no longer centred. A text of two lines with a
// title and an outcome gives 4; an empty text still counts as one line.
int LineCount(const QModelIndex& index) {
    const QString text = index.data(Qt::DisplayRole).toString();
    int lines = int(text.count(QLatin1Char('\n'))) + 1;
    if (!index.data(kOutcomeRole).toString().isEmpty()) ++lines;
    if (!index.data(kTitleRole).toString().isEmpty()) ++lines;
    return lines;
}
QRect TitleLine(const QRect& row, const QModelIndex& index, const QFont& font) {
    const QRect area = TextArea(row);
    const int lineHeight = QFontMetrics(font).lineSpacing();
    // The centring of paint(): with an area 60 high and three lines of 15, the text starts (60 -
    // 45) / 2 = 7 pixels down. Text taller than the area starts at its top, not above it.
    const int y = area.top() + std::max(0, (area.height() - LineCount(index) * lineHeight) / 2);
    // Three pixels more on the left and two above and below leave room for the field's border
    // around the text.
    return QRect(area.left() - 3, y - 2, area.width() + 3, lineHeight + 4);
}

// Draws a row: frame, thumbnail, then the text on its own background.
class RowDelegate : public QStyledItemDelegate {
  public:
    // The list is the delegate's parent, and so its owner, and also the source of the focus state,
    // frame picture and width used in drawing.
    explicit RowDelegate(CJobList* list) : QStyledItemDelegate(list), m_list(list) {}

    // Every row is as wide as the list's client area less 10 pixels and as
    // tall as the frame.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Tall enough for the frame and for every line of the text; a row
        // with an outcome line gets one line more.
        const int lineHeight = QFontMetrics(option.font).lineSpacing();
        const int lines = LineCount(index);
        // Four lines of 15 pixels need 4 * 15 + 6 = 66; the frame's height decides when that is
        // more.
        const int height = std::max(CJobList::kFrameHeight + 2, lines * lineHeight + 6);
        // Depends on the viewport's width, which is why resizeEvent has the rows laid out again.
        return QSize(std::max(CJobList::kFrameWidth, m_list->viewport()->width() - 10), height);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int n = index.row();
        const bool focus = m_list->hasFocus();
        const bool selected = option.state & QStyle::State_Selected;
        const QRect row = option.rect;

        // The view uses the same painter for the other rows, so pen, brush and font are put back
        // at the end.
        p->save();
        p->fillRect(row, option.palette.base());
        const QPoint corner = row.topLeft() + QPoint(0, 1);
        // The thumbnail is drawn after the frame and covers it where they overlap.
        if (!m_list->FramePicture().isNull()) p->drawImage(corner, m_list->FramePicture());
        QImage thumb = index.data(kThumbRole).value<QImage>();
        if (!thumb.isNull()) p->drawImage(corner + QPoint(CJobList::kThumbX, CJobList::kThumbY), thumb);

        QRect label(row.left() + CJobList::kFrameWidth + 3, row.top(), row.width() - CJobList::kFrameWidth - 3,
                    row.height());
        CJobList::RowColours c = CJobList::ColoursFor(n, selected, focus, option.palette);
        // Only the text's background takes the selection or stripe colour; the area behind the
        // frame keeps the base colour.
        p->fillRect(label, c.background);
        QString text = index.data(Qt::DisplayRole).toString();
        // Otherwise each line split off below would end in a stray carriage return.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        p->setFont(option.font);
        // Line by line, each cut in the middle when it is too long (a deep
        // path keeps its start and its file name; the tooltip has it whole).
        QStringList lines = text.split(QLatin1Char('\n'));
        const QString outcome = index.data(kOutcomeRole).toString();
        const QString title = index.data(kTitleRole).toString();
        const QFontMetrics fm(option.font);
        const QRect area = TextArea(row);
        const int lineHeight = fm.lineSpacing();
        int y = area.top() + std::max(0, (area.height() - LineCount(index) * lineHeight) / 2);
        p->setPen(c.text);
        if (!title.isEmpty()) {
            const QFont bold = TitleFont(option.font);
            p->setFont(bold);
            // Measured with the bold font it is drawn in, because the normal font's widths would
            // cut the title in the wrong place.
            p->drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(bold).elidedText(title, Qt::ElideRight, area.width()));
            p->setFont(option.font);
            y += lineHeight;
        }
        for (const QString& line : lines) {
            p->drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(line, Qt::ElideMiddle, area.width()));
            y += lineHeight;
        }
        if (!outcome.isEmpty()) {
            QFont bold = option.font;
            bold.setBold(true);
            p->setFont(bold);
            // The colour tells the kind of outcome and stays the same when the row is selected.
            p->setPen(CJobList::OutcomeColour(index.data(kOutcomeKindRole).toInt()));
            p->drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(bold).elidedText(outcome, Qt::ElideRight, area.width()));
        }
        // Only the current row has State_HasFocus, so at most one row gets the dotted border.
        if (focus && (option.state & QStyle::State_HasFocus)) {
            QPen pen(c.text, 1, Qt::DotLine);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it
            // is made one pixel smaller to stay within the row.
            p->drawRect(label.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

    // The title's editor: a line field over the title line.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* field = new QLineEdit(parent);
        field->setObjectName(QStringLiteral("RowTitleEdit"));
        field->setAccessibleName(QStringLiteral("Title"));
        field->setFont(TitleFont(m_list->font()));
        field->setFrame(true);
        return field;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* field = static_cast<QLineEdit*>(editor);
        // The title has its own role. The inherited version would offer the item's text lines for
        // editing.
        field->setText(index.data(kTitleRole).toString());
        field->selectAll();
    }
    // Nothing is written to the model, so the old title stays until SetRowTitle is called for the
    // row.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        const QString text = static_cast<QLineEdit*>(editor)->text();
        // The window decides what the row shows (an emptied title goes back
        // to the default one).
        emit m_list->titleEdited(index.row(), text);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        // Uses the row's current line count, so the field lies where the title is drawn.
        editor->setGeometry(TitleLine(option.rect, index, TitleFont(option.font)));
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
    // Not needed: rows follow the viewport's width and long lines are shortened.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new RowDelegate(this));
    // F2 or a double-click on the title edits it (edit() checks where the
    // double-click was).
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    setAcceptDrops(true);
    // Files can be dropped on the list, but its rows cannot be dragged.
    setDragDropMode(QAbstractItemView::DropOnly);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    // A size in pixels, so that the lines keep their height beside the frame and thumbnail, which
    // are measured in pixels too.
    font.setPixelSize(12);
    setFont(font);
}

// Rows count from 0, so rows 1, 3, 5 and so on get the grey stripe. A selected row loses its
// stripe and takes the selection colour.
CJobList::RowColours CJobList::ColoursFor(int row, bool selected, bool listHasFocus, const QPalette& palette) {
    if (!selected) {
        QColor back = (row % 2 == 1) ? QColor(242, 242, 245) : palette.color(QPalette::Base);
        return {back, palette.color(QPalette::ButtonText)};
    }
    if (listHasFocus) return {QColor(187, 190, 215), palette.color(QPalette::HighlightedText)};
    // Without the focus the selected row stays marked, in a paler shade.
    return {QColor(218, 220, 234), palette.color(QPalette::ButtonText)};
}

QColor CJobList::OutcomeColour(int kind) {
    switch (kind) {
        case kOutcomeConverted: return QColor(0, 110, 40);
        case kOutcomeStopped: return QColor(160, 90, 0);
        case kOutcomeFailed: return QColor(180, 20, 20);
        default: return QColor(60, 60, 60);
    }
}

void CJobList::SetFramePicture(const QImage& frame) {
    // White is the transparent colour of the frame picture.
    m_frame = frame.isNull() ? QImage() : frame.convertToFormat(QImage::Format_ARGB32);
    // A null picture has height 0, so the loop is skipped and the rows are drawn without a frame.
    for (int y = 0; y < m_frame.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_frame.scanLine(y));
        // The mask leaves out the alpha byte, so white matches whatever its opacity. Only pure
        // white does: 0xFFFEFFFF keeps its colour.
        for (int x = 0; x < m_frame.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFFFFFF) line[x] = 0;
    }
    viewport()->update();
}

void CJobList::AppendRow(const QString& text, const QImage& thumbnail) {
    auto* item = new QListWidgetItem(text);
    // Without this flag the view refuses to open the title's editor.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setData(kThumbRole, thumbnail);
    item->setTextAlignment(Qt::AlignCenter);
    // The item has to be in the list before the next call, which finds it by row number. Title and
    // outcome are not set yet and read as empty, so the new row has neither line.
    addItem(item);
    UpdateToolTip(count() - 1);
}

void CJobList::RemoveRow(int row) {
    if (row < 0 || row >= count()) return;
    // takeItem gives up the list's ownership, so the item must be deleted here. The rows after it
    // move up by one.
    delete takeItem(row);
}

// Exchanges the contents and leaves the items in place, so selection and current row stay at their
// row numbers. A caller that wants the selection to follow the job must move it. Rows that do not
// exist, or the same row twice, change nothing.
void CJobList::SwapRows(int i, int j) {
    QListWidgetItem* a = item(i);
    QListWidgetItem* b = item(j);
    if (!a || !b || i == j) return;
    for (int role :
         {int(Qt::DisplayRole), kThumbRole, kOutcomeRole, kOutcomeKindRole, kTitleRole, int(Qt::ToolTipRole)}) {
        QVariant v = a->data(role);
        a->setData(role, b->data(role));
        b->setData(role, v);
    }
}

void CJobList::SetRowText(int row, const QString& text) {
    if (QListWidgetItem* it = item(row)) {
        it->setText(text);
        UpdateToolTip(row);
    }
}

void CJobList::SetRowTitle(int row, const QString& title) {
    QListWidgetItem* it = item(row);
    if (!it) return;
    it->setData(kTitleRole, title);
    UpdateToolTip(row);
    doItemsLayout();  // the row's height follows its line count
}

QString CJobList::RowTitle(int row) const {
    QListWidgetItem* it = item(row);
    return it ? it->data(kTitleRole).toString() : QString();
}

// In viewport coordinates, the same as the mouse position that edit() compares it with. A missing
// row gives an empty rectangle, which contains no point.
QRect CJobList::TitleRect(int row) const {
    QListWidgetItem* it = item(row);
    if (!it) return QRect();
    const QModelIndex index = indexFromItem(it);
    return TitleLine(visualRect(index), index, TitleFont(font()));
}

bool CJobList::EditRowTitle(int row) {
    QListWidgetItem* it = item(row);
    if (!it) return false;
    SelectRow(row);
    // Passes the trigger of the F2 key, which works only while setEditTriggers in the constructor
    // includes it. The result tells whether an editor was opened.
    return QListWidget::edit(indexFromItem(it), QAbstractItemView::EditKeyPressed, nullptr);
}

bool CJobList::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // A double-click edits the title only where the title is; elsewhere it
    // stays a plain click on the row.
    if (trigger == QAbstractItemView::DoubleClicked) {
        // The cast also gives null when there is no event, and the double-click is then refused.
        const auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (!mouse || !index.isValid() || !TitleRect(index.row()).contains(mouse->position().toPoint()))
            return false;
    }
    return QListWidget::edit(index, trigger, event);
}

void CJobList::SetRowThumbnail(int row, const QImage& thumbnail) {
    // No new layout here, since a row's size does not depend on its thumbnail.
    if (QListWidgetItem* it = item(row)) it->setData(kThumbRole, thumbnail);
}

QImage CJobList::RowThumbnail(int row) const {
    QListWidgetItem* it = item(row);
    return it ? it->data(kThumbRole).value<QImage>() : QImage();
}

// An empty text takes the outcome line away again, and the row loses the extra line.
void CJobList::SetRowOutcome(int row, const QString& text, int kind) {
    QListWidgetItem* it = item(row);
    if (!it) return;
    it->setData(kOutcomeRole, text);
    it->setData(kOutcomeKindRole, kind);
    UpdateToolTip(row);
    doItemsLayout();  // the row's height follows its line count
}

QString CJobList::RowOutcome(int row) const {
    QListWidgetItem* it = item(row);
    return it ? it->data(kOutcomeRole).toString() : QString();
}

// Called by the setters that change title, text or outcome. The tooltip joins these in the order
// drawn, one below the other and without shortening; an empty title or outcome leaves no blank
// line.
void CJobList::UpdateToolTip(int row) {
    QListWidgetItem* it = item(row);
    if (!it) return;
    const QString title = it->data(kTitleRole).toString();
    QString tip = title.isEmpty() ? it->text() : title + QLatin1Char('\n') + it->text();
    tip.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString outcome = it->data(kOutcomeRole).toString();
    if (!outcome.isEmpty()) tip += QLatin1Char('\n') + outcome;
    it->setToolTip(tip);
}

void CJobList::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    // The selected row's colours depend on the focus, so the rows are repainted both when it comes
    // and when it goes.
    viewport()->update();
}

void CJobList::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    viewport()->update();
}

QString CJobList::RowText(int row) const {
    QListWidgetItem* it = item(row);
    return it ? it->text() : QString();
}

// The topmost selected row, or -1 when none is selected; callers must check for that before using
// it as an index.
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
    // Links to web pages pass here too; dropEvent sorts out what is a local file.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragEnterEvent(event);
}

void CJobList::dragMoveEvent(QDragMoveEvent* event) {
    // Qt asks again at each move, and the base class would judge by the items' own drag format, so
    // files have to be accepted here as well.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragMoveEvent(event);
}

void CJobList::dropEvent(QDropEvent* event) {
    QStringList paths;
    // From a drop of one local file and one web link only the file's path is kept.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // The base class is not called, so the drop itself adds no rows; that is left to the receiver
    // of the signal.
    event->acceptProposedAction();
    emit filesDropped(paths);
}

void CJobList::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    // sizeHint takes the row width from the viewport, so without this the rows would keep their
    // old width.
    doItemsLayout();
}
