/*
 * Builds buttons in a fixed order: create, name, place in dialog units, then picture and tooltip.
 * The placing comes first because SetButtonPicture makes the artwork for the size the button has
 * at that moment.
 */
#include "ui/button_setup.h"

#include "app/model.h"
#include "ui/dialog_units.h"
#include "ui/skin.h"
#include "ui/widgets/image_button.h"

CImageButton* MakePictureButton(QWidget* parent, const DialogUnits& du, const char* id, const char* tip,
                                ArtPicture picture, int x, int y, int w, int h) {
    auto* b = new CImageButton(parent);
    b->setObjectName(QString::fromLatin1(id));
    du.Place(b, x, y, w, h);
    SetButtonPicture(b, picture, tip);
    b->UseParentBackground(true);
    b->SetHoverCursor(QCursor(Qt::PointingHandCursor));
    return b;
}

void SetButtonPicture(CImageButton* b, ArtPicture picture, const char* tip) {
    // Each picture goes in with the same key colour, in the order hover, normal, pressed. A button
    // resized later needs this call again to get artwork of its new size.
    StatePictures pics = ArtworkPictures(picture, b->size());
    b->SetStateBitmaps(pics.hover, pics.key, pics.normal, pics.key, pics.pressed, pics.key);
    b->SetTipText(QString::fromLatin1(tip), true);
}

CImageButton* MakeIconButton(QWidget* parent, const DialogUnits& du, const char* id, const char* tip, ArtIcon icon,
                             int x, int y, int w, int h) {
    auto* b = new CImageButton(parent);
    b->setObjectName(QString::fromLatin1(id));
    du.Place(b, x, y, w, h);
    b->SetIconImage(ArtworkIcon(icon), QSize(16, 16));
    b->SetTipText(QString::fromLatin1(tip), true);
    b->UseParentBackground(true);
    SkinWindow(b, "IconButton");
    return b;
}

QString ProgramPicturePath(const char* name) {
    // Nothing is put between the two parts, so the folder must already end with a separator.
    return QString::fromStdString(GetAppFolder()) + QString::fromLatin1(name);
}
