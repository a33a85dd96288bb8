#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>

QFont DialogFont() {
    QFont font(QStringLiteral("Tahoma"));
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
    m_nBaseX = std::max(1, (width / 26 + 1) / 2);
    m_nBaseY = std::max(1, fm.height());
}

int DialogUnits::X(int dlu) const { return (dlu * m_nBaseX + 2) / 4; }
int DialogUnits::Y(int dlu) const { return (dlu * m_nBaseY + 4) / 8; }

void DialogUnits::Place(QWidget* widget, int x, int y, int w, int h) const { widget->setGeometry(Rect(x, y, w, h)); }
