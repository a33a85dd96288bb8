/*
 * Paints a text as a link and turns a left click, Space, Return or Enter into a call of OpenLink.
 * Pointer moves start the hover state; a leave event, the timer's own look at the pointer or
 * OpenLink ends it. The colour is worked out at paint time from the hover and visited flags, while
 * the underline lives in the widget font, so hover and mode changes switch it through ApplyFont.
 * Failed openings get their wording from a table of result codes.
 */
#include "ui/widgets/link_label.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "app/log.h"
#include "platform/open_address.h"

namespace {

constexpr int kHoverCheckMs = 100;

struct ReasonRow {
    int code;
    const char* reason;
};

// Result codes with their own wording; a gap such as 7 gets the generic text with the number in
// HyperlinkErrorText.
const ReasonRow kReasons[] = {
    {0, "The operating system is out\nof memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied\naccess to the specified file."},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {26, "A sharing violation occurred. "},
    {27, "The filename association is\nincomplete or invalid."},
    {28, "The DDE transaction could not\nbe completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {31, "There is no application associated\nwith the given filename extension."},
    {32, "The specified dynamic-link library was not found."},
};

}  // namespace

QString HyperlinkErrorText(int code) {
    QString reason;
    for (const ReasonRow& row : kReasons)
        if (row.code == code) reason = QString::fromLatin1(row.reason);
    if (reason.isEmpty()) reason = QStringLiteral("Unknown Error (%1) occurred.").arg(code);
    return QStringLiteral("Unable to open hyperlink:\n\n") + reason;
}

void ShowHyperlinkError(QWidget* parent, int code) {
    QApplication::beep();
    QMessageBox::warning(parent, QStringLiteral("Tavelo PSP Video Converter"), HyperlinkErrorText(code));
}

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent, const QString& address)
    : QLabel(text, parent), m_strURL(address) {
    // Attach: the address and the text stand in for each other.
    if (m_strURL.isEmpty()) m_strURL = text;
    if (QLabel::text().isEmpty()) setText(m_strURL);
    m_StdFont = font();
    m_StdFont.setUnderline(false);
    m_UnderlineFont = m_StdFont;
    m_UnderlineFont.setUnderline(true);
    ApplyFont(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // Without tracking, moves arrive only while a button is held, and StartHover would not run
    // when the pointer just passes over.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // Keyboard users reach the link with Tab and open it with Space or Enter.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(m_strURL);
    setAccessibleName(QLabel::text());
    setAccessibleDescription(m_strURL);
    FitToText();
}

void CLinkLabel::SetLinkAddress(const QString& address) {
    m_strURL = address;
    if (m_bAdjustToFit) FitToText();
    setToolTip(m_strURL);
    setAccessibleDescription(m_strURL);
}

void CLinkLabel::SetUnderlineMode(int mode) {
    if (mode == m_nUnderline) return;
    m_nUnderline = mode;
    // Hover mode chosen while the pointer is over the label must underline at once, since
    // StartHover does nothing during a running hover.
    ApplyFont(mode == kUnderlineAlways || (mode == kUnderlineHover && m_bHovering));
    update();
}

void CLinkLabel::SetColours(const QColor& link, const QColor& visited, const QColor& hover) {
    m_crLinkColour = link;
    m_crVisitedColour = visited;
    m_crHoverColour = hover;
    update();
}

QColor CLinkLabel::CurrentColour() const {
    if (m_bHovering) return m_crHoverColour;
    return m_bVisited ? m_crVisitedColour : m_crLinkColour;
}

// setFont sends a FontChange event before it returns. The flag marks it as the label's own;
// otherwise changeEvent would take it for an outside font and call back here.
void CLinkLabel::ApplyFont(bool underlined) {
    m_bSettingFont = true;
    setFont(underlined ? m_UnderlineFont : m_StdFont);
    m_bSettingFont = false;
}

void CLinkLabel::FitToText() {
    // Measured with the underlined font and the mnemonic flag that paintEvent uses, so the label
    // need not change size when hovering switches fonts.
    const QFontMetrics metrics(m_UnderlineFont);
    const QSize textSize = metrics.size(Qt::TextShowMnemonic, text());
    const int frame = 2 * frameWidth();
    const QSize newSize(textSize.width() + frame + 2 * margin(), textSize.height() + frame + 2 * margin());
    // The old geometry is the anchor: a label at left 10 and 100 wide that shrinks to 60 moves to
    // left 30 when centred and to 50 when right-aligned.
    QRect r = geometry();
    const Qt::Alignment a = alignment();
    int left = r.left();
    if (a & Qt::AlignHCenter)
        left = r.left() + (r.width() - newSize.width()) / 2;
    else if (a & Qt::AlignRight)
        left = r.right() + 1 - newSize.width();
    int top = r.top();
    if (a & Qt::AlignVCenter) top = r.top() + (r.height() - newSize.height()) / 2;
    setFixedSize(newSize);
    move(left, top);
}

void CLinkLabel::StartHover() {
    // Runs on every pointer move; returning early keeps the timer from being restarted each time.
    if (m_bHovering) return;
    m_bHovering = true;
    if (m_nUnderline == kUnderlineHover) ApplyFont(true);
    update();
    m_HoverTimer.start(kHoverCheckMs, this);
}

void CLinkLabel::EndHover() {
    if (!m_bHovering) return;
    m_bHovering = false;
    m_HoverTimer.stop();
    if (m_nUnderline != kUnderlineAlways) ApplyFont(false);
    update(rect().adjusted(0, 0, 0, 10));
}

void CLinkLabel::OpenLink() {
    if (m_strURL.isEmpty()) return;
    // Hover ends first, because a new window or the message box below may cover the label while it
    // still looks hovered.
    EndHover();
    const int result = platform::OpenAddress(m_strURL.toStdString());
    // Above 32 counts as success; anything else is treated as an error code.
    if (result > 32) {
        m_bVisited = true;
        update();
        return;
    }
    m_bVisited = false;
    update();
    LogMessage(kLogWarn, "opening %s gave %d, in CLinkLabel::OpenLink", m_strURL.toUtf8().constData(), result);
    // Comes last because the message box runs its own event loop until closed; the visited flag
    // and the log entry are settled by then.
    ShowHyperlinkError(this, result);
}

void CLinkLabel::paintEvent(QPaintEvent*) {
    // No background: the parent shows through.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(CurrentColour());
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CLinkLabel::mouseMoveEvent(QMouseEvent* event) {
    StartHover();
    QLabel::mouseMoveEvent(event);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // After a press the label receives the release even outside its area, so dragging off before
    // letting go does not open the link.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        OpenLink();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CLinkLabel::leaveEvent(QEvent* event) {
    EndHover();
    QLabel::leaveEvent(event);
}

void CLinkLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OpenLink();
            return;
        default:
            QLabel::keyPressEvent(event);
    }
}

void CLinkLabel::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_HoverTimer.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    // Covers a leave event that never arrives. EndHover stops the timer, so the check runs only
    // during a hover.
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) EndHover();
}

void CLinkLabel::changeEvent(QEvent* event) {
    // A new font from outside (style sheet, parent) becomes the plain font.
    if (event->type() == QEvent::FontChange && !m_bSettingFont) {
        // An underline in the new font is dropped from the plain copy, then the font that fits the
        // present mode and hover state is put back.
        m_StdFont = font();
        m_StdFont.setUnderline(false);
        m_UnderlineFont = m_StdFont;
        m_UnderlineFont.setUnderline(true);
        ApplyFont(m_nUnderline == kUnderlineAlways || (m_nUnderline == kUnderlineHover && m_bHovering));
    }
    QLabel::changeEvent(event);
}
