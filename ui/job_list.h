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
    // Files dropped on the list, in the order given.
    void filesDropped(const QStringList& paths);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QImage m_frame;
};
