#include "transfer/capacity_chart.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "transfer/psp_copier.h"

namespace {

// One turn, as the chart has always measured it.
constexpr double kTurn = 6.283184;

// Angle of a point as seen from the centre, degrees counter-clockwise from
// three o'clock on the screen.
double ScreenAngle(QPoint centre, QPoint p) {
    double deg = std::atan2(static_cast<double>(centre.y() - p.y()), static_cast<double>(p.x() - centre.x())) *
                 180.0 / M_PI;
    return deg < 0 ? deg + 360.0 : deg;
}

}  // namespace

CCapacityChart::CCapacityChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_query = [](const std::string& path) { return platform::QueryVolumeSpace(path); };
}

void CCapacityChart::SetChartPath(const std::string& path) {
    const std::string oldPath = m_strPath;
    const uint64_t oldTotal = m_ullTotal, oldFree = m_ullFree;
    m_strPath = path;
    QuerySpace();
    // The dialog calls this on each of its repaints; only a change repaints
    // the chart, so the two never keep each other painting.
    if (oldPath != m_strPath || oldTotal != m_ullTotal || oldFree != m_ullFree) update();
}

void CCapacityChart::QuerySpace() {
    m_ullUsed = m_ullTotal = m_ullFree = 0;
    if (m_strPath.empty()) return;
    const platform::VolumeSpace space = m_query ? m_query(m_strPath) : platform::VolumeSpace{};
    m_ullTotal = space.ullTotal;
    m_ullFree = std::min(space.ullFree, space.ullTotal);
    m_ullUsed = m_ullTotal - m_ullFree;
}

CCapacityChart::PieGeometry CCapacityChart::Geometry(const QSize& client) {
    PieGeometry g;
    // Windows-style rectangle: right and bottom are one past the last pixel.
    const int left = 1, top = 1, right = client.width() - 1, bottom = client.height() - 1;
    g.rcArea = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    const int w = right - left, h = bottom - top;
    g.ptCentre = QPoint(left + w / 4, top + h / 2);
    g.nRadius = std::min(h, w / 2) / 2;
    return g;
}

QPoint CCapacityChart::SlicePoint(const PieGeometry& g, double share) {
    const double angle = share * kTurn;
    return QPoint(g.ptCentre.x() + static_cast<int>(std::trunc(std::cos(angle) * g.nRadius)),
                  g.ptCentre.y() - static_cast<int>(std::trunc(std::sin(angle) * g.nRadius)));
}

QString CCapacityChart::CapacityText(uint64_t bytes) {
    return QString::fromStdString("Capacity: " + FormatByteSize(bytes));
}
QString CCapacityChart::UsedText(uint64_t bytes) { return QString::fromStdString("Used: " + FormatByteSize(bytes)); }
QString CCapacityChart::FreeText(uint64_t bytes) { return QString::fromStdString("Free: " + FormatByteSize(bytes)); }

void CCapacityChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawPie(painter);
    DrawTexts(painter);
}

void CCapacityChart::DrawPie(QPainter& painter) {
    if (m_strPath.empty()) return;
    const PieGeometry g = Geometry(size());
    painter.fillRect(g.rcArea, QColor(kBackground));
    if (m_ullTotal == 0) return;

    const QRect square(g.ptCentre.x() - g.nRadius, g.ptCentre.y() - g.nRadius, 2 * g.nRadius, 2 * g.nRadius);
    const struct {
        double share;
        QRgb colour;
    } slices[] = {
        {static_cast<double>(m_ullUsed) / static_cast<double>(m_ullTotal), kUsedColour},
        {static_cast<double>(m_ullFree) / static_cast<double>(m_ullTotal), kFreeColour},
    };
    QPoint start(g.ptCentre.x() + g.nRadius, g.ptCentre.y());
    double sum = 0;
    for (const auto& slice : slices) {
        sum += slice.share;
        const QPoint end = SlicePoint(g, sum);
        painter.setPen(QPen(QColor(slice.colour), 1));
        painter.setBrush(QColor(slice.colour));
        const double from = ScreenAngle(g.ptCentre, start);
        double span = ScreenAngle(g.ptCentre, end) - from;
        if (span < 0) span += 360.0;
        const int span16 = static_cast<int>(std::lround(span * 16));
        if (slice.share > 0) {
            if (span16 == 0 || span16 >= 360 * 16) {
                // Start and end on one ray: the whole disc when the slice is
                // (nearly) everything, nothing when it is a sliver.
                if (slice.share > 0.5) painter.drawEllipse(square);
            } else {
                painter.drawPie(square, static_cast<int>(std::lround(from * 16)), span16);
            }
        }
        start = end;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
}

void CCapacityChart::DrawTexts(QPainter& painter) {
    if (m_strPath.empty() || m_ullTotal == 0) return;
    const int left = 5, right = width() - 5;
    const int x = left + (right - left) / 2;
    const int t = 0;
    QFont font("Tahoma");
    font.setPixelSize(12);  // a 14-pixel character cell
    font.setStyleHint(QFont::SansSerif);
    // Where Tahoma is missing the stand-in may be wider: narrow it so the
    // longest line fits beside the pie.
    const QString lines[] = {CapacityText(m_ullTotal), UsedText(m_ullUsed), FreeText(m_ullFree)};
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, QFontMetrics(font).horizontalAdvance(line));
    const int room = width() - (x + 10);
    if (widest > room && room > 0) font.setStretch(std::max(50, 100 * room / widest));
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
    painter.drawText(QRect(x, t + 5, width(), 16), flags, lines[0]);
    painter.drawText(QRect(x + 10, t + 24, width(), 16), flags, lines[1]);
    painter.drawText(QRect(x + 10, t + 43, width(), 16), flags, lines[2]);
    painter.fillRect(QRect(x, t + 24, 8, 13), QColor(kUsedColour));
    painter.fillRect(QRect(x, t + 43, 8, 13), QColor(kFreeColour));
}
