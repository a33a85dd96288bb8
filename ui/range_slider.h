// A horizontal slider with two thumbs that selects a sub-range [left, right]
// of [min, max]. Driven by the mouse (either thumb, or the band between them)
// and by the Left and Right arrow keys; every change is reported through the
// two signals below.
#pragma once

#include <QWidget>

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
};
