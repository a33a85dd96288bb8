#include "ui/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QWidget>

QFont DialogFont() {
    // Tahoma is narrow; where it is missing, the condensed cut of the common
    // sans-serif face keeps the captions inside their controls.
    const QStringList installed = QFontDatabase::families();
    QFont font;
    if (installed.contains(QStringLiteral("Tahoma"))) {
        font.setFamily(QStringLiteral("Tahoma"));
    } else if (installed.contains(QStringLiteral("DejaVu Sans"))) {
        font.setFamily(QStringLiteral("DejaVu Sans"));
        font.setStretch(QFont::Condensed);
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.0);
    return font;
}

DialogUnits::DialogUnits() : DialogUnits(DialogFont()) {}

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics fm(font);
    // The average width is taken over the 52 letters, rounded, as Windows does.
    static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = fm.horizontalAdvance(kLetters);
    // Never below the units of Tahoma 8 at 96 dpi (6 x 13), which the
    // layouts were drawn with: a narrower stand-in face then keeps room to spare.
    m_nBaseX = std::max(6, (width / 26 + 1) / 2);
    m_nBaseY = std::max(13, fm.height());
}

int DialogUnits::X(int dlu) const { return (dlu * m_nBaseX + 2) / 4; }
int DialogUnits::Y(int dlu) const { return (dlu * m_nBaseY + 4) / 8; }

void DialogUnits::Place(QWidget* widget, int x, int y, int w, int h) const { widget->setGeometry(Rect(x, y, w, h)); }
