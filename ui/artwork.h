// The program's own artwork, drawn with QPainter: the icons of the small
// buttons (the desktop's icon theme is asked first) and the three state
// pictures of the picture buttons.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>

enum class ArtIcon { Add, Delete, MoveUp, MoveDown, EditMovie, Folder };

// The theme icon when the desktop has one, else the drawn one.
QIcon ArtworkIcon(ArtIcon which);
// Always the drawn icon (16 x 16 and 32 x 32).
QIcon DrawnIcon(ArtIcon which);

enum class ArtPicture { About, Help, Home, Psp, Play, Pause, Stop, Grab, Start };

struct StatePictures {
    QImage hover;
    QImage normal;
    QImage pressed;
    QColor key;  // the colour that stands for "transparent" in them
};

// Pictures of the given size (pixels) for the three button states.
StatePictures ArtworkPictures(ArtPicture which, QSize size);

// The application icon (a PSP-like handheld with a play sign), at the size asked.
QImage ApplicationIconImage(int size);
QIcon ApplicationIcon();
