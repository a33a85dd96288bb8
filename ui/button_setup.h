// Making the main window's picture and icon buttons the same way everywhere:
// tooltip active, parent background, hand cursor on picture buttons.
#pragma once

#include <QString>

#include "ui/artwork.h"

class CImageButton;
class DialogUnits;
class QWidget;

CImageButton* MakePictureButton(QWidget* parent, const DialogUnits& du, const char* id, const char* tip,
                                ArtPicture picture, int x, int y, int w, int h);
CImageButton* MakeIconButton(QWidget* parent, const DialogUnits& du, const char* id, const char* tip, ArtIcon icon,
                             int x, int y, int w, int h);
// Gives a picture button another picture and tooltip (Play <-> Pause).
void SetButtonPicture(CImageButton* button, ArtPicture picture, const char* tip);

// A file beside the program (pictures, skin, help).
QString ProgramPicturePath(const char* name);
