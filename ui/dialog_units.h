// Window layouts are given in dialog units, as on the original dialog
// templates. They turn into pixels with the dialog font's base units:
// x px = x * average character width / 4, y px = y * character height / 8.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

class DialogUnits {
  public:
    // Base units of the given font (the dialog font of the window).
    explicit DialogUnits(const QFont& font);
    // Base units of the program's dialog font.
    DialogUnits();

    int X(int dlu) const;
    int Y(int dlu) const;
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(x + w) - X(x), Y(y + h) - Y(y)); }
    QSize Size(int w, int h) const { return QSize(X(w), Y(h)); }

    // Places the widget at the rectangle given in dialog units.
    void Place(QWidget* widget, int x, int y, int w, int h) const;

    int BaseWidth() const { return m_nBaseX; }
    int BaseHeight() const { return m_nBaseY; }

  private:
    int m_nBaseX = 6;   // average character width, pixels
    int m_nBaseY = 13;  // character height, pixels
};

// The font the windows are laid out with: Tahoma 8 where it is installed,
// otherwise the closest sans-serif face at the same size.
QFont DialogFont();
