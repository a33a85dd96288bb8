// Where the main window opens: fully on the screen it starts on, title bar
// included, at its last place and size when that still fits, otherwise
// centred at a size that fits. The arithmetic is plain geometry so that it
// can be checked for any screen; PlaceMainWindow applies it to a window.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <string>

class QWidget;

// The window's inside (the widget's geometry) for a screen whose free area
// is `available`, all in device-independent pixels. `frame` is what the
// window manager adds around the inside (title bar on top); `wanted` the
// size the window would like, `minimum` its smallest useful size. A
// remembered inside is kept when the frame around it lies on the free area;
// otherwise the window is centred at the wanted size, cut down to what fits
// (even below `minimum` on a screen too small for it).
QRect FittingPlace(const QRect& available, const QMargins& frame, const QSize& wanted, const QSize& minimum,
                   const QRect& remembered = QRect());

// "x,y,width,height" of an inside, as kept in the settings, and back. An
// unreadable text gives a null rectangle.
std::string PlaceText(const QRect& inside);
QRect PlaceFromText(const std::string& text);

// The frame a window manager is expected to draw before the real one is
// known: a title bar and thin borders. Zero on platforms without one.
QMargins ExpectedFrame(const QWidget* window);

// Places a top-level window that is not shown yet by FittingPlace on the
// screen under the remembered place (else the screen it would open on).
// A window whose smallest size does not fit gets a smaller smallest size.
void PlaceMainWindow(QWidget* window, const QSize& wanted, const std::string& remembered);

// Once shown: when the real frame sticks out of the screen's free area,
// moves (and if need be shrinks) the window so that all of it is on it.
void KeepFrameOnScreen(QWidget* window);
