// tavelo-mkicon OUTDIR: draws the program's icon into OUTDIR/hicolor/ as PNG
// files of the theme sizes and as a scalable SVG. Both are made from one
// table of shapes, so the bitmaps and the SVG show the same picture.
#include <QFile>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cstdio>
#include <vector>

namespace {

// Draws one fixed icon in two forms from the same table of shapes: as bitmaps through QPainter and
// as SVG text. Both walk kShapes from first to last, so a later entry covers an earlier one, and
// both fill a shape with a vertical gradient from its top colour to its bottom one. main writes
// one bitmap per size, then the SVG, and stops at the first folder or file it cannot make. A new
// Kind needs a branch in Bounds, Paint and Svg alike, or the two forms stop matching.
enum class Kind { RoundRect, Ellipse, Polygon };

// The meaning of v hangs on kind, and the numbers are read by position, so an entry must hold as
// many as its kind uses: five for RoundRect, four for Ellipse, whole x/y pairs for Polygon.
struct Shape {
    Kind kind;
    // RoundRect: x, y, w, h, radius. Ellipse: cx, cy, rx, ry. Polygon: x/y pairs.
    std::vector<double> v;
    const char* top;     // fill colour at the top of the shape
    const char* bottom;  // at the bottom (same as top for a flat fill)
};

// A 256 x 256 picture: a blue tile with a PSP on it, playing a video.
const std::vector<Shape> kShapes = {
    {Kind::RoundRect, {16, 16, 224, 224, 46}, "#4a86e8", "#1b2c7e"},  // tile
    {Kind::RoundRect, {16, 16, 224, 112, 46}, "#ffffff22", "#ffffff00"},  // sheen
    {Kind::RoundRect, {18, 82, 220, 100, 50}, "#3a3f4a", "#0b0d11"},  // body
    {Kind::RoundRect, {64, 94, 128, 76, 5}, "#6cc4ff", "#1c5aa6"},    // screen
    {Kind::Polygon, {113, 111, 113, 153, 150, 132}, "#ffffff", "#e8eefc"},  // play
    {Kind::Ellipse, {41, 132, 13, 13}, "#5d6472", "#3a3f4a"},  // direction pad
    {Kind::Ellipse, {215, 120, 5.5, 5.5}, "#c9d2e0", "#9aa3b2"},  // buttons
    {Kind::Ellipse, {215, 144, 5.5, 5.5}, "#c9d2e0", "#9aa3b2"},
    {Kind::Ellipse, {203, 132, 5.5, 5.5}, "#c9d2e0", "#9aa3b2"},
    {Kind::Ellipse, {227, 132, 5.5, 5.5}, "#c9d2e0", "#9aa3b2"},
    {Kind::RoundRect, {64, 196, 128, 16, 8}, "#0b1440aa", "#0b144066"},  // progress track
    {Kind::RoundRect, {64, 196, 86, 16, 8}, "#ffb347", "#f07010"},       // progress so far
};

// "#rrggbb" or "#rrggbbaa" (the form SVG takes) into a colour.
QColor Colour(const char* text) {
    const QString s = QString::fromLatin1(text);
    // Only the first seven characters go to QColor, because Qt reads eight hex digits with the
    // alpha first while SVG puts it last. "#ffffff22" becomes white here, and its "22" then gives
    // an alpha of 34.
    QColor c(s.left(7));
    if (s.size() == 9) c.setAlpha(s.mid(7, 2).toInt(nullptr, 16));
    return c;
}

// The box sets where the gradient of Paint starts and ends, and for the first two kinds it is also
// the outline drawn. An ellipse turns from centre and radii into a corner and a size: 41, 132, 13,
// 13 gives a 26 x 26 box at (28, 119).
QRectF Bounds(const Shape& s) {
    switch (s.kind) {
        case Kind::RoundRect:
            return QRectF(s.v[0], s.v[1], s.v[2], s.v[3]);
        case Kind::Ellipse:
            return QRectF(s.v[0] - s.v[2], s.v[1] - s.v[3], 2 * s.v[2], 2 * s.v[3]);
        case Kind::Polygon: {
            QPolygonF p;
            for (size_t i = 0; i + 1 < s.v.size(); i += 2) p << QPointF(s.v[i], s.v[i + 1]);
            return p.boundingRect();
        }
    }
    return {};
}

QImage Paint(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before shapes with soft or
    // see-through edges are blended in.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes keep their 256-unit coordinates at each size; at 16 pixels the factor is 0.0625, so
    // the 220-wide body comes out 13.75 pixels wide.
    painter.scale(size / 256.0, size / 256.0);
    painter.setPen(Qt::NoPen);
    for (const Shape& s : kShapes) {
        const QRectF r = Bounds(s);
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, Colour(s.top));
        fill.setColorAt(1, Colour(s.bottom));
        painter.setBrush(fill);
        QPainterPath path;
        if (s.kind == Kind::RoundRect) {
            path.addRoundedRect(r, s.v[4], s.v[4]);
        } else if (s.kind == Kind::Ellipse) {
            path.addEllipse(r);
        } else {
            QPolygonF p;
            for (size_t i = 0; i + 1 < s.v.size(); i += 2) p << QPointF(s.v[i], s.v[i + 1]);
            path.addPolygon(p);
            path.closeSubpath();
        }
        painter.drawPath(path);
    }
    return image;
}

// SVG wants the opacity as an attribute of its own, so the alpha leaves through `opacity` and the
// returned name holds only "#rrggbb". An alpha of 34 gives 0.133.
QString SvgColour(const char* text, QString* opacity) {
    const QColor c = Colour(text);
    *opacity = QString::number(c.alphaF(), 'g', 3);
    return c.name(QColor::HexRgb);
}

QString Svg() {
    QString out;
    QTextStream svg(&out);
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        << "  <defs>\n";
    // The gradients are numbered by table position, and the second loop refers to them by the same
    // number. Their 0 to 1 coordinates span each shape's own box, which matches the top and bottom
    // that Paint takes from Bounds.
    for (size_t i = 0; i < kShapes.size(); ++i) {
        QString o1, o2;
        const QString c1 = SvgColour(kShapes[i].top, &o1);
        const QString c2 = SvgColour(kShapes[i].bottom, &o2);
        svg << "    <linearGradient id=\"g" << i << "\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
            << "<stop offset=\"0\" stop-color=\"" << c1 << "\" stop-opacity=\"" << o1 << "\"/>"
            << "<stop offset=\"1\" stop-color=\"" << c2 << "\" stop-opacity=\"" << o2 << "\"/>"
            << "</linearGradient>\n";
    }
    svg << "  </defs>\n";
    for (size_t i = 0; i < kShapes.size(); ++i) {
        const Shape& s = kShapes[i];
        const QString fill = QStringLiteral("fill=\"url(#g%1)\"").arg(i);
        if (s.kind == Kind::RoundRect) {
            svg << "  <rect x=\"" << s.v[0] << "\" y=\"" << s.v[1] << "\" width=\"" << s.v[2] << "\" height=\""
                << s.v[3] << "\" rx=\"" << s.v[4] << "\" " << fill << "/>\n";
        } else if (s.kind == Kind::Ellipse) {
            svg << "  <ellipse cx=\"" << s.v[0] << "\" cy=\"" << s.v[1] << "\" rx=\"" << s.v[2] << "\" ry=\""
                << s.v[3] << "\" " << fill << "/>\n";
        } else {
            svg << "  <polygon points=\"";
            // Pairs are parted by a blank, with none before the first: "113,111 113,153 150,132".
            for (size_t k = 0; k + 1 < s.v.size(); k += 2) svg << (k ? " " : "") << s.v[k] << "," << s.v[k + 1];
            svg << "\" " << fill << "/>\n";
        }
    }
    svg << "</svg>\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavelo-mkicon OUTDIR\n");
        return 2;
    }
    // Must be set before QGuiApplication is built, since that is when Qt picks its platform
    // plugin. With "offscreen" the program runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        // The folder is made first because save does not create it; mkpath also succeeds when the
        // folder is already there.
        if (!out.mkpath(folder) || !Paint(size).save(out.filePath(folder + "/tavelo-psp.png"))) {
            std::fprintf(stderr, "tavelo-mkicon: cannot write %s\n", qPrintable(out.filePath(folder)));
            return 1;
        }
    }
    QFile svg(out.filePath(QStringLiteral("hicolor/scalable/apps/tavelo-psp.svg")));
    if (!out.mkpath(QStringLiteral("hicolor/scalable/apps")) || !svg.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "tavelo-mkicon: cannot write the SVG\n");
        return 1;
    }
    svg.write(Svg().toUtf8());
    return 0;
}
