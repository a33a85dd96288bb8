// A horizontal slider with two thumbs that selects a sub-range [left, right]
// of [min, max]. Driven by the mouse (either thumb, or the band between them)
// and by the keyboard: Tab reaches it at its left thumb and then goes on to
// the right one (Shift+Tab back), Left/Right move the focused thumb by one
// step, Page Up/Page Down by one page, Home/End as far as it goes. Every
// change is reported through the two signals below. Screen readers see a
// slider with both values and two children, one per thumb.
#pragma once

#include <QWidget>
#include <functional>

// Change codes carried by rangeChanging and rangeChanged.
enum RangeChangeCode : int {
    kRangeLeftChanged = 0,
    kRangeRightChanged = 1,
    kRangeBothChanged = 2,
};

class CRangeSlider : public QWidget {
    Q_OBJECT

public:
    // A rectangle with the edges of the platform's drawing calls: left and top
    // inside, right and bottom just outside.
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    };

    explicit CRangeSlider(QWidget* parent = nullptr);

    // min = the smaller, max = the larger of a and b; then the ends are
    // clamped into the new limits.
    void SetMinMax(double a, double b);
    // left = a, right = b as given (no swap; callers pass a <= b), then
    // clamped into [min, max].
    void SetRange(double a, double b);

    double GetMin() const { return m_dMin; }
    double GetMax() const { return m_dMax; }
    double GetLeft() const { return m_dLeft; }
    double GetRight() const { return m_dRight; }

    // The keyboard's steps: Left/Right move by `step`, Page Up/Down by
    // `page` (values of the slider's own unit). 0 keeps the defaults: one
    // pixel's worth and ten of them.
    void SetSteps(double step, double page);
    double Step() const;
    double PageStep() const;
    // The thumb the keys move: kRangeLeftChanged or kRangeRightChanged.
    int FocusedThumb() const { return m_nFocusThumb; }
    void SetFocusedThumb(int thumb);
    // Moves one thumb to v (clamped between min, the other thumb and max)
    // and reports it as a key does.
    void MoveThumb(int thumb, double v);
    // How a value reads to the user and to screen readers ("%g" unless set).
    void SetValueText(std::function<QString(double)> text) { m_valueText = std::move(text); }
    QString ValueText(double v) const;

    // Geometry of the last paint.
    int ThumbWidth() const { return m_nArrowWidth; }
    int TrackWidth() const { return m_nWidth; }
    Rect LeftThumbRect() const { return m_rcLeft; }
    Rect RightThumbRect() const { return m_rcRight; }
    bool IsDragging() const { return m_bDragging; }

    QSize sizeHint() const override { return {200, 20}; }

signals:
    // While a thumb or the band is dragged, on every arrow key and whenever
    // SetMinMax/SetRange move an end: the code says which end changed.
    void rangeChanging(int nCode);
    // Once when the mouse button is released after a drag; the code says
    // what was dragged (left thumb, right thumb or the band).
    void rangeChanged(int nCode);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void Normalize();
    // Thumb width, track width and the two thumb rectangles from the client
    // size and the current values.
    void ComputeGeometry();
    int PixelOf(double v) const;

    double m_dMin = 0.0;
    double m_dMax = 1.0;
    double m_dLeft = 0.0;
    double m_dRight = 1.0;
    int m_nArrowWidth = 10;  // thumb width, (3 x height) / 4
    bool m_bDragging = false;
    int m_nDragTarget = kRangeLeftChanged;  // 0 left thumb, 1 right thumb, 2 the band
    Rect m_rcLeft;
    Rect m_rcRight;
    int m_nWidth = 0;  // track width: client width - 2 x thumb width
    int m_nDragOffsetX = 0;
    int m_nDragOffsetY = 0;
    int m_nFocusThumb = kRangeLeftChanged;
    double m_dStep = 0.0;
    double m_dPage = 0.0;
    std::function<QString(double)> m_valueText;
};
