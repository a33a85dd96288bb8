#include "ui/range_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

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
    p.drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
}

}  // namespace

CRangeSlider::CRangeSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(QStringLiteral("Range"));
    ComputeGeometry();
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

int CRangeSlider::PixelOf(double v) const {
    const double span = m_dMax - m_dMin;
    if (span <= 0.0) return 0;
    return static_cast<int>(std::trunc(m_nWidth * (v - m_dMin) / span + 0.5));
}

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
    ComputeGeometry();
    const QRect clip = event->rect();
    if (clip.isEmpty()) return;

    // Everything is drawn off screen and copied in one block.
    QPixmap buffer(clip.size());
    buffer.fill(palette().color(backgroundRole()));
    QPainter p(&buffer);
    p.translate(-clip.topLeft());

    const int h = height();
    const int aw = m_nArrowWidth;
    const int pl = PixelOf(m_dLeft);
    const int pr = PixelOf(m_dRight);
    const QPen black(Qt::black, 1);

    DrawBox(p, {clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1}, black, QColor(128, 128, 128));

    const QPalette& pal = palette();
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

    const QRect band(aw + pl + 1, 1, pr - pl - 1, h - 2);
    if (band.width() > 0 && band.height() > 0) p.fillRect(band, Qt::white);
    if (hasFocus()) {
        const QRect focus = band.adjusted(3, 3, -3, -3);
        if (focus.width() > 0 && focus.height() > 0) {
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
    const Rect middle{m_rcLeft.right + 1, 0, m_rcRight.left - 1, height()};
    const Rect* hit = nullptr;
    if (m_rcLeft.Contains(pt.x(), pt.y())) {
        m_nDragTarget = kRangeLeftChanged;
        hit = &m_rcLeft;
    } else if (m_rcRight.Contains(pt.x(), pt.y())) {
        m_nDragTarget = kRangeRightChanged;
        hit = &m_rcRight;
    } else if (middle.Contains(pt.x(), pt.y())) {
        m_nDragTarget = kRangeBothChanged;
        hit = &middle;
    }
    if (!hit) return;
    m_bDragging = true;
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
    emit rangeChanged(m_nDragTarget);
    update();
}

void CRangeSlider::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if ((key != Qt::Key_Left && key != Qt::Key_Right) || (mods & Qt::ControlModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_nWidth <= 0) return;
    const double u = (m_dMax - m_dMin) / m_nWidth;  // the value of one pixel
    if (u == 0.0) return;
    const bool shift = mods & Qt::ShiftModifier;
    int pl = static_cast<int>(std::trunc((m_dLeft - m_dMin) / u + 0.5));
    int pr = static_cast<int>(std::trunc((m_dRight - m_dMin) / u + 0.5));
    const int step = key == Qt::Key_Right ? 1 : -1;
    pr += step;
    if (!shift)
        pl += step;
    else if (pr < pl)
        pr = pl;  // Shift+Left shrinks the range down to nothing, never past the left end
    if (pl >= 0 && pr <= m_nWidth) {
        m_dLeft = m_dMin + pl * u;
        m_dRight = m_dMin + pr * u;
    }
    emit rangeChanging(shift ? kRangeLeftChanged : kRangeBothChanged);
    update();
}

void CRangeSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void CRangeSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
