// A text that looks and behaves like a web link: link, visited and hover
// colours, underline, hand cursor, the address as tooltip. A click opens the
// address with the desktop's default handler.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class CLinkLabel : public QLabel {
  public:
    // Underline modes.
    static constexpr int kUnderlineHover = -1;  // only while the pointer is over it
    static constexpr int kUnderlineNever = 0;
    static constexpr int kUnderlineAlways = 1;

    // An empty address takes the text, an empty text takes the address.
    explicit CLinkLabel(const QString& text = QString(), QWidget* parent = nullptr,
                        const QString& address = QString());

    // Stores the address, fits the label to its text and shows the address
    // as tooltip.
    void SetLinkAddress(const QString& address);
    QString LinkAddress() const { return m_strURL; }

    // -1, 0 or 1 (see above); switches the font and repaints on a change.
    void SetUnderlineMode(int mode);
    int UnderlineMode() const { return m_nUnderline; }

    void SetColours(const QColor& link, const QColor& visited, const QColor& hover);
    // Whether SetLinkAddress refits the size (default true).
    void SetFitToText(bool fit) { m_bAdjustToFit = fit; }

    bool IsHovering() const { return m_bHovering; }
    bool IsVisited() const { return m_bVisited; }
    // The colour the text is painted in now.
    QColor CurrentColour() const;
    bool IsUnderlined() const { return font().underline(); }

    // What a click does: nothing without an address; otherwise opens the
    // address and either marks the label visited or, on failure, beeps and
    // shows "Unable to open hyperlink:" with the reason.
    void OpenLink();

    // Resizes the label to its text measured with the underlined font,
    // keeping the edge (or centre) its alignment anchors.
    void FitToText();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void StartHover();
    void EndHover();
    void ApplyFont(bool underlined);

    QColor m_crLinkColour{0, 0, 238};
    QColor m_crVisitedColour{85, 26, 139};
    QColor m_crHoverColour{255, 0, 0};
    bool m_bHovering = false;
    bool m_bVisited = false;
    int m_nUnderline = kUnderlineHover;
    bool m_bAdjustToFit = true;
    QString m_strURL;
    QFont m_UnderlineFont;
    QFont m_StdFont;
    bool m_bSettingFont = false;
    // Checks every 100 ms whether the pointer has left.
    QBasicTimer m_HoverTimer;
};

// "Unable to open hyperlink:\n\n" followed by the reason for an opening
// result code (the classic shell codes; anything else "Unknown Error (%d)
// occurred.").
QString HyperlinkErrorText(int code);

// The warning beep and the message box of a failed opening.
void ShowHyperlinkError(QWidget* parent, int code);
