/*
 * Places a window so that its inside and the frame around it lie on the free area of a screen.
 * Places are stored and set as the inside without the frame, which is what setGeometry takes, and
 * margins carry the difference. PlaceMainWindow tries the remembered place with an expected frame;
 * KeepFrameOnScreen works on a visible window and measures its real frame. Both leave the sizing
 * to FittingPlace, which works on numbers alone.
 */
#include "ui/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

QRect FrameAround(const QRect& inside, const QMargins& frame) { return inside.marginsAdded(frame); }

// The remembered place goes first, so the window returns to the screen it was on; if its centre is
// on no screen now, the window's own screen is next. The result can be null, which the caller
// checks.
QScreen* ScreenFor(const QWidget* window, const QRect& remembered) {
    if (remembered.isValid())
        if (QScreen* s = QGuiApplication::screenAt(remembered.center())) return s;
    if (window && window->screen()) return window->screen();
    return QGuiApplication::primaryScreen();
}

}  // namespace

QRect FittingPlace(const QRect& available, const QMargins& frame, const QSize& wanted, const QSize& minimum,
                   const QRect& remembered) {
    if (remembered.isValid() && remembered.width() >= minimum.width() && remembered.height() >= minimum.height() &&
        available.contains(FrameAround(remembered, frame)))
        return remembered;
    // The most the inside can be with the frame still on the free area.
    const int roomW = std::max(1, available.width() - frame.left() - frame.right());
    const int roomH = std::max(1, available.height() - frame.top() - frame.bottom());
    // The room beats the minimum: a free height of 600 less 34 for the frame gives 566, even when
    // the minimum is 700.
    const int w = std::min(std::max(wanted.width(), minimum.width()), roomW);
    const int h = std::min(std::max(wanted.height(), minimum.height()), roomH);
    const int outerW = w + frame.left() + frame.right();
    const int outerH = h + frame.top() + frame.bottom();
    // The outer size is centred, then the frame's left and top lead to the inside. 800 by 600 with
    // margins 4, 30, 4, 4 on a free area of 1920 by 1040 at (0, 0) lands at (560, 233).
    const int x = available.x() + (available.width() - outerW) / 2 + frame.left();
    const int y = available.y() + (available.height() - outerH) / 2 + frame.top();
    return QRect(x, y, w, h);
}

std::string PlaceText(const QRect& inside) {
    if (!inside.isValid()) return {};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(inside.x())
        .arg(inside.y())
        .arg(inside.width())
        .arg(inside.height())
        .toStdString();
}

QRect PlaceFromText(const std::string& text) {
    const QStringList parts = QString::fromStdString(text).split(QLatin1Char(','));
    // The empty text that PlaceText gives for an invalid rectangle splits into one part and so
    // becomes an invalid rectangle again.
    if (parts.size() != 4) return {};
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return {};
    }
    // Negative x and y are accepted, since a screen can lie left of or above the primary one.
    if (v[2] <= 0 || v[3] <= 0) return {};
    return QRect(v[0], v[1], v[2], v[3]);
}

QMargins ExpectedFrame(const QWidget* window) {
    // Without a window manager (offscreen, a bare X server) there is no
    // frame; a decorated window's real frame replaces the guess once shown.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
    if (window && window->windowHandle() && window->isVisible()) return window->windowHandle()->frameMargins();
    // A title bar of about 30 pixels and borders of 4 at scale 1; window
    // managers draw these in device pixels, so they are no larger at scale 2.
    return QMargins(4, 30, 4, 4);
}

void PlaceMainWindow(QWidget* window, const QSize& wanted, const std::string& remembered) {
    const QRect kept = PlaceFromText(remembered);
    QScreen* screen = ScreenFor(window, kept);
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = ExpectedFrame(window);
    const QRect inside = FittingPlace(available, frame, wanted, window->minimumSize(), kept);
    // Qt enlarges a geometry to the minimum size, so the minimum is lowered first, and only where
    // needed: 900 by 700 with an inside of 1000 by 566 becomes 900 by 566.
    if (inside.width() < window->minimumWidth() || inside.height() < window->minimumHeight())
        window->setMinimumSize(std::min(inside.width(), window->minimumWidth()),
                               std::min(inside.height(), window->minimumHeight()));
    window->setGeometry(inside);
}

void KeepFrameOnScreen(QWidget* window) {
    if (!window || !window->isVisible() || window->isMaximized() || window->isFullScreen()) return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QRect outer = window->frameGeometry();
    if (available.contains(outer)) return;
    const QRect inside = window->geometry();
    const QMargins frame(inside.left() - outer.left(), inside.top() - outer.top(), outer.right() - inside.right(),
                         outer.bottom() - inside.bottom());
    // Kept where it is when only its place was wrong: the size it has fits.
    QRect fit = FittingPlace(available, frame, inside.size(), window->minimumSize());
    if (fit.size() == inside.size()) {
        // Moved just enough to come fully onto the free area.
        QRect moved = outer;
        // A right edge at 1930 on a free area that ends at 1919 moves the window 11 pixels left.
        if (moved.right() > available.right()) moved.moveRight(available.right());
        if (moved.bottom() > available.bottom()) moved.moveBottom(available.bottom());
        if (moved.left() < available.left()) moved.moveLeft(available.left());
        if (moved.top() < available.top()) moved.moveTop(available.top());
        // The moved rectangle includes the frame, which has to come off again for setGeometry.
        fit = moved.marginsRemoved(frame);
    }
    if (fit.width() < window->minimumWidth() || fit.height() < window->minimumHeight())
        window->setMinimumSize(std::min(fit.width(), window->minimumWidth()),
                               std::min(fit.height(), window->minimumHeight()));
    window->setGeometry(fit);
}
