// The capacity chart: units, geometry, and what it paints.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "qt_app.h"
#include "transfer/capacity_chart.h"

namespace {

constexpr uint64_t kGiB = 1073741824ull, kMiB = 1048576ull, kKiB = 1024ull;

TEST(CapacityChart, TextUnits) {
    struct Case {
        uint64_t total, free;
        const char *capacity, *used, *freeText;
    };
    const Case cases[] = {
        // exactly 1 GiB is not more than the gigabyte limit
        {kGiB, 256 * kMiB, "Capacity: 1024.00 MB", "Used: 768.00 MB", "Free: 256.00 MB"},
        {4 * kGiB, 500 * kKiB, "Capacity: 4.00 GB", "Used: 4.00 GB", "Free: 500.00 KB"},
        {kMiB, kMiB, "Capacity: 1024.00 KB", "Used: 0.00 KB", "Free: 1024.00 KB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCapacityChart::CapacityText(c.total).toStdString(), c.capacity);
        EXPECT_EQ(CCapacityChart::UsedText(c.total - c.free).toStdString(), c.used);
        EXPECT_EQ(CCapacityChart::FreeText(c.free).toStdString(), c.freeText);
    }
}

TEST(CapacityChart, Geometry) {
    const CCapacityChart::PieGeometry g = CCapacityChart::Geometry(QSize(172, 65));
    EXPECT_EQ(g.rcArea, QRect(QPoint(1, 1), QPoint(170, 63)));  // (1,1) to (171,64), right/bottom excluded
    EXPECT_EQ(g.ptCentre, QPoint(43, 32));
    EXPECT_EQ(g.nRadius, 31);
    // Three quarters counter-clockwise from three o'clock end straight below
    // the centre; the turn constant lies just below 2 pi and the ends are cut
    // towards the centre, so the quarter points fall one pixel short and the
    // whole turn ends on the starting ray one pixel inside.
    EXPECT_EQ(CCapacityChart::SlicePoint(g, 0.0), QPoint(74, 32));
    EXPECT_EQ(CCapacityChart::SlicePoint(g, 0.25), QPoint(43, 2));
    EXPECT_EQ(CCapacityChart::SlicePoint(g, 0.75), QPoint(43, 62));
    EXPECT_EQ(CCapacityChart::SlicePoint(g, 1.0), QPoint(73, 32));
}

class ChartPaint : public ::testing::Test {
  protected:
    void SetUp() override { EnsureApp(); }
    QImage Paint(const std::string& path, uint64_t total, uint64_t free) {
        CCapacityChart chart;
        chart.resize(172, 65);
        chart.SetSpaceQuery([=](const std::string&) { return platform::VolumeSpace{total, free, free}; });
        chart.SetChartPath(path);
        QImage image(chart.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    static QRgb At(const QImage& im, int x, int y) { return im.pixel(x, y) & 0xFFFFFF; }
    // Points inside the circle: lower right (angle 315) and left (angle 180).
    const QPoint lowerRight{43 + 12, 32 + 12}, left{43 - 15, 32};
};

TEST_F(ChartPaint, SlicesBackgroundAndLegend) {
    const QImage im = Paint("/psp", kGiB, 256 * kMiB);
    EXPECT_EQ(At(im, lowerRight.x(), lowerRight.y()), CCapacityChart::kFreeColour & 0xFFFFFF);
    EXPECT_EQ(At(im, left.x(), left.y()), CCapacityChart::kUsedColour & 0xFFFFFF);
    EXPECT_EQ(At(im, 2, 2), CCapacityChart::kBackground & 0xFFFFFF);
    EXPECT_EQ(qAlpha(im.pixel(0, 0)), 0) << "the one-pixel edge is not filled";
    // Legend squares left of the Used and Free lines: x = 5 + 162/2 = 86.
    EXPECT_EQ(At(im, 86 + 4, 24 + 6), CCapacityChart::kUsedColour & 0xFFFFFF);
    EXPECT_EQ(At(im, 86 + 4, 43 + 6), CCapacityChart::kFreeColour & 0xFFFFFF);
}

TEST_F(ChartPaint, ZeroShareIsNotDrawnAndTheOtherIsAWholeDisc) {
    struct Case {
        const char* name;
        uint64_t total, free;
        QRgb disc;
    };
    const Case cases[] = {
        {"empty volume", kGiB, kGiB, CCapacityChart::kFreeColour},
        {"full volume", kGiB, 0, CCapacityChart::kUsedColour},
        {"a sliver free", kGiB, 1000, CCapacityChart::kUsedColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage im = Paint("/psp", c.total, c.free);
        EXPECT_EQ(At(im, lowerRight.x(), lowerRight.y()), c.disc & 0xFFFFFF);
        EXPECT_EQ(At(im, left.x(), left.y()), c.disc & 0xFFFFFF);
        EXPECT_EQ(At(im, 43, 32 - 20), c.disc & 0xFFFFFF);
    }
}

TEST_F(ChartPaint, NothingWithoutPathOnlyBackgroundWithoutVolume) {
    const QImage none = Paint("", kGiB, kGiB);
    EXPECT_EQ(qAlpha(none.pixel(43, 32)), 0);
    EXPECT_EQ(qAlpha(none.pixel(100, 30)), 0);
    const QImage unreadable = Paint("/gone", 0, 0);
    for (QPoint p : {QPoint(43, 32), QPoint(90, 30), QPoint(100, 10)})
        EXPECT_EQ(At(unreadable, p.x(), p.y()), CCapacityChart::kBackground & 0xFFFFFF);
}

TEST_F(ChartPaint, PathQueriesTheRealVolume) {
    CCapacityChart chart;
    chart.SetChartPath("/");
    EXPECT_GT(chart.Total(), 0u);
    EXPECT_EQ(chart.Used() + chart.Free(), chart.Total());
    chart.SetChartPath("/nonexistent/psp");
    EXPECT_EQ(chart.Total(), 0u);
    EXPECT_EQ(chart.Free(), 0u);
}

}  // namespace
