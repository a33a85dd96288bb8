/*
 * Checks an image button in two forms, one with an icon and a frame and one with a picture for
 * each state. The fixture puts one of each on a shown parent of known colour. The tests send
 * enter, leave and mouse events straight to a button, or call setDown, then read its state back
 * through its own queries; one test grabs the parent and compares pixels. The parent widget is a
 * fixture member, so a QApplication has to exist before a test is constructed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ui/artwork.h"
#include "ui/widgets/image_button.h"

namespace {

// A parent with a known background colour, so that transparent parts of a
// button can be checked.
struct ButtonFixture : ::testing::Test {
    QWidget parent;
    // Both buttons are children of parent, which deletes them, so the fixture frees nothing
    // itself.
    CImageButton* icon = nullptr;
    CImageButton* pics = nullptr;

    void SetUp() override {
        parent.resize(200, 100);
        parent.setAutoFillBackground(true);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, QColor(10, 200, 30));
        parent.setPalette(pal);

        icon = new CImageButton(&parent);
        icon->setGeometry(10, 10, 24, 23);
        icon->SetIconImage(DrawnIcon(ArtIcon::Delete));
        icon->SetTipText("Delete");
        icon->UseParentBackground();

        // Three pictures told apart by colour; the left half is key colour.
        auto picture = [](QColor c) {
            QImage img(40, 40, QImage::Format_RGB32);
            img.fill(c);
            // Columns 0 to 19 turn magenta and 20 to 39 keep c, so in the pixel test x = 5 falls
            // on key colour and x = 30 on the picture.
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 20; ++x) img.setPixel(x, y, qRgb(255, 0, 255));
            return img;
        };
        pics = new CImageButton(&parent);
        pics->setGeometry(60, 10, 40, 40);
        QColor magenta(255, 0, 255);
        // Blue, the second picture, is the one the pixel test expects from a button at rest.
        pics->SetStateBitmaps(picture(Qt::red), magenta, picture(Qt::blue), magenta, picture(Qt::yellow), magenta);
        pics->SetTipText("Start now");
        pics->UseParentBackground();
        pics->SetHoverCursor(QCursor(Qt::PointingHandCursor));
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    static void Enter(CImageButton* b) {
        // sendEvent delivers before it returns, so hover can be checked on the next line without
        // moving the real pointer.
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(b, &e);
    }
    static void Leave(CImageButton* b) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(b, &e);
    }
};

TEST_F(ButtonFixture, IconButtonFramesFollowHoverAndPress) {
    EXPECT_EQ(icon->CurrentFrame(), CImageButton::Frame::None);
    // Taken before any hover or press, as the base for the one-pixel shift: a rest of (4, 3) has
    // to become (5, 4).
    QPoint rest = icon->IconPosition();
    Enter(icon);
    EXPECT_TRUE(icon->IsHovered());
    EXPECT_EQ(icon->CurrentFrame(), CImageButton::Frame::Raised);
    icon->setDown(true);
    EXPECT_EQ(icon->CurrentFrame(), CImageButton::Frame::Sunken);
    EXPECT_EQ(icon->IconPosition(), rest + QPoint(1, 1));
    icon->setDown(false);
    Leave(icon);
    EXPECT_FALSE(icon->IsHovered());
    EXPECT_EQ(icon->CurrentFrame(), CImageButton::Frame::None);
    EXPECT_EQ(icon->CurrentSlot(), -1);
}

TEST_F(ButtonFixture, PictureButtonSlotsAndNoFrame) {
    struct Case {
        bool hovered, pressed;
        int slot;
    };
    const Case cases[] = {
        {false, false, CImageButton::kNormal},
        {true, false, CImageButton::kHover},
        {true, true, CImageButton::kPressed},  // pressed wins over hover
        {false, true, CImageButton::kPressed},
    };
    // The cases share one button, so each sets both hover and press; the last has to undo the
    // hover left by the one before.
    for (const Case& c : cases) {
        if (c.hovered)
            Enter(pics);
        else
            Leave(pics);
        pics->setDown(c.pressed);
        EXPECT_EQ(pics->CurrentSlot(), c.slot) << c.hovered << c.pressed;
        EXPECT_EQ(pics->CurrentFrame(), CImageButton::Frame::None);
        EXPECT_EQ(pics->PressedOffset(), QPoint(0, 0));
    }
    pics->setDown(false);
}

TEST_F(ButtonFixture, KeyColourShowsTheParent) {
    Leave(pics);
    // The grab uses the parent's coordinates, hence the button's origin (60, 10) in each sum; this
    // holds at a device pixel ratio of 1.
    QImage shot = parent.grab().toImage();
    // Left half (key colour) shows the parent, right half the normal picture.
    EXPECT_EQ(QColor(shot.pixel(60 + 5, 10 + 20)), QColor(10, 200, 30));
    EXPECT_EQ(QColor(shot.pixel(60 + 30, 10 + 20)), QColor(Qt::blue));
}

TEST_F(ButtonFixture, DoubleClickGivesTwoCommands) {
    QSignalSpy clicks(icon, &QAbstractButton::clicked);
    // What the system sends for a double click: press, release,
    // double-click, release.
    const QPointF at(5, 5);
    auto send = [&](QEvent::Type type) {
        QMouseEvent e(type, at, icon->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(icon, &e);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    // Qt delivers the second press as a double-click event, which has to count as a press for the
    // second release to click.
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_TRUE(icon->hasFocus());
}

TEST_F(ButtonFixture, TipTextIsTheAccessibleName) {
    EXPECT_EQ(pics->toolTip(), "Start now");
    EXPECT_EQ(pics->accessibleName(), "Start now");
    // With false the text becomes the accessible name alone, and the earlier tip has to be
    // cleared.
    pics->SetTipText("Pause", false);
    EXPECT_EQ(pics->toolTip(), "");
    EXPECT_EQ(pics->accessibleName(), "Pause");
    EXPECT_EQ(pics->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(icon->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ButtonFixture, DisablingCancelsHoverAndHandsFocusOn) {
    icon->setFocus();
    Enter(icon);
    ASSERT_TRUE(icon->IsHovered());
    // No leave event is sent here, so disabling itself has to end the hover.
    icon->setEnabled(false);
    EXPECT_FALSE(icon->IsHovered());
    EXPECT_FALSE(icon->hasFocus());
}

TEST_F(ButtonFixture, MovingToTheNextButtonLightsOnlyIt) {
    Enter(icon);
    Leave(icon);
    Enter(pics);
    EXPECT_FALSE(icon->IsHovered());
    EXPECT_TRUE(pics->IsHovered());
}

}  // namespace
