/*
 * Draws a push button in one of two ways: from three state pictures, or as an icon with a thin
 * frame that shows only while hovered or pressed. SetStateBitmaps() and SetIconImage() each drop
 * what the other set. The mouse and focus handlers keep a hover flag and a keyboard focus flag and
 * ask for a repaint; paintEvent() then works out the look from these flags and isDown(). Leaving,
 * losing the focus and being disabled all end the hover through CancelHover().
 */
#include "ui/widgets/image_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

CImageButton::CImageButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
}

QSize CImageButton::sizeHint() const {
    // Image sizes are in device pixels and widget sizes in logical ones: a 64x64 picture with
    // ratio 2 asks for 32x32.
    if (HasStateBitmaps()) return m_bitmaps[kNormal].size() / m_bitmaps[kNormal].devicePixelRatio();
    return m_iconSize + QSize(8, 8);
}

QImage CImageButton::MaskedImage(const QImage& picture, QColor key) {
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    // Colours are compared without alpha, and only fully opaque pixels are cleared. With the key
    // 0xFF00FF, a pixel 0xFFFF00FF becomes 0, while 0x80FF00FF stays.
    const QRgb k = key.rgb() & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == k && qAlpha(line[x]) == 255) line[x] = 0;
    }
    return img;
}

void CImageButton::SetIconImage(const QIcon& icon, QSize size) {
    m_icon = icon;
    m_iconSize = size;
    // paintEvent() prefers state pictures to the icon, so old ones must go for the icon to appear.
    for (QImage& b : m_bitmaps) b = QImage();
    update();
}

void CImageButton::SetStateBitmaps(const QImage& hover, QColor hoverKey, const QImage& normal, QColor normalKey,
                                   const QImage& pressed, QColor pressedKey) {
    m_bitmaps[kHover] = MaskedImage(hover, hoverKey);
    m_bitmaps[kNormal] = MaskedImage(normal, normalKey);
    m_bitmaps[kPressed] = MaskedImage(pressed, pressedKey);
    m_pressedOffset = QPoint(0, 0);
    m_icon = QIcon();
    update();
}

void CImageButton::SetTipText(const QString& text, bool active) {
    m_strTip = text;
    m_bTipActive = active;
    // Only the tooltip depends on the flag; the accessible name is set either way, so a button
    // without a tip still has a name for screen readers.
    setToolTip(active ? text : QString());
    setAccessibleName(text);
}

void CImageButton::UseParentBackground(bool repaint) {
    m_bParentBackground = true;
    setAutoFillBackground(false);
    // With neither a system background nor the fill in paintEvent(), what the parent painted shows
    // through.
    setAttribute(Qt::WA_NoSystemBackground, true);
    if (repaint) update();
}

void CImageButton::SetHoverCursor(std::optional<QCursor> cursor, bool repaint) {
    m_hoverCursor = std::move(cursor);
    if (m_hoverCursor)
        setCursor(*m_hoverCursor);
    else
        unsetCursor();
    if (repaint) update();
}

CImageButton::Frame CImageButton::CurrentFrame() const {
    if (HasStateBitmaps()) return Frame::None;  // picture buttons draw no frame
    // Pressed is tested before hover, since the pointer is normally over a button being pressed
    // and both would hold.
    if (isDown()) return Frame::Sunken;
    if (m_bMouseOnButton) return Frame::Raised;
    return Frame::None;
}

int CImageButton::CurrentSlot() const {
    // -1 is no valid index into m_bitmaps; paintEvent() asks for a slot only after the same test.
    if (!HasStateBitmaps()) return -1;
    if (isDown()) return kPressed;
    if (m_bMouseOnButton) return kHover;
    return kNormal;
}

QPoint CImageButton::IconPosition() const {
    // A 16x16 icon on a 32x32 button sits at (8, 8); a pressed offset of (1, 1) moves it to (9,
    // 9).
    QPoint p((width() - m_iconSize.width()) / 2, (height() - m_iconSize.height()) / 2);
    if (isDown()) p += m_pressedOffset;
    return p;
}

void CImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_bParentBackground) painter.fillRect(rect(), palette().button());

    if (HasStateBitmaps()) {
        const QImage& img = m_bitmaps[CurrentSlot()];
        // A disabled picture button (only ever with its whole window) fades.
        if (!isEnabled()) painter.setOpacity(0.55);
        painter.drawImage(QPoint(0, 0), img);
        // Full opacity again, so that the fading does not reach the focus ring.
        painter.setOpacity(1.0);
        DrawFocusRing(painter);
        return;
    }

    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    Frame frame = CurrentFrame();
    if (frame != Frame::None) {
        // Light on the top and left edges looks raised; swapping the two colours looks sunken.
        const QColor& topLeft = frame == Frame::Sunken ? shadow : light;
        const QColor& bottomRight = frame == Frame::Sunken ? light : shadow;
        painter.fillRect(rect().adjusted(1, 1, -1, -1),
                         frame == Frame::Sunken ? QColor(0, 0, 0, 24) : QColor(255, 255, 255, 60));
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    }
    // The pixmap is requested for the screen's pixel ratio but drawn into a logical rectangle,
    // which keeps it sharp on scaled displays.
    QPixmap pm = m_icon.pixmap(m_iconSize, devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.drawPixmap(QRect(IconPosition(), m_iconSize), pm);
    DrawFocusRing(painter);
}

void CImageButton::DrawFocusRing(QPainter& painter) const {
    if (!ShowsFocusRing()) return;
    // Two pixels wide in the highlight colour, with a light line inside so
    // that it shows on dark pictures too.
    painter.setBrush(Qt::NoBrush);
    QPen outer(palette().color(QPalette::Highlight), 2);
    painter.setPen(outer);
    // The pen is centred on the rectangle's edge, so an inset of 1 keeps both its pixels inside
    // the widget.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    QPen inner(QColor(255, 255, 255, 200), 1, Qt::DotLine);
    painter.setPen(inner);
    // drawRect ends one pixel past the width given: on a button 24 wide this line runs from column
    // 2 to 21, just inside the outer ring.
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

void CImageButton::focusInEvent(QFocusEvent* event) {
    // A click gives no ring; the keyboard does. Coming back to the window
    // keeps what the button had.
    switch (event->reason()) {
        case Qt::MouseFocusReason:
            m_bKeyboardFocus = false;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            break;
        default:
            // Besides Tab and shortcuts, this also covers focus set by code.
            m_bKeyboardFocus = true;
            break;
    }
    update();
    QPushButton::focusInEvent(event);
}

void CImageButton::enterEvent(QEnterEvent* event) {
    // A drag that started elsewhere does not light the button.
    if ((QApplication::mouseButtons() & Qt::LeftButton) && !m_bMouseOnButton) return;
    if (!m_bMouseOnButton && isEnabled()) {
        m_bMouseOnButton = true;
        update();
    }
    QPushButton::enterEvent(event);
}

void CImageButton::mouseMoveEvent(QMouseEvent* event) {
    bool inside = rect().contains(event->position().toPoint());
    // Moves from outside still arrive while the mouse button is held. The base handler below lifts
    // the button once the pointer is out, so the hover ends with the next move.
    if (!inside && m_bMouseOnButton && !isDown()) CancelHover();
    QPushButton::mouseMoveEvent(event);
}

void CImageButton::leaveEvent(QEvent* event) {
    CancelHover();
    QPushButton::leaveEvent(event);
}

void CImageButton::focusOutEvent(QFocusEvent* event) {
    CancelHover();
    // These two reasons are the ones focusInEvent() also leaves alone, so the ring returns with
    // the window or after a popup closes.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_bKeyboardFocus = false;
    update();
    QPushButton::focusOutEvent(event);
}

void CImageButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // Without this, a button disabled under the pointer would keep its raised frame or hover
        // picture.
        CancelHover();
        // A disabled button hands the focus on.
        if (hasFocus()) {
            // When no other widget takes the focus, the parent gets it.
            if (!focusNextChild() && parentWidget()) parentWidget()->setFocus();
        }
    }
    QPushButton::changeEvent(event);
}

void CImageButton::CancelHover() {
    if (!m_bMouseOnButton) return;
    m_bMouseOnButton = false;
    update();
}
