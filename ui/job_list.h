// The job list: one tall row per job, with the film frame picture, the
// job's 89 x 68 thumbnail inside it and the multi-line row text beside.
// Rows only show what the main window gives them; the window keeps the
// jobs themselves in the same order.
#pragma once

#include <QColor>
#include <QImage>
#include <QListWidget>
#include <QStringList>

class CJobList : public QListWidget {
    Q_OBJECT
  public:
    explicit CJobList(QWidget* parent = nullptr);

    // The shared row frame (107 x 82); white parts are transparent.
    void SetFramePicture(const QImage& frame);
    const QImage& FramePicture() const { return m_frame; }

    void AppendRow(const QString& text, const QImage& thumbnail);
    void RemoveRow(int row);
    // Swaps the texts and pictures of two rows.
    void SwapRows(int i, int j);
    void SetRowText(int row, const QString& text);
    QString RowText(int row) const;
    // The title the row's video gets on the PSP, drawn in bold above the row
    // text; F2 or a double-click on it edits it in place.
    void SetRowTitle(int row, const QString& title);
    QString RowTitle(int row) const;
    // Starts editing the row's title (as F2 does); false when there is no such row.
    bool EditRowTitle(int row);
    // Where the row's title line is drawn, in viewport coordinates.
    QRect TitleRect(int row) const;
    // The row's picture (a grabbed PSP thumbnail, say); drawn at 89 x 68.
    void SetRowThumbnail(int row, const QImage& thumbnail);
    QImage RowThumbnail(int row) const;
    // The line under the row text that says what the last batch did with
    // the row's file; empty = none. kind: 0 none, 1 converted, 2 stopped,
    // 3 failed or not converted (the line's colour).
    void SetRowOutcome(int row, const QString& text, int kind);
    QString RowOutcome(int row) const;
    enum OutcomeKind { kNoOutcome = 0, kOutcomeConverted = 1, kOutcomeStopped = 2, kOutcomeFailed = 3 };
    static QColor OutcomeColour(int kind);

    // The first selected row, or -1.
    int SelectedRow() const;
    void SelectRow(int row);

    // Colours of a row as it is drawn.
    struct RowColours {
        QColor background;
        QColor text;
    };
    static RowColours ColoursFor(int row, bool selected, bool listHasFocus, const QPalette& palette);

    static constexpr int kFrameWidth = 107;
    static constexpr int kFrameHeight = 82;
    static constexpr int kThumbX = 9;
    static constexpr int kThumbY = 7;

  signals:
    // Files and folders dropped on the list, in the order given.
    void filesDropped(const QStringList& paths);
    // The user finished editing a row's title (Enter or leaving the field;
    // Escape sends nothing). The text is as typed.
    void titleEdited(int row, const QString& title);

  protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void UpdateToolTip(int row);
    QImage m_frame;
};
