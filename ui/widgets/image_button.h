// The flat picture button behind every image button of the program: either
// one icon (with a raised frame on hover and a sunken one while pressed) or
// three state pictures (hover, normal, pressed) whose key-colour pixels let
// the parent's background show through. Shows a tooltip and optionally its
// own cursor; a click is an ordinary button click for the parent.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <optional>

class CImageButton : public QPushButton {
    Q_OBJECT
  public:
    enum class Frame { None, Raised, Sunken };
    enum Slot { kHover = 0, kNormal = 1, kPressed = 2 };

    explicit CImageButton(QWidget* parent = nullptr);

    // One icon, drawn centred at its natural size; clears the pictures.
    void SetIconImage(const QIcon& icon, QSize size = QSize(16, 16));
    // Three state pictures in the order hover, normal, pressed, each with the
    // colour that stands for "transparent" in it. The pressed offset becomes
    // (0, 0); clears the icon.
    void SetStateBitmaps(const QImage& hover, QColor hoverKey, const QImage& normal, QColor normalKey,
                         const QImage& pressed, QColor pressedKey);
    // The tooltip text; the tooltip shows only while active. The text is
    // also the button's accessible name.
    void SetTipText(const QString& text, bool active = true);
    // The button paints nothing under its pictures, so the parent shows.
    void UseParentBackground(bool repaint = true);
    // The cursor shown while the pointer is over the button; none = the
    // parent's cursor.
    void SetHoverCursor(std::optional<QCursor> cursor, bool repaint = false);

    // What the next paint draws (the button's visible state).
    bool IsHovered() const { return m_bMouseOnButton; }
    Frame CurrentFrame() const;
    // The picture slot drawn now, or -1 for an icon button.
    int CurrentSlot() const;
    QPoint PressedOffset() const { return m_pressedOffset; }
    QPoint IconPosition() const;  // top-left corner of the icon as drawn now
    bool HasStateBitmaps() const { return !m_bitmaps[kNormal].isNull(); }
    QString TipText() const { return m_strTip; }
    // The focus ring shows: the button has the focus and got it from the
    // keyboard (Tab, a shortcut), not from a click.
    bool ShowsFocusRing() const { return m_bKeyboardFocus && hasFocus(); }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void CancelHover();
    void DrawFocusRing(QPainter& painter) const;
    static QImage MaskedImage(const QImage& picture, QColor key);

    bool m_bMouseOnButton = false;
    bool m_bParentBackground = false;
    QPoint m_pressedOffset{1, 1};
    QIcon m_icon;
    QSize m_iconSize{16, 16};
    QImage m_bitmaps[3];  // hover, normal, pressed; key colour turned transparent
    std::optional<QCursor> m_hoverCursor;
    QString m_strTip;
    bool m_bTipActive = false;
    bool m_bKeyboardFocus = false;
};
