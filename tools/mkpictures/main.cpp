// Draws the pictures the program reads from its folder: the row frame
// "back.bmp" (107 x 82, white = transparent), the default thumbnail
// "DefaulImage.bmp" (89 x 68) and the preview background
// "ScreenBackground.bmp". Run at build time: tavelo-mkpictures OUTDIR
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

#include "media/bmp_file.h"

namespace {

bool Save(const QImage& picture, const std::string& path) {
    QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    media::Image img;
    img.width = rgb.width();
    img.height = rgb.height();
    img.rgb.resize(size_t(img.width) * img.height * 3);
    for (int y = 0; y < img.height; ++y)
        std::copy_n(rgb.constScanLine(y), img.width * 3, img.rgb.begin() + size_t(y) * img.width * 3);
    if (!media::WriteBmpFile(path, img)) {
        std::fprintf(stderr, "tavelo-mkpictures: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// A strip of film around the thumbnail's place (9, 7, 89 x 68); white
// outside the rounded corners stays transparent in the list.
QImage RowFrame() {
    QImage img(107, 82, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(QPointF(0, 0), QPointF(107, 82));
    g.setColorAt(0, QColor(58, 62, 74));
    g.setColorAt(1, QColor(28, 30, 38));
    p.setPen(QPen(QColor(18, 18, 24), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 106, 81), 6, 6);
    // Sprocket holes on both sides.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 238, 242));
    for (int i = 0; i < 8; ++i) {
        double y = 7 + i * 8.6;
        p.drawRoundedRect(QRectF(2.5, y, 4, 5), 1, 1);
        p.drawRoundedRect(QRectF(100.5, y, 4, 5), 1, 1);
    }
    // The window the thumbnail fills, with a thin light rim.
    p.setBrush(QColor(12, 12, 16));
    p.setPen(QPen(QColor(120, 126, 140), 1));
    p.drawRect(QRectF(8.5, 6.5, 90, 69));
    return img;
}

// The picture of a file no frame could be taken from.
QImage DefaultThumbnail() {
    QImage img(89, 68, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(QPointF(0, 0), QPointF(0, 68));
    g.setColorAt(0, QColor(64, 86, 124));
    g.setColorAt(1, QColor(24, 32, 52));
    p.fillRect(img.rect(), g);
    // A clapperboard.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 238, 245));
    p.drawRoundedRect(QRectF(28, 24, 33, 22), 2, 2);
    QPainterPath top;
    top.addRect(QRectF(28, 16, 33, 6));
    p.drawPath(top);
    p.setBrush(QColor(40, 50, 70));
    for (int i = 0; i < 4; ++i) {
        QPainterPath stripe;
        stripe.moveTo(31 + i * 8, 16);
        stripe.lineTo(35 + i * 8, 16);
        stripe.lineTo(32 + i * 8, 22);
        stripe.lineTo(28 + i * 8, 22);
        stripe.closeSubpath();
        p.drawPath(stripe);
    }
    QPainterPath tri;
    tri.moveTo(41, 29);
    tri.lineTo(49, 35);
    tri.lineTo(41, 41);
    tri.closeSubpath();
    p.drawPath(tri);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(QColor(210, 220, 240));
    p.drawText(QRectF(0, 49, 89, 16), Qt::AlignCenter, QStringLiteral("No preview"));
    return img;
}

// The stopped preview screen: dark, with the program's mark.
QImage ScreenBackground() {
    const int w = 288, h = 184;
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient g(QPointF(w / 2.0, h * 0.42), w * 0.7);
    g.setColorAt(0, QColor(46, 62, 96));
    g.setColorAt(1, QColor(10, 12, 20));
    p.fillRect(img.rect(), g);
    // A handheld outline with a play sign.
    QRectF body(w / 2.0 - 62, h / 2.0 - 40, 124, 56);
    p.setPen(QPen(QColor(120, 150, 210, 160), 2));
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawRoundedRect(body, 26, 26);
    p.drawRect(QRectF(body.center().x() - 32, body.top() + 9, 64, 38));
    QPainterPath tri;
    QPointF c = body.center();
    tri.moveTo(c.x() - 7, c.y() - 11);
    tri.lineTo(c.x() + 11, c.y());
    tri.lineTo(c.x() - 7, c.y() + 11);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 180, 235, 200));
    p.drawPath(tri);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(170, 190, 230, 210));
    p.drawText(QRectF(0, body.bottom() + 12, w, 20), Qt::AlignCenter, QStringLiteral("Tavelo PSP Video Converter"));
    f.setBold(false);
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(QColor(140, 155, 190, 190));
    p.drawText(QRectF(0, body.bottom() + 32, w, 16), Qt::AlignCenter,
               QStringLiteral("Select a file and press Play to preview it"));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavelo-mkpictures OUTDIR\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    std::string dir = argv[1];
    if (!dir.empty() && dir.back() != '/') dir += '/';
    bool ok = Save(RowFrame(), dir + "back.bmp") && Save(DefaultThumbnail(), dir + "DefaulImage.bmp") &&
              Save(ScreenBackground(), dir + "ScreenBackground.bmp");
    return ok ? 0 : 1;
}
