/*
 * Drives a CRangeSlider, a slider with a left and a right value, through its setters, synthetic
 * mouse and key events, Tab focus and the accessibility interface, then checks values, signals and
 * painted pixels. The mouse tests take their press point from the hit rectangles the slider
 * reports, so they follow its own geometry. Two signals are watched throughout: rangeChanging
 * while values are being altered, and rangeChanged when a drag, click, key press or accessible set
 * is complete. Their first argument tells what moved: 0 for the left end, 1 for the right, 2 for
 * the band between them.
 */
#include "ui/range_slider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>


namespace {

// A 200 x 20 slider: 15-pixel thumbs and a 170-pixel track, so with the
// limits 0 .. 170 one pixel is worth exactly 1.
class RangeSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        slider.resize(200, 20);
        slider.show();
        slider.SetMinMax(0, 170);
        // The limits have to be set first, because SetRange clamps to whatever limits are in
        // force.
        slider.SetRange(20, 80);
        // repaint() paints at once instead of queuing an update, so a test starts with a slider
        // already drawn at this size and range.
        slider.repaint();
    }

    // Builds the event by hand and delivers it synchronously, so a test can check the slider on
    // the very next line. The y is fixed at 10, the middle of the 20-pixel height. As in Qt's own
    // events, a move names no button of its own, and `buttons` is the state after the event: left
    // held for press and move, none for release. An x outside the widget still arrives, as it
    // would while the mouse is grabbed in a drag.
    void Send(QEvent::Type type, int x, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(x, 10), slider.mapToGlobal(QPointF(x, 10)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&slider, &e);
    }
    void Press(int x) { Send(QEvent::MouseButtonPress, x, Qt::LeftButton); }
    void Move(int x) { Send(QEvent::MouseMove, x, Qt::LeftButton); }
    void Release(int x) {
        Send(QEvent::MouseButtonRelease, x, Qt::NoButton);
        slider.repaint();
    }
    // Goes straight to the slider, so it works without keyboard focus or an active window.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&slider, &e);
    }
    // Reduces the recorded emissions to their first argument, oldest first, so one comparison
    // checks number, kind and order.
    static std::vector<int> Codes(const QSignalSpy& spy) {
        std::vector<int> codes;
        for (const auto& args : spy) codes.push_back(args.at(0).toInt());
        return codes;
    }
    // The centre of a thumb's hit rectangle.
    static int Centre(const CRangeSlider::Rect& r) { return (r.left + r.right) / 2; }

    // googletest builds a new fixture for each test, so limits, steps and focused thumb never
    // carry over.
    CRangeSlider slider;
};

TEST_F(RangeSliderTest, GeometryFollowsHeightAndValues) {
    EXPECT_EQ(slider.ThumbWidth(), 15);
    EXPECT_EQ(slider.TrackWidth(), 170);
    // Left thumb sits just left of its value point (15 + 20), the right one
    // just right of its point (15 + 80); hit areas lose 1 px left/top and 2
    // px right/bottom.
    const auto l = slider.LeftThumbRect();
    const auto r = slider.RightThumbRect();
    // The left thumb covers x 20 to 35, ending at its value point, and loses 1 and 2 pixels to
    // become 21 to 33. The right one covers 95 to 110, giving 96 to 108. Centre() then yields 27
    // and 102.
    EXPECT_EQ((std::array{l.left, l.top, l.right, l.bottom}), (std::array{21, 1, 33, 18}));
    EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}), (std::array{96, 1, 108, 18}));

    slider.resize(100, 40);
    slider.repaint();
    // The thumb is three quarters of the height, 40 * 3 / 4 = 30, and the track is what two thumbs
    // leave of the width: 100 - 2 * 30 = 40.
    EXPECT_EQ(slider.ThumbWidth(), 30);
    EXPECT_EQ(slider.TrackWidth(), 40);
}

TEST_F(RangeSliderTest, SetMinMaxOrdersTheLimits) {
    slider.SetMinMax(10, 0);
    EXPECT_EQ(slider.GetMin(), 0);
    EXPECT_EQ(slider.GetMax(), 10);
}

TEST_F(RangeSliderTest, SettersClampAndReportEachMovedEnd) {
    struct Case {
        double left, right;
        double want_left, want_right;
        // Expected rangeChanging codes in order of emission. They report ends that had to be
        // clamped, not ends that merely differ from before: going from 10..20 to 20..30 changes
        // both values and sends nothing.
        std::vector<int> codes;
    };
    const Case cases[] = {
        {-5, 50, 0, 50, {0}},
        {20, 150, 20, 100, {1}},
        {20, 30, 20, 30, {}},
        {-5, -3, 0, 0, {0, 1}},      // both below: right follows the clamped left
        {150, 200, 100, 100, {1, 0}},  // both above: left follows the clamped right
        {-5, 150, 0, 100, {0, 1}},
    };
    slider.SetMinMax(0, 100);
    for (const Case& c : cases) {
        // Puts every case on the same in-limits start; the spy is created afterwards, so it
        // records only the call under test.
        slider.SetRange(10, 20);
        QSignalSpy spy(&slider, &CRangeSlider::rangeChanging);
        slider.SetRange(c.left, c.right);
        EXPECT_EQ(slider.GetLeft(), c.want_left) << c.left << "," << c.right;
        EXPECT_EQ(slider.GetRight(), c.want_right) << c.left << "," << c.right;
        EXPECT_EQ(Codes(spy), c.codes) << c.left << "," << c.right;
    }

    // New limits clamp the range too.
    slider.SetRange(20, 80);
    QSignalSpy spy(&slider, &CRangeSlider::rangeChanging);
    slider.SetMinMax(0, 50);
    EXPECT_EQ(slider.GetRight(), 50);
    // The right end is cut from 80 to 50 and reported; the left end at 20 still fits and stays
    // silent.
    EXPECT_EQ(Codes(spy), std::vector<int>{1});
}

// Traces one drag from x = 27, where a pixel is worth 1. Ten pixels right turn 20 into 30; 150
// right would give 170 but stop at the right value, 80; 100 left would give -80 but stop at the
// minimum, 0. Each of the three moves sends rangeChanging, while rangeChanged waits for the
// release.
TEST_F(RangeSliderTest, DraggingTheLeftThumbStopsAtTheRightOne) {
    QSignalSpy changing(&slider, &CRangeSlider::rangeChanging);
    QSignalSpy changed(&slider, &CRangeSlider::rangeChanged);
    const int x = Centre(slider.LeftThumbRect());
    Press(x);
    EXPECT_TRUE(slider.IsDragging());
    Move(x + 10);
    EXPECT_DOUBLE_EQ(slider.GetLeft(), 30);
    EXPECT_TRUE(changed.isEmpty());
    Move(x + 150);
    EXPECT_DOUBLE_EQ(slider.GetLeft(), 80);
    Move(x - 100);
    EXPECT_DOUBLE_EQ(slider.GetLeft(), 0);
    Release(x - 100);
    EXPECT_FALSE(slider.IsDragging());
    EXPECT_EQ(Codes(changing), (std::vector<int>{0, 0, 0}));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 0);
}

// With limits 0 to 95.6 on 170 pixels a pixel is worth about 0.56, so the maximum falls on no
// whole step. Dragging far past the end must still give exactly 95.6, not a rounded neighbour.
TEST_F(RangeSliderTest, DraggingTheRightThumbReachesAFractionalMax) {
    slider.SetMinMax(0, 95.6);
    slider.SetRange(0, 50);
    // The range has just changed, so the slider is redrawn before its thumb rectangle is read for
    // the press point.
    slider.repaint();
    QSignalSpy changing(&slider, &CRangeSlider::rangeChanging);
    QSignalSpy changed(&slider, &CRangeSlider::rangeChanged);
    const int x = Centre(slider.RightThumbRect());
    Press(x);
    Move(x - 200);
    EXPECT_DOUBLE_EQ(slider.GetRight(), 0);  // stops at the left end
    Move(x + 300);
    EXPECT_DOUBLE_EQ(slider.GetRight(), 95.6);
    Release(x + 300);
    EXPECT_EQ(Codes(changing), (std::vector<int>{1, 1}));
    EXPECT_EQ(Codes(changed), (std::vector<int>{1}));
}

TEST_F(RangeSliderTest, DraggingTheBandKeepsItsWidthAgainstEitherLimit) {
    QSignalSpy changing(&slider, &CRangeSlider::rangeChanging);
    QSignalSpy changed(&slider, &CRangeSlider::rangeChanged);
    // Midway between the two hit rectangles, (33 + 96) / 2 = 64, which is on the band and clear of
    // both thumbs.
    const int x = (slider.LeftThumbRect().right + slider.RightThumbRect().left) / 2;
    Press(x);
    Move(x + 20);
    // Compared with a tolerance because both ends are moved in floating point; the width has to
    // stay 80 - 20 = 60.
    EXPECT_NEAR(slider.GetRight() - slider.GetLeft(), 60, 1e-9);
    Move(x + 500);
    EXPECT_DOUBLE_EQ(slider.GetRight(), 170);
    // When the band hits a limit, the far end is placed from the near one: 170 - 60 = 110 here,
    // and 0 + 60 = 60 on the way back.
    EXPECT_DOUBLE_EQ(slider.GetLeft(), 110);
    Move(x - 500);
    EXPECT_DOUBLE_EQ(slider.GetLeft(), 0);
    EXPECT_DOUBLE_EQ(slider.GetRight(), 60);
    Release(x - 500);
    EXPECT_EQ(Codes(changing), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(Codes(changed), (std::vector<int>{2}));
}

TEST_F(RangeSliderTest, ClickWithoutMovingSendsOnlyRangeChanged) {
    QSignalSpy changing(&slider, &CRangeSlider::rangeChanging);
    QSignalSpy changed(&slider, &CRangeSlider::rangeChanged);
    const int x = Centre(slider.RightThumbRect());
    Press(x);
    Release(x);
    EXPECT_TRUE(changing.isEmpty());
    EXPECT_EQ(changed.size(), 1);
    // A widget has focus only while its window is active, which the platform may not grant here,
    // so focus is demanded only in an active window.
    EXPECT_TRUE(slider.hasFocus() || !slider.isActiveWindow());
    EXPECT_EQ(slider.GetLeft(), 20);
    EXPECT_EQ(slider.GetRight(), 80);
}

TEST_F(RangeSliderTest, ClickOutsideThumbsAndBandStartsNoDrag) {
    QSignalSpy changed(&slider, &CRangeSlider::rangeChanged);
    Press(195);  // beyond the right thumb
    EXPECT_FALSE(slider.IsDragging());
    Release(195);
    EXPECT_TRUE(changed.isEmpty());
}

// The keys move the focused thumb: one step (one pixel's worth unless set),
// a page (ten steps unless set), or as far as it goes; never past the other
// thumb or the ends. Each move is reported as a finished change.
TEST_F(RangeSliderTest, KeysMoveTheFocusedThumb) {
    constexpr int L = kRangeLeftChanged, R = kRangeRightChanged;
    struct Case {
        const char* what;
        int thumb;
        double left, right;
        int key;
        Qt::KeyboardModifiers mods;
        double want_left, want_right;
        std::vector<int> codes;
        // Zero selects the defaults: a step of one pixel's worth, 170 / 170 = 1, and a page of ten
        // steps. The rows that leave these out rely on that.
        double step = 0, page = 0;
    };
    // A handled key is reported even when the thumb is already pinned and the value stays put, as
    // in the rows at 40..40 and at 0. Grid steps go to the next multiple of the step, so 20.3
    // becomes 21, not 21.3; with a step of 0.04, 20 becomes 20.04. Keys the slider leaves alone
    // send neither signal.
    const Case cases[] = {
        {"right moves the left thumb", L, 20, 80, Qt::Key_Right, Qt::NoModifier, 21, 80, {L}},
        {"left moves the left thumb", L, 20, 80, Qt::Key_Left, Qt::NoModifier, 19, 80, {L}},
        {"right moves the right thumb", R, 20, 80, Qt::Key_Right, Qt::NoModifier, 20, 81, {R}},
        {"left moves the right thumb", R, 20, 80, Qt::Key_Left, Qt::NoModifier, 20, 79, {R}},
        {"page up", L, 20, 80, Qt::Key_PageUp, Qt::NoModifier, 30, 80, {L}},
        {"page down", R, 20, 80, Qt::Key_PageDown, Qt::NoModifier, 20, 70, {R}},
        {"page up stops at the end", R, 20, 165, Qt::Key_PageUp, Qt::NoModifier, 20, 170, {R}},
        {"page down stops at the start", L, 4, 80, Qt::Key_PageDown, Qt::NoModifier, 0, 80, {L}},
        {"home: left thumb to the start", L, 20, 80, Qt::Key_Home, Qt::NoModifier, 0, 80, {L}},
        {"end: left thumb up to the right one", L, 20, 80, Qt::Key_End, Qt::NoModifier, 80, 80, {L}},
        {"home: right thumb down to the left one", R, 20, 80, Qt::Key_Home, Qt::NoModifier, 20, 20, {R}},
        {"end: right thumb to the end", R, 20, 80, Qt::Key_End, Qt::NoModifier, 20, 170, {R}},
        {"thumbs never cross", L, 40, 40, Qt::Key_Right, Qt::NoModifier, 40, 40, {L}},
        {"at the first pixel nothing moves", L, 0, 50, Qt::Key_Left, Qt::NoModifier, 0, 50, {L}},
        {"steps land on the step grid", L, 20.3, 80.6, Qt::Key_Right, Qt::NoModifier, 21, 80.6, {L}},
        {"shift moves as well", R, 20, 80, Qt::Key_Right, Qt::ShiftModifier, 20, 81, {R}},
        {"a frame step", L, 20, 80, Qt::Key_Right, Qt::NoModifier, 20.04, 80, {L}, 0.04, 1},
        {"a second's page", R, 20, 80, Qt::Key_PageDown, Qt::NoModifier, 20, 79, {R}, 0.04, 1},
        {"ctrl is left alone", L, 20, 80, Qt::Key_Right, Qt::ControlModifier, 20, 80, {}},
        {"other keys are left alone", L, 20, 80, Qt::Key_Up, Qt::NoModifier, 20, 80, {}},
    };
    for (const Case& c : cases) {
        // Set on every pass, so the 0.04 step of one row is put back to the default for the next.
        slider.SetSteps(c.step, c.page);
        slider.SetRange(c.left, c.right);
        slider.SetFocusedThumb(c.thumb);
        QSignalSpy changing(&slider, &CRangeSlider::rangeChanging);
        QSignalSpy changed(&slider, &CRangeSlider::rangeChanged);
        Key(c.key, c.mods);
        EXPECT_NEAR(slider.GetLeft(), c.want_left, 1e-9) << c.what;
        EXPECT_NEAR(slider.GetRight(), c.want_right, 1e-9) << c.what;
        EXPECT_EQ(Codes(changing), c.codes) << c.what;
        EXPECT_EQ(Codes(changed), c.codes) << c.what;
    }
}

// Tab reaches the left thumb, then the right one, then the next control;
// Shift+Tab goes back the same way. The focused thumb is the framed one.
TEST(RangeSliderFocus, TabWalksThroughBothThumbs) {
    // The buttons and the slider are created in the order Tab should visit them, since Qt's
    // default focus chain follows creation order.
    QWidget window;
    auto* before = new QPushButton("before", &window);
    auto* range = new CRangeSlider(&window);
    auto* after = new QPushButton("after", &window);
    before->setGeometry(0, 0, 80, 20);
    range->setGeometry(0, 30, 200, 20);
    after->setGeometry(0, 60, 80, 20);
    range->SetMinMax(0, 170);
    range->SetRange(20, 80);
    window.show();
    QApplication::setActiveWindow(&window);
    // Without an active window QApplication::focusWidget() is null and the key clicks below would
    // have no target, so the test stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::TabFocusReason);
    auto tab = [&](bool back) {
        QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
    };
    tab(false);
    EXPECT_EQ(QApplication::focusWidget(), range);
    EXPECT_EQ(range->FocusedThumb(), kRangeLeftChanged);
    // Taken before any value changes, so the later picture can differ only through the focused
    // thumb.
    const QImage leftFocused = range->grab().toImage();
    tab(false);
    EXPECT_EQ(QApplication::focusWidget(), range);
    EXPECT_EQ(range->FocusedThumb(), kRangeRightChanged);
    EXPECT_NE(range->grab().toImage(), leftFocused);  // the frame moved to the other thumb
    QTest::keyClick(range, Qt::Key_Right);
    EXPECT_EQ(range->GetRight(), 81);
    tab(false);
    EXPECT_EQ(QApplication::focusWidget(), after);
    tab(true);
    EXPECT_EQ(QApplication::focusWidget(), range);
    // Coming back from the control after it, focus enters at the right thumb, the mirror image of
    // entering from the left.
    EXPECT_EQ(range->FocusedThumb(), kRangeRightChanged);
    tab(true);
    EXPECT_EQ(range->FocusedThumb(), kRangeLeftChanged);
    tab(true);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

// Screen readers see one named slider whose value is the range, with two
// thumbs as children, each a slider of its own whose value can be read and set.
TEST_F(RangeSliderTest, AccessibleAsASliderWithBothValues) {
    // The formatter supplies the text for each value; the whole slider joins two of them with
    // "to".
    slider.SetValueText([](double v) { return QString::asprintf("%.0f s", v); });
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), "Part to convert");
    EXPECT_EQ(a->text(QAccessible::Value), "20 s to 80 s");
    ASSERT_NE(a->valueInterface(), nullptr);
    EXPECT_EQ(a->valueInterface()->minimumValue().toDouble(), 0);
    EXPECT_EQ(a->valueInterface()->maximumValue().toDouble(), 170);
    ASSERT_EQ(a->childCount(), 2);
    struct Child {
        const char* name;
        const char* value;
        // Each thumb's range ends at the other thumb: the start may go from 0 to 80, the end from
        // 20 to 170.
        double min, max;
    } const want[] = {{"Start of the part", "20 s", 0, 80}, {"End of the part", "80 s", 20, 170}};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* thumb = a->child(i);
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->role(), QAccessible::Slider);
        EXPECT_EQ(thumb->text(QAccessible::Name), want[i].name);
        EXPECT_EQ(thumb->text(QAccessible::Value), want[i].value);
        EXPECT_EQ(thumb->parent(), a);
        EXPECT_EQ(a->indexOfChild(thumb), i);
        ASSERT_NE(thumb->valueInterface(), nullptr);
        EXPECT_EQ(thumb->valueInterface()->minimumValue().toDouble(), want[i].min);
        EXPECT_EQ(thumb->valueInterface()->maximumValue().toDouble(), want[i].max);
    }
    // Set through the reader, as a key would move it.
    QSignalSpy changed(&slider, &CRangeSlider::rangeChanged);
    // Child 1 is the right thumb; 90 lies within its 20 to 170, so it is taken unchanged and
    // reported once as a finished change.
    a->child(1)->valueInterface()->setCurrentValue(90.0);
    EXPECT_EQ(slider.GetRight(), 90);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(a->text(QAccessible::Value), "20 s to 90 s");
    // The slider's own number is the focused thumb's.
    slider.SetFocusedThumb(kRangeRightChanged);
    EXPECT_EQ(a->valueInterface()->currentValue().toDouble(), 90);
    slider.SetFocusedThumb(kRangeLeftChanged);
    EXPECT_EQ(a->valueInterface()->currentValue().toDouble(), 20);
}

TEST_F(RangeSliderTest, PaintsThumbsBandAndArrows) {
    // The checks use image pixels, which match widget pixels at a device pixel ratio of 1. The
    // value points are at x 35 and 95, so 60 is on the band and 135 is on the track beyond the
    // right thumb, which ends at 110. The arrows are sampled at 27 and 102, the middles of the
    // thumbs.
    const QImage img = slider.grab().toImage();
    // Band between the value points is white, the thumbs carry black arrows
    // on their button face, the rest of the track is grey.
    EXPECT_EQ(img.pixelColor(60, 10), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(15 + 120, 10), QColor(128, 128, 128));
    EXPECT_EQ(img.pixelColor(20 + 7, 10), QColor(Qt::black));  // left arrow
    EXPECT_EQ(img.pixelColor(15 + 80 + 7, 10), QColor(Qt::black));  // right arrow
}

}  // namespace
