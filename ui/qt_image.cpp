/*
 * Copies pictures between media::Image's tightly packed RGB bytes and QImage one row at a time,
 * because QImage pads RGB888 scan lines to a multiple of four bytes: a 5-pixel row has 15 bytes of
 * pixels but takes up 16.
 */
#include "ui/qt_image.h"

#include <algorithm>

QImage ToQImage(const media::Image& img) {
    if (img.empty()) return QImage();
    QImage out(img.width, img.height, QImage::Format_RGB888);
    for (int y = 0; y < img.height; ++y)
        std::copy_n(img.rgb.begin() + size_t(y) * img.width * 3, img.width * 3, out.scanLine(y));
    return out;
}

media::Image FromQImage(const QImage& picture) {
    media::Image img;
    if (picture.isNull()) return img;
    QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    img.width = rgb.width();
    img.height = rgb.height();
    img.rgb.resize(size_t(img.width) * img.height * 3);
    for (int y = 0; y < img.height; ++y)
        std::copy_n(rgb.constScanLine(y), img.width * 3, img.rgb.begin() + size_t(y) * img.width * 3);
    return img;
}
