/*
 * Paints and drives a slider with two thumbs on one track and describes it to screen readers. The
 * minimum, maximum, left and right values are the state; pixel positions and hit areas are derived
 * from them again on each paint, so a drag only changes values and asks for a repaint. Keys and
 * screen readers move a thumb through MoveThumb, while the mouse goes through press, move and
 * release with a remembered target and grab offset. Both routes end with rangeChanged. The thumb
 * numbers 0 and 1 serve alike as signal codes, focus marks and indexes of the accessible children.
 */
#include "ui/range_slider.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

// Fills and outlines a rectangle the way the platform's Rectangle call does:
// the outline runs along the inside of the edges and covers
// left .. right - 1 and top .. bottom - 1.
void DrawBox(QPainter& p, const CRangeSlider::Rect& r, const QPen& pen, const QBrush& brush) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    p.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), brush);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect covers one pixel more than the size it is given, hence the -
    // 1: for {0, 0, 15, 20} it gets 14 x 19 and the outline reaches columns 0 to 14 and rows 0 to
    // 19.
    p.drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
}

// One thumb as screen readers see it: a slider of its own with the time it
// stands at.
class ThumbAccessible : public QAccessibleInterface, public QAccessibleValueInterface {
  public:
    ThumbAccessible(CRangeSlider* slider, int thumb) : m_slider(slider), m_thumb(thumb) {}
    // The interface can outlive the slider; the QPointer then reads null and the methods here give
    // empty answers instead of touching the slider.
    bool isValid() const override { return !m_slider.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_slider ? m_slider->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_slider.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Slider; }
    QAccessible::State state() const override {
        QAccessible::State st;
        if (!m_slider) return st;
        st.focusable = true;
        // The focus belongs to the widget as a whole, so a thumb counts as focused only if it is
        // also the one the keys move.
        st.focused = m_slider->hasFocus() && m_slider->FocusedThumb() == m_thumb;
        st.disabled = !m_slider->isEnabled();
        st.invisible = !m_slider->isVisible();
        return st;
    }
    QRect rect() const override {
        if (!m_slider) return {};
        const CRangeSlider::Rect r = m_thumb == kRangeLeftChanged ? m_slider->LeftThumbRect() : m_slider->RightThumbRect();
        return QRect(m_slider->mapToGlobal(QPoint(r.left, r.top)), QSize(r.right - r.left, r.bottom - r.top));
    }
    QString text(QAccessible::Text t) const override {
        if (!m_slider) return {};
        if (t == QAccessible::Name) return m_thumb == kRangeLeftChanged ? QStringLiteral("Start of the part")
                                                                    : QStringLiteral("End of the part");
        if (t == QAccessible::Value) return m_slider->ValueText(Value());
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }
    QVariant currentValue() const override { return Value(); }
    void setCurrentValue(const QVariant& value) override {
        if (m_slider) m_slider->MoveThumb(m_thumb, value.toDouble());
    }
    // The thumbs limit each other, as in MoveThumb: on a slider of 0 to 100 with the range 20 to
    // 30, the left thumb reports 0 to 30 and the right one 20 to 100.
    QVariant maximumValue() const override {
        return m_slider ? (m_thumb == kRangeLeftChanged ? m_slider->GetRight() : m_slider->GetMax()) : QVariant();
    }
    QVariant minimumValue() const override {
        return m_slider ? (m_thumb == kRangeLeftChanged ? m_slider->GetMin() : m_slider->GetLeft()) : QVariant();
    }
    QVariant minimumStepSize() const override { return m_slider ? m_slider->Step() : QVariant(); }

  private:
    double Value() const {
        if (!m_slider) return 0;
        return m_thumb == kRangeLeftChanged ? m_slider->GetLeft() : m_slider->GetRight();
    }
    QPointer<CRangeSlider> m_slider;
    int m_thumb;
};

// The slider itself: its value is the range ("00:00:20 to 00:00:30"), its
// children the two thumbs; the number it offers is the focused thumb's.
class RangeSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit RangeSliderAccessible(CRangeSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {
        // The loop index doubles as the thumb's code, so child(kRangeRightChanged) is the right
        // thumb; SetFocusedThumb and MoveThumb rely on this order.
        for (int i = 0; i < 2; ++i) m_ids[i] = QAccessible::registerAccessibleInterface(new ThumbAccessible(slider, i));
        // The thumbs belong to the accessibility cache, which lets them go
        // with their slider.
        const QAccessible::Id first = m_ids[0], second = m_ids[1];
        // The lambda holds copies of the ids and not this object, so it does not matter which of
        // the two goes first. An id that has already left the cache is passed over.
        QObject::connect(slider, &QObject::destroyed, [first, second] {
            for (QAccessible::Id id : {first, second})
                if (QAccessible::accessibleInterface(id)) QAccessible::deleteAccessibleInterface(id);
        });
    }
    CRangeSlider* Slider() const { return static_cast<CRangeSlider*>(widget()); }
    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < 2 ? QAccessible::accessibleInterface(m_ids[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < 2; ++i)
            if (QAccessible::accessibleInterface(m_ids[i]) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < 2; ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return Slider()->hasFocus() ? child(Slider()->FocusedThumb()) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QStringLiteral("%1 to %2").arg(Slider()->ValueText(Slider()->GetLeft()),
                                                  Slider()->ValueText(Slider()->GetRight()));
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override {
        return Slider()->FocusedThumb() == kRangeLeftChanged ? Slider()->GetLeft() : Slider()->GetRight();
    }
    void setCurrentValue(const QVariant& value) override { Slider()->MoveThumb(Slider()->FocusedThumb(), value.toDouble()); }
    QVariant maximumValue() const override { return Slider()->GetMax(); }
    QVariant minimumValue() const override { return Slider()->GetMin(); }
    QVariant minimumStepSize() const override { return Slider()->Step(); }

  private:
    QAccessible::Id m_ids[2] = {0, 0};
};

// Qt asks with the name of the object's class and then of its base classes; null leaves the
// question to others. The cast rests on the name check, so renaming the class means changing the
// string here too.
QAccessibleInterface* RangeSliderFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CRangeSlider") && object && object->isWidgetType())
        return new RangeSliderAccessible(static_cast<CRangeSlider*>(object));
    return nullptr;
}

}  // namespace

CRangeSlider::CRangeSlider(QWidget* parent) : QWidget(parent) {
    // Before anything that tells a screen reader about the slider: the
    // interface made then is kept for the slider's whole life.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&RangeSliderFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFocusPolicy(Qt::StrongFocus);
    // Qt then does not clear the background before a paint, so paintEvent has to cover every pixel
    // of the area it is asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(QStringLiteral("Part to convert"));
    ComputeGeometry();
}

void CRangeSlider::SetSteps(double step, double page) {
    m_dStep = step > 0 ? step : 0.0;
    m_dPage = page > 0 ? page : 0.0;
}

// Without a set step, one pixel of track is the unit: 0 to 100 over 170 pixels gives about 0.59. A
// widget too narrow for a track gives 0, and the arrow keys then leave the value where it is.
double CRangeSlider::Step() const {
    if (m_dStep > 0) return m_dStep;
    return m_nWidth > 0 ? (m_dMax - m_dMin) / m_nWidth : 0.0;
}

double CRangeSlider::PageStep() const { return m_dPage > 0 ? m_dPage : 10 * Step(); }

QString CRangeSlider::ValueText(double v) const { return m_valueText ? m_valueText(v) : QString::number(v); }

// Any code but kRangeRightChanged, the band's included, selects the left thumb. Screen readers are
// told only while the slider has the focus.
void CRangeSlider::SetFocusedThumb(int thumb) {
    thumb = thumb == kRangeRightChanged ? kRangeRightChanged : kRangeLeftChanged;
    if (thumb == m_nFocusThumb) return;
    m_nFocusThumb = thumb;
    update();
    if (hasFocus() && QAccessible::isActive()) {
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(this)) {
            if (QAccessibleInterface* child = a->child(thumb)) {
                QAccessibleEvent event(child, QAccessible::Focus);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
}

// A thumb stops at the other one and does not push it: with 20 to 30, moving the left thumb to 50
// sets it to 30. Both signals go out even if the value stays the same, since no mouse release
// follows here to finish the change.
void CRangeSlider::MoveThumb(int thumb, double v) {
    // NaN would come through std::clamp unchanged and end up in the pixel positions.
    if (!std::isfinite(v)) return;
    if (thumb == kRangeRightChanged)
        m_dRight = std::clamp(v, m_dLeft, m_dMax);
    else
        m_dLeft = std::clamp(v, m_dMin, m_dRight);
    ComputeGeometry();
    update();
    if (QAccessible::isActive()) {
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(this)) {
            if (QAccessibleInterface* child = a->child(thumb)) {
                QAccessibleValueChangeEvent event(child, thumb == kRangeRightChanged ? m_dRight : m_dLeft);
                QAccessible::updateAccessibility(&event);
            }
        }
        QAccessibleValueChangeEvent event(this, thumb == kRangeRightChanged ? m_dRight : m_dLeft);
        QAccessible::updateAccessibility(&event);
    }
    emit rangeChanging(thumb);
    emit rangeChanged(thumb);
}

void CRangeSlider::SetMinMax(double a, double b) {
    m_dMin = std::min(a, b);
    m_dMax = std::max(a, b);
    Normalize();
    ComputeGeometry();
    update();
}

void CRangeSlider::SetRange(double a, double b) {
    m_dLeft = a;
    m_dRight = b;
    Normalize();
    ComputeGeometry();
    update();
}

// Clamps left to the minimum and right to the maximum, and pulls along an end that the other has
// passed. After SetMinMax(0, 10) on a range of 20 to 30, right becomes 10 and left follows to 10,
// with one rangeChanging for each. Ends already within the limits cause no signal.
void CRangeSlider::Normalize() {
    if (m_dLeft < m_dMin) {
        m_dLeft = m_dMin;
        emit rangeChanging(kRangeLeftChanged);
        if (m_dRight < m_dLeft) {
            m_dRight = m_dLeft;
            emit rangeChanging(kRangeRightChanged);
        }
    }
    if (m_dRight > m_dMax) {
        m_dRight = m_dMax;
        emit rangeChanging(kRangeRightChanged);
        if (m_dLeft > m_dRight) {
            m_dLeft = m_dRight;
            emit rangeChanging(kRangeLeftChanged);
        }
    }
}

// Offset of a value along the track, rounded to the nearest pixel: with 170 pixels for 0 to 100,
// the value 25 gives 42.5 + 0.5, so 43. An empty span would divide by zero and counts as offset 0.
int CRangeSlider::PixelOf(double v) const {
    const double span = m_dMax - m_dMin;
    if (span <= 0.0) return 0;
    return static_cast<int>(std::trunc(m_nWidth * (v - m_dMin) / span + 0.5));
}

// The right thumb is shifted by one thumb's width, so equal values put the thumbs side by side and
// not on top of each other. At 200 x 20 a thumb is 15 wide and the track 170; the full range then
// draws the thumbs at 0 to 15 and 185 to 200, with hit areas 1 to 13 and 186 to 198.
void CRangeSlider::ComputeGeometry() {
    const int h = height();
    m_nArrowWidth = (3 * h) / 4;
    m_nWidth = width() - 2 * m_nArrowWidth;
    const int aw = m_nArrowWidth;
    const int pl = PixelOf(m_dLeft);
    const int pr = PixelOf(m_dRight);
    // The hit areas are the drawn thumbs less their outline and edge.
    m_rcLeft = {pl + 1, 1, pl + aw - 2, h - 2};
    m_rcRight = {aw + pr + 1, 1, 2 * aw + pr - 2, h - 2};
}

void CRangeSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ComputeGeometry();
}

void CRangeSlider::paintEvent(QPaintEvent* event) {
    // A drag changes only the values, so this is where the hit areas for the next press catch up.
    ComputeGeometry();
    const QRect clip = event->rect();
    if (clip.isEmpty()) return;

    // Everything is drawn off screen and copied in one block.
    QPixmap buffer(clip.size());
    buffer.fill(palette().color(backgroundRole()));
    QPainter p(&buffer);
    // The buffer is only as large as the clip area; the shift lets the drawing below use widget
    // coordinates.
    p.translate(-clip.topLeft());

    const int h = height();
    const int aw = m_nArrowWidth;
    const int pl = PixelOf(m_dLeft);
    const int pr = PixelOf(m_dRight);
    const QPen black(Qt::black, 1);

    DrawBox(p, {clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1}, black, QColor(128, 128, 128));

    const QPalette& pal = palette();
    // Light edges at the top left and dark ones at the bottom right make a thumb look raised; a
    // thumb being dragged is drawn flat. While the band is dragged both stay raised.
    auto thumb = [&](const Rect& drawn, const Rect& hit, bool flat) {
        DrawBox(p, drawn, black, pal.color(QPalette::Button));
        if (flat) return;
        p.setPen(QPen(pal.color(QPalette::Light), 1));
        p.drawLine(hit.left, hit.bottom, hit.left, hit.top);
        p.drawLine(hit.left, hit.top, hit.right, hit.top);
        p.setPen(QPen(pal.color(QPalette::Dark), 1));
        p.drawLine(hit.right, hit.top, hit.right, hit.bottom);
        p.drawLine(hit.right, hit.bottom, hit.left, hit.bottom);
    };
    thumb({pl, 0, pl + aw, h}, m_rcLeft, m_bDragging && m_nDragTarget == kRangeLeftChanged);
    thumb({aw + pr, 0, 2 * aw + pr, h}, m_rcRight, m_bDragging && m_nDragTarget == kRangeRightChanged);

    p.setPen(black);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(pl + aw / 3, h / 3), QPoint(pl + aw / 3, (2 * h) / 3),
                            QPoint(pl + (2 * aw) / 3, h / 2)}));
    p.drawPolygon(QPolygon({QPoint(aw + pr + (2 * aw) / 3, h / 3), QPoint(aw + pr + (2 * aw) / 3, (2 * h) / 3),
                            QPoint(aw + pr + aw / 3, h / 2)}));

    // The left thumb ends just before aw + pl and the right one starts at aw + pr; the band fills
    // the gap except its first column. With both thumbs at one offset the width is -1 and nothing
    // is filled.
    const QRect band(aw + pl + 1, 1, pr - pl - 1, h - 2);
    if (band.width() > 0 && band.height() > 0) p.fillRect(band, Qt::white);
    if (hasFocus()) {
        // The focused thumb is framed by a dotted line inside its face.
        const Rect& r = m_nFocusThumb == kRangeLeftChanged ? m_rcLeft : m_rcRight;
        const QRect focus = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top).adjusted(1, 1, -1, -1);
        if (focus.width() > 2 && focus.height() > 2) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.drawRect(focus.adjusted(0, 0, -1, -1));
        }
    }
    p.end();

    QPainter screen(this);
    screen.drawPixmap(clip.topLeft(), buffer);
}

void CRangeSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    update();
    if (m_bDragging) return;

    const QPoint pt = event->position().toPoint();
    // The band's hit area lies between those of the thumbs. A press outside all three, such as on
    // the track beyond a thumb, starts no drag.
    const Rect middle{m_rcLeft.right + 1, 0, m_rcRight.left - 1, height()};
    const Rect* hit = nullptr;
    if (m_rcLeft.Contains(pt.x(), pt.y())) {
        m_nDragTarget = kRangeLeftChanged;
        hit = &m_rcLeft;
        SetFocusedThumb(kRangeLeftChanged);
    } else if (m_rcRight.Contains(pt.x(), pt.y())) {
        m_nDragTarget = kRangeRightChanged;
        hit = &m_rcRight;
        SetFocusedThumb(kRangeRightChanged);
    } else if (middle.Contains(pt.x(), pt.y())) {
        m_nDragTarget = kRangeBothChanged;
        hit = &middle;
    }
    if (!hit) return;
    m_bDragging = true;
    // The distance from the middle of what was grabbed keeps it from jumping to the pointer;
    // mouseMoveEvent takes it off again.
    m_nDragOffsetX = pt.x() - (hit->left + hit->right) / 2;
    m_nDragOffsetY = pt.y() - (hit->top + hit->bottom) / 2;
    // The widget keeps the mouse while the button is held.
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bDragging) return;
    if (m_nWidth <= 0) return;  // no track to move along
    const int aw = m_nArrowWidth;
    const int q = event->position().toPoint().x() - m_nDragOffsetX;
    const double span = m_dMax - m_dMin;
    const double w = m_nWidth;

    switch (m_nDragTarget) {
    case kRangeLeftChanged:
        // q is the wanted centre of the thumb, half a thumb's width right of its pixel offset.
        // With thumbs 15 wide and 170 pixels of track, q = 92 gives (92 - 7) / 170, half the span.
        // The right thumb starts one width further on, hence (3 * aw) / 2 in its case.
        m_dLeft = m_dMin + (q - aw / 2) / w * span;
        if (m_dLeft >= m_dRight) m_dLeft = m_dRight;
        if (m_dLeft <= m_dMin) m_dLeft = m_dMin;
        break;
    case kRangeRightChanged:
        m_dRight = m_dMin + (q - (3 * aw) / 2) / w * span;
        if (m_dRight <= m_dLeft) m_dRight = m_dLeft;
        if (m_dRight >= m_dMax) m_dRight = m_dMax;
        break;
    default: {
        // The band keeps its length: m is its new centre, measured from the minimum. At a limit it
        // is pushed back without shrinking: on 0 to 100, a band of 20 to 40 dragged to the centre
        // 5 would be -5 to 15 and becomes 0 to 20.
        const double range = m_dRight - m_dLeft;
        const double m = (q - aw) / w * span;
        m_dLeft = m_dMin + m - range / 2;
        m_dRight = m_dMin + m + range / 2;
        if (m_dLeft <= m_dMin) {
            m_dLeft = m_dMin;
            m_dRight = m_dMin + range;
        }
        if (m_dRight >= m_dMax) {
            m_dRight = m_dMax;
            m_dLeft = m_dMax - range;
        }
        break;
    }
    }
    emit rangeChanging(m_nDragTarget);
    update();
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_bDragging || event->button() != Qt::LeftButton) return;
    m_bDragging = false;
    // This goes out even if the mouse did not move between press and release.
    emit rangeChanged(m_nDragTarget);
    update();
}

void CRangeSlider::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool left = m_nFocusThumb == kRangeLeftChanged;
    const double now = left ? m_dLeft : m_dRight;
    double to = now;
    switch (key) {
        case Qt::Key_Left: to = now - Step(); break;
        case Qt::Key_Right: to = now + Step(); break;
        case Qt::Key_PageDown: to = now - PageStep(); break;
        case Qt::Key_PageUp: to = now + PageStep(); break;
        case Qt::Key_Home: to = left ? m_dMin : m_dLeft; break;
        case Qt::Key_End: to = left ? m_dRight : m_dMax; break;
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
    // A step lands on the step's grid, so that repeated steps never drift.
    const double step = Step();
    // The grid starts at the minimum, not at 0. With step 1 from 0, a thumb at 20.4 goes right to
    // 21.4 and rounds to 21. Rounding can pass a limit, as from 10 to 11 with a maximum of 10.3;
    // MoveThumb cuts that back. Page Up/Down and Home/End are not rounded.
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && step > 0) {
        const double steps = std::round((to - m_dMin) / step);
        to = m_dMin + steps * step;
    }
    MoveThumb(m_nFocusThumb, to);
}

bool CRangeSlider::focusNextPrevChild(bool next) {
    // Tab goes from the left thumb to the right one before it leaves.
    if (hasFocus() && next && m_nFocusThumb == kRangeLeftChanged) {
        SetFocusedThumb(kRangeRightChanged);
        return true;
    }
    if (hasFocus() && !next && m_nFocusThumb == kRangeRightChanged) {
        SetFocusedThumb(kRangeLeftChanged);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

// Focus that arrives in another way, such as by a click, keeps the thumb used last.
void CRangeSlider::focusInEvent(QFocusEvent* event) {
    // Tab arrives at the left thumb, Shift+Tab at the right one.
    if (event->reason() == Qt::TabFocusReason) m_nFocusThumb = kRangeLeftChanged;
    if (event->reason() == Qt::BacktabFocusReason) m_nFocusThumb = kRangeRightChanged;
    QWidget::focusInEvent(event);
    update();
}

void CRangeSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
