/*
 * Draws the program's buttons and icons with QPainter into transparent images made on demand, with
 * no state kept between calls. For a picture button, ArtworkPictures runs DrawPicture once per
 * State; that lays down a glossy disc or tile and then has Glyph put the white sign on top. The
 * small icons are drawn by DrawIconImage on a grid of 16 units and the application icon on one of
 * 64, each scaled to the size asked. The functions that return a QIcon go through QPixmap, so the
 * application object must exist before they are called.
 */
#include "ui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Shade turns the state into a brightness. Pressed also moves the drawing down a little, so body
// and glyph have to be shifted alike.
enum class State { Hover, Normal, Pressed };

// The fill is needed because a new QImage of a given size holds uninitialised pixels. The
// premultiplied format suits QPainter's blending of soft edges.
QImage Blank(QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// The factors are percentages of brightness: lighter(122) multiplies it by 1.22 and darker(125)
// divides it by 1.25. The orange (236, 120, 20) thus becomes about (189, 96, 16) when pressed.
QColor Shade(QColor c, State s) {
    switch (s) {
        case State::Hover:
            return c.lighter(122);
        case State::Pressed:
            return c.darker(125);
        case State::Normal:
            break;
    }
    return c;
}

// A glossy disc filling the box, with a soft rim and a highlight on top.
void GlossyDisc(QPainter& p, QRectF box, QColor base, State s) {
    QColor c = Shade(base, s);
    // The box is a copy, so this shift stays inside the function; DrawPicture repeats the same 0.5
    // and 1.0 for the glyph.
    if (s == State::Pressed) box.translate(0.5, 1.0);
    // Drop shadow.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, s == State::Pressed ? 40 : 70));
    // Drawn first, so that the disc covers all but a rim at the lower right: the shadow reaches 1
    // pixel further right and 2.5 further down than the disc.
    p.drawEllipse(box.adjusted(1.5, 2.5, -0.5, 0.5));
    QRectF disc = box.adjusted(1, 1, -1.5, -2);
    // The centre lies a quarter of the height below the middle, which makes the lower half glow.
    // At 32 pixels the disc is 29 high and the radius 20.65: the top edge, 21.75 away, gets the
    // darkest colour, while the bottom edge, 7.25 away, stays light.
    QRadialGradient g(disc.center() + QPointF(0, disc.height() * 0.25), disc.width() * 0.7);
    g.setColorAt(0.0, c.lighter(135));
    g.setColorAt(0.7, c);
    g.setColorAt(1.0, c.darker(150));
    p.setBrush(g);
    p.setPen(QPen(c.darker(170), 1.0));
    p.drawEllipse(disc);
    // Highlight.
    QRectF hl(disc.left() + disc.width() * 0.18, disc.top() + disc.height() * 0.06, disc.width() * 0.64,
              disc.height() * 0.45);
    // Fades to fully transparent at the lower end of the ellipse, so the highlight has no visible
    // bottom edge.
    QLinearGradient hg(hl.topLeft(), hl.bottomLeft());
    hg.setColorAt(0.0, QColor(255, 255, 255, s == State::Pressed ? 110 : 170));
    hg.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(hg);
    p.drawEllipse(hl);
}

// A rounded glossy tile (the small preview buttons).
void GlossyTile(QPainter& p, QRectF box, QColor base, State s) {
    QColor c = Shade(base, s);
    if (s == State::Pressed) box.translate(0, 1);
    // Two pixels are left free below and one on the other sides, which keeps the outline inside
    // the picture when a pressed tile moves down by one.
    QRectF tile = box.adjusted(1, 1, -1, -2);
    QLinearGradient g(tile.topLeft(), tile.bottomLeft());
    g.setColorAt(0.0, c.lighter(140));
    g.setColorAt(0.5, c);
    g.setColorAt(1.0, c.darker(130));
    p.setPen(QPen(c.darker(170), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(tile, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRectF(tile.left() + 2, tile.top() + 1.5, tile.width() - 4, tile.height() * 0.42), 3, 3);
}

// Draws the sign in fractions of r, half the shorter side of the box, so it scales with the
// button. It starts with no pen and the ink as brush; a case that changes the brush for a detail
// must set it back before drawing in ink again, as Psp does.
void Glyph(QPainter& p, ArtPicture which, QRectF box, QColor ink) {
    const QPointF c = box.center();
    const double r = std::min(box.width(), box.height()) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    switch (which) {
        case ArtPicture::About: {
            p.drawEllipse(QPointF(c.x(), c.y() - r * 0.45), r * 0.13, r * 0.13);
            p.drawRoundedRect(QRectF(c.x() - r * 0.11, c.y() - r * 0.2, r * 0.22, r * 0.7), r * 0.06, r * 0.06);
            break;
        }
        case ArtPicture::Help: {
            QFont f(QStringLiteral("DejaVu Sans"));
            f.setBold(true);
            // The size is set in pixels, not points, so the question mark follows the picture and
            // not the screen's resolution; r = 10 gives 11 pixels.
            f.setPixelSize(int(r * 1.15));
            p.setFont(f);
            // Text is drawn with the pen, which was switched off above for the filled shapes.
            p.setPen(ink);
            p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case ArtPicture::Home: {
            QPainterPath roof;
            roof.moveTo(c.x() - r * 0.62, c.y() - r * 0.02);
            roof.lineTo(c.x(), c.y() - r * 0.6);
            roof.lineTo(c.x() + r * 0.62, c.y() - r * 0.02);
            roof.closeSubpath();
            p.drawPath(roof);
            QPainterPath body;
            body.addRect(QRectF(c.x() - r * 0.42, c.y() - r * 0.08, r * 0.84, r * 0.58));
            QPainterPath door;
            door.addRect(QRectF(c.x() - r * 0.12, c.y() + r * 0.16, r * 0.24, r * 0.34));
            // The door is cut out rather than painted, so the disc shows through whatever its
            // state. The walls begin at -0.08 r, above the roof's lower edge at -0.02 r, and the
            // overlap avoids a seam.
            p.drawPath(body.subtracted(door));
            break;
        }
        case ArtPicture::Psp: {
            // A handheld with a screen, and an arrow into it.
            QRectF body(c.x() - r * 0.78, c.y() - r * 0.28, r * 1.56, r * 0.62);
            p.drawRoundedRect(body, r * 0.3, r * 0.3);
            p.setBrush(QColor(30, 50, 90));
            p.drawRect(QRectF(c.x() - r * 0.4, c.y() - r * 0.19, r * 0.8, r * 0.44));
            p.setBrush(ink);
            QPainterPath arrow;
            arrow.moveTo(c.x() - r * 0.18, c.y() - r * 0.78);
            arrow.lineTo(c.x() + r * 0.18, c.y() - r * 0.78);
            arrow.lineTo(c.x() + r * 0.18, c.y() - r * 0.52);
            arrow.lineTo(c.x() + r * 0.36, c.y() - r * 0.52);
            // The tip ends at -0.3 r, just above the casing's top edge at -0.28 r.
            arrow.lineTo(c.x(), c.y() - r * 0.3);
            arrow.lineTo(c.x() - r * 0.36, c.y() - r * 0.52);
            arrow.lineTo(c.x() - r * 0.18, c.y() - r * 0.52);
            arrow.closeSubpath();
            p.drawPath(arrow);
            break;
        }
        case ArtPicture::Play:
        case ArtPicture::Start: {
            QPainterPath tri;
            // The triangle reaches 0.7 s to the left and 1.0 s to the right, which puts its centre
            // of mass only 0.13 s left of the middle; centring its outline would make it look
            // shifted to the left.
            double s = which == ArtPicture::Start ? r * 0.42 : r * 0.5;
            tri.moveTo(c.x() - s * 0.7, c.y() - s);
            tri.lineTo(c.x() + s * 1.0, c.y());
            tri.lineTo(c.x() - s * 0.7, c.y() + s);
            tri.closeSubpath();
            p.drawPath(tri);
            break;
        }
        case ArtPicture::Pause:
            p.drawRect(QRectF(c.x() - r * 0.42, c.y() - r * 0.45, r * 0.3, r * 0.9));
            p.drawRect(QRectF(c.x() + r * 0.12, c.y() - r * 0.45, r * 0.3, r * 0.9));
            break;
        case ArtPicture::Stop:
            p.drawRect(QRectF(c.x() - r * 0.4, c.y() - r * 0.4, r * 0.8, r * 0.8));
            break;
        case ArtPicture::Grab: {
            // A camera.
            p.drawRoundedRect(QRectF(c.x() - r * 0.62, c.y() - r * 0.3, r * 1.24, r * 0.8), r * 0.12, r * 0.12);
            p.drawRect(QRectF(c.x() - r * 0.22, c.y() - r * 0.48, r * 0.44, r * 0.2));
            p.setBrush(QColor(40, 60, 100));
            p.drawEllipse(QPointF(c.x(), c.y() + r * 0.1), r * 0.27, r * 0.27);
            break;
        }
    }
}

// Draws one button picture in one state: first the body, then the glyph in a smaller box inside
// it. A new ArtPicture needs a case here and in Glyph, since neither switch has a default.
QImage DrawPicture(ArtPicture which, QSize size, State s) {
    QImage img = Blank(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QRectF box(0, 0, size.width(), size.height());
    switch (which) {
        case ArtPicture::About:
        case ArtPicture::Help:
        case ArtPicture::Home:
        case ArtPicture::Psp: {
            double d = std::min<double>(size.width(), size.height());
            // The disc is the largest centred square's circle, so it stays round in an oblong
            // button. A size of 40 x 30 gives d = 30, a square starting at x = 5 and a glyph box
            // 18 wide.
            QRectF sq((size.width() - d) / 2.0, (size.height() - d) / 2.0, d, d);
            QColor base = which == ArtPicture::Psp ? QColor(36, 108, 200) : QColor(70, 92, 130);
            GlossyDisc(p, sq, base, s);
            QRectF inner = sq.adjusted(d * 0.2, d * 0.2, -d * 0.2, -d * 0.2);
            if (s == State::Pressed) inner.translate(0.5, 1.0);
            Glyph(p, which, inner, QColor(255, 255, 255));
            break;
        }
        case ArtPicture::Play:
        case ArtPicture::Pause:
        case ArtPicture::Stop:
        case ArtPicture::Grab: {
            GlossyTile(p, box, QColor(58, 78, 112), s);
            // The bottom margin is slightly larger than the top one, because the tile itself
            // leaves more room below.
            QRectF inner = box.adjusted(box.width() * 0.22, box.height() * 0.2, -box.width() * 0.22,
                                        -box.height() * 0.22);
            if (s == State::Pressed) inner.translate(0, 1);
            Glyph(p, which, inner, QColor(255, 255, 255));
            break;
        }
        case ArtPicture::Start: {
            // The disc gets at most the upper 80 percent of the height and the caption the rest.
            // At 100 x 100, d is 80, the disc starts at x = 10 and the caption has the 20 pixels
            // from y = 80 down.
            double d = std::min<double>(size.width(), size.height() * 0.8);
            QRectF sq((size.width() - d) / 2.0, 0, d, d);
            GlossyDisc(p, sq, QColor(236, 120, 20), s);
            QRectF inner = sq.adjusted(d * 0.22, d * 0.22, -d * 0.22, -d * 0.22);
            if (s == State::Pressed) inner.translate(0.5, 1.0);
            // The extra 3 percent to the right balances the triangle in the disc.
            Glyph(p, which, inner.translated(d * 0.03, 0), QColor(255, 255, 255));
            QFont f(QStringLiteral("DejaVu Sans"));
            f.setBold(true);
            // Never below 9 pixels, to keep the caption readable: a height of 100 gives 14, while
            // 60 would give 8 and is raised to 9.
            f.setPixelSize(std::max(9, int(size.height() * 0.14)));
            p.setFont(f);
            QRectF label(0, d, size.width(), size.height() - d);
            p.setPen(QColor(255, 255, 255, 200));
            // The light copy, one pixel lower, must come before the dark text, which then covers
            // it except for a bright lower edge.
            p.drawText(label.translated(0, 1), Qt::AlignCenter, QStringLiteral("Start now"));
            p.setPen(Shade(QColor(150, 60, 0), s));
            p.drawText(label, Qt::AlignCenter, QStringLiteral("Start now"));
            break;
        }
    }
    return img;
}

QImage DrawIconImage(ArtIcon which, int size) {
    QImage img = Blank(QSize(size, size));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = size / 16.0;
    // From here on coordinates and pen widths are in sixteenths of the icon: at size 24 one unit
    // is 1.5 pixels.
    p.scale(s, s);
    // Leaves its own gradient and outline set in the painter, so each case chooses its pen and
    // brush again after calling it.
    auto disc = [&](QColor c) {
        QRadialGradient g(QPointF(8, 6), 9);
        g.setColorAt(0, c.lighter(140));
        g.setColorAt(1, c.darker(115));
        p.setBrush(g);
        p.setPen(QPen(c.darker(160), 0.8));
        p.drawEllipse(QRectF(1, 1, 14, 14));
    };
    QPen white(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap);
    switch (which) {
        case ArtIcon::Add:
            disc(QColor(56, 160, 64));
            p.setPen(white);
            p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
            p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
            break;
        case ArtIcon::Delete:
            disc(QColor(204, 52, 44));
            p.setPen(white);
            p.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
            p.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
            break;
        case ArtIcon::MoveUp:
        case ArtIcon::MoveDown: {
            disc(QColor(48, 108, 196));
            QPainterPath a;
            a.moveTo(8, 3.6);
            a.lineTo(12.2, 8.2);
            a.lineTo(9.6, 8.2);
            a.lineTo(9.6, 12.2);
            a.lineTo(6.4, 12.2);
            a.lineTo(6.4, 8.2);
            a.lineTo(3.8, 8.2);
            a.closeSubpath();
            // Mirrors the path with y becoming 16 - y, so the tip moves from 3.6 to 12.4. Only the
            // arrow is turned, not the painter, and the disc keeps its light from above.
            if (which == ArtIcon::MoveDown) {
                QTransform t;
                t.translate(0, 16);
                t.scale(1, -1);
                a = t.map(a);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPath(a);
            break;
        }
        case ArtIcon::EditMovie: {
            // A film strip with scissors.
            p.setPen(QPen(QColor(40, 40, 48), 0.8));
            p.setBrush(QColor(60, 64, 76));
            p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            // The holes start at 2.4, 5.6, 8.8 and 12.0; the last ends at 13.6, inside the strip's
            // right edge at 14.5.
            for (int i = 0; i < 4; ++i) {
                p.drawRect(QRectF(2.4 + i * 3.2, 3.3, 1.6, 1.3));
                p.drawRect(QRectF(2.4 + i * 3.2, 11.4, 1.6, 1.3));
            }
            p.setBrush(QColor(120, 170, 230));
            p.drawRect(QRectF(2.5, 5.4, 11, 5.2));
            p.setPen(QPen(QColor(230, 70, 40), 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 1), QPointF(8, 15));
            break;
        }
        case ArtIcon::Folder: {
            p.setPen(QPen(QColor(150, 110, 20), 0.8));
            p.setBrush(QColor(230, 180, 60));
            QPainterPath back;
            back.moveTo(1.5, 3);
            back.lineTo(6, 3);
            back.lineTo(7.5, 4.5);
            back.lineTo(14.5, 4.5);
            back.lineTo(14.5, 13.5);
            back.lineTo(1.5, 13.5);
            back.closeSubpath();
            p.drawPath(back);
            QLinearGradient g(QPointF(0, 6), QPointF(0, 14));
            g.setColorAt(0, QColor(255, 218, 110));
            g.setColorAt(1, QColor(236, 186, 64));
            p.setBrush(g);
            // The front leaf leans to the right and overlaps the back one, which is why it is
            // drawn second.
            QPainterPath front;
            front.moveTo(3, 6.5);
            front.lineTo(15.5, 6.5);
            front.lineTo(14.5, 13.5);
            front.lineTo(1.5, 13.5);
            front.closeSubpath();
            p.drawPath(front);
            break;
        }
    }
    return img;
}

// The names are those of the freedesktop icon naming scheme, so a theme can supply them. A new
// ArtIcon needs a case here and in DrawIconImage.
const char* ThemeName(ArtIcon which) {
    switch (which) {
        case ArtIcon::Add:
            return "list-add";
        case ArtIcon::Delete:
            return "list-remove";
        case ArtIcon::MoveUp:
            return "go-up";
        case ArtIcon::MoveDown:
            return "go-down";
        case ArtIcon::EditMovie:
            return "edit-cut";
        case ArtIcon::Folder:
            return "folder-open";
    }
    return "";
}

}  // namespace

QIcon DrawnIcon(ArtIcon which) {
    QIcon icon;
    // Each size is drawn afresh instead of scaled from one image, which keeps thin lines sharp.
    for (int size : {16, 24, 32}) icon.addPixmap(QPixmap::fromImage(DrawIconImage(which, size)));
    return icon;
}

// The drawn icon is the fallback argument and is therefore made on every call, even when the theme
// has the name.
QIcon ArtworkIcon(ArtIcon which) { return QIcon::fromTheme(QString::fromLatin1(ThemeName(which)), DrawnIcon(which)); }

StatePictures ArtworkPictures(ArtPicture which, QSize size) {
    StatePictures pics;
    pics.hover = DrawPicture(which, size, State::Hover);
    pics.normal = DrawPicture(which, size, State::Normal);
    pics.pressed = DrawPicture(which, size, State::Pressed);
    // The images are already transparent through their alpha channel, and no drawing step uses the
    // key; it only travels along with the pictures.
    bool blueKey = which == ArtPicture::About || which == ArtPicture::Help || which == ArtPicture::Home;
    pics.key = blueKey ? QColor(0, 0, 255) : QColor(255, 0, 255);
    return pics;
}

QImage ApplicationIconImage(int size) {
    QImage img = Blank(QSize(size, size));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = size / 64.0;
    // The grid is 64 units wide with everything centred on 32: the screen runs from 17 to 47, and
    // the two round controls lie 22.5 to either side.
    p.scale(s, s);
    QLinearGradient g(QPointF(0, 14), QPointF(0, 50));
    g.setColorAt(0, QColor(70, 76, 90));
    g.setColorAt(1, QColor(20, 22, 28));
    p.setPen(QPen(QColor(10, 10, 14), 1.2));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 16, 60, 32), 15, 15);
    QLinearGradient sg(QPointF(0, 20), QPointF(0, 44));
    sg.setColorAt(0, QColor(70, 140, 235));
    sg.setColorAt(1, QColor(20, 60, 150));
    p.setBrush(sg);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(17, 20, 30, 24));
    QPainterPath tri;
    tri.moveTo(28, 25);
    tri.lineTo(38, 32);
    tri.lineTo(28, 39);
    tri.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(tri);
    p.setBrush(QColor(200, 205, 215));
    p.drawEllipse(QPointF(9.5, 32), 3.2, 3.2);
    p.drawEllipse(QPointF(54.5, 32), 3.2, 3.2);
    return img;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(size)));
    return icon;
}
