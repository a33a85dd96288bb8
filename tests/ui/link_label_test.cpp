// The link label, the Home and Help commands and the About box on real
// widgets (offscreen), with the fake address opener.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/link_file.h"
#include "app/settings.h"
#include "platform/open_address.h"
#include "platform/open_address_fake.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/link_actions.h"
#include "ui/widgets/link_label.h"

namespace {

void EnsureApplication() {
    if (QApplication::instance() != nullptr) return;
    // A platform chosen in the environment wins. The variable has to be set before the
    // QApplication is constructed, since that is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these have
    // to outlast this function.
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole test run
}

// Runs action; every message box that opens meanwhile is read and closed.
std::vector<QString> MessageBoxesDuring(const std::function<void()>& action) {
    std::vector<QString> texts;
    // A message box run with exec() blocks action in a nested event loop. The timer keeps firing
    // inside that loop and closes the box, without which action would not return. A box that opens
    // without running the event loop before action ends is not recorded.
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&texts] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // A closed box can remain among the top-level widgets until it is destroyed; the
            // visibility check keeps its text from being recorded again at the next tick.
            if (box != nullptr && box->isVisible()) {
                texts.push_back(box->text());
                box->done(QMessageBox::Ok);
            }
        }
    });
    closer.start();
    action();
    closer.stop();
    return texts;
}

void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
    const QPointF local(at);
    // The first button argument is the one that caused the event, the second those still held
    // down, so a release reports none held.
    QMouseEvent event(type, local, w->mapToGlobal(local), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void Click(QWidget* w) {
    // No move event comes first, so a click alone does not start the hover through Send; tests
    // that need hover send the move themselves.
    Send(w, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton);
    Send(w, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::LeftButton);
}

class LinkLabel : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApplication();
        // The fake opener's record is shared by the whole process. Without the reset, addresses
        // opened by one test would upset the exact counts expected in the next.
        platform::ResetFakeOpenAddress();
    }
};

TEST_F(LinkLabel, StartsAsAnUnvisitedLinkWithHandCursorAndAddressTip) {
    CLinkLabel label(QStringLiteral("Home"), nullptr, QStringLiteral("https://a.example/"));
    EXPECT_EQ(label.CurrentColour(), QColor(0, 0, 238));
    EXPECT_EQ(label.UnderlineMode(), -1);
    EXPECT_FALSE(label.IsUnderlined());
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label.toolTip(), QStringLiteral("https://a.example/"));
    // The tip has to follow a later change of address, not keep the one given to the constructor.
    label.SetLinkAddress(QStringLiteral("https://b.example/"));
    EXPECT_EQ(label.toolTip(), QStringLiteral("https://b.example/"));
}

TEST_F(LinkLabel, TextAndAddressStandInForEachOther) {
    // With no address given, the text serves as the address; below, an empty text is filled from
    // the address.
    CLinkLabel onlyText(QStringLiteral("https://t.example/"));
    EXPECT_EQ(onlyText.LinkAddress(), QStringLiteral("https://t.example/"));
    CLinkLabel onlyAddress(QString(), nullptr, QStringLiteral("https://u.example/"));
    EXPECT_EQ(onlyAddress.text(), QStringLiteral("https://u.example/"));
}

TEST_F(LinkLabel, HoverColourAndUnderlineFollowTheMode) {
    struct Case {
        int mode;
        bool underlinedWhileOver, underlinedAfter;
    };
    // Mode -1 underlines while the pointer is over the label, 0 not at all, and 1 both during and
    // after. Each mode gets a new label, so no hover carries over.
    for (const Case& c : {Case{-1, true, false}, Case{0, false, false}, Case{1, true, true}}) {
        SCOPED_TRACE(c.mode);
        CLinkLabel label(QStringLiteral("Home"), nullptr, QStringLiteral("https://a.example/"));
        label.SetUnderlineMode(c.mode);
        Send(&label, QEvent::MouseMove, QPoint(2, 2));
        EXPECT_TRUE(label.IsHovering());
        EXPECT_EQ(label.CurrentColour(), QColor(255, 0, 0));
        EXPECT_EQ(label.IsUnderlined(), c.underlinedWhileOver);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&label, &leave);
        EXPECT_FALSE(label.IsHovering());
        EXPECT_EQ(label.CurrentColour(), QColor(0, 0, 238));
        EXPECT_EQ(label.IsUnderlined(), c.underlinedAfter);
    }
}

TEST_F(LinkLabel, HoverEndsOnceThePointerIsOutside) {
    // Without a leave notice, the 100 ms check finds the pointer gone.
    CLinkLabel label(QStringLiteral("Home"), nullptr, QStringLiteral("https://a.example/"));
    label.show();
    // The label's check looks at the real pointer, which Send does not move, so the pointer is
    // placed over the label first and moved away afterwards.
    QCursor::setPos(label.mapToGlobal(QPoint(2, 2)));
    Send(&label, QEvent::MouseMove, QPoint(2, 2));
    ASSERT_TRUE(label.IsHovering());
    QCursor::setPos(label.mapToGlobal(QPoint(label.width() + 50, label.height() + 50)));
    // Waits at least 500 ms if the hover stays, about five periods of the check, and stops as soon
    // as it ends. processEvents is needed because a sleeping thread runs no timers.
    for (int i = 0; i < 50 && label.IsHovering(); ++i) {
        QThread::msleep(10);
        QApplication::processEvents();
    }
    EXPECT_FALSE(label.IsHovering());
    EXPECT_FALSE(label.IsUnderlined());
}

TEST_F(LinkLabel, ASuccessfulClickOpensTheAddressAndStaysVisited) {
    CLinkLabel label(QStringLiteral("Home"), nullptr, QStringLiteral("https://a.example/"));
    label.show();
    Send(&label, QEvent::MouseMove, QPoint(2, 2));
    const auto boxes = MessageBoxesDuring([&] { Click(&label); });
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(platform::FakeOpenedAddresses(), std::vector<std::string>{"https://a.example/"});
    EXPECT_TRUE(label.IsVisited());
    // No leave event was sent, so the click itself has to end the hover.
    EXPECT_FALSE(label.IsHovering());
    EXPECT_EQ(label.CurrentColour(), QColor(85, 26, 139));
    // Another look later: still visited.
    QApplication::processEvents();
    EXPECT_EQ(label.CurrentColour(), QColor(85, 26, 139));
}

TEST_F(LinkLabel, AFailedOpeningNamesItsReason) {
    struct Case {
        int code;
        const char* text;
    };
    // Codes 4 and -7 have no text of their own and get the general line with the number written
    // in, minus sign included. The comparison is exact, so the space at the end of the text for 26
    // counts.
    const Case cases[] = {
        {2, "Unable to open hyperlink:\n\nThe specified file was not found."},
        {26, "Unable to open hyperlink:\n\nA sharing violation occurred. "},
        {31, "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension."},
        {0, "Unable to open hyperlink:\n\nThe operating system is out\nof memory or resources."},
        {32, "Unable to open hyperlink:\n\nThe specified dynamic-link library was not found."},
        {4, "Unable to open hyperlink:\n\nUnknown Error (4) occurred."},
        {-7, "Unable to open hyperlink:\n\nUnknown Error (-7) occurred."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(HyperlinkErrorText(c.code), QString::fromLatin1(c.text));
    }
    // The same code now goes the whole way, from the opener's result through the click to the
    // message box.
    platform::SetFakeOpenAddressResult(26);
    CLinkLabel label(QStringLiteral("Home"), nullptr, QStringLiteral("https://a.example/"));
    label.show();
    const auto boxes = MessageBoxesDuring([&] { Click(&label); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("Unable to open hyperlink:\n\nA sharing violation occurred. "));
    EXPECT_FALSE(label.IsVisited());
    // The click came without a hover, so a failed opening has to leave the plain unvisited colour.
    EXPECT_EQ(label.CurrentColour(), QColor(0, 0, 238));
}

TEST_F(LinkLabel, WithoutAnAddressAClickDoesNothing) {
    CLinkLabel label(QStringLiteral("download page"));
    // The constructor has already taken the text as the address, so it must be emptied here for
    // the label to have none.
    label.SetLinkAddress(QString());  // as after a failed read of the link file
    label.SetUnderlineMode(1);
    label.show();
    const auto boxes = MessageBoxesDuring([&] { Click(&label); });
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(platform::FakeOpenedAddresses().empty());
    EXPECT_FALSE(label.IsVisited());
}

TEST_F(LinkLabel, KeyboardOpensTheLinkToo) {
    CLinkLabel label(QStringLiteral("Home"), nullptr, QStringLiteral("https://a.example/"));
    // Sent straight to the label, which is neither shown nor focused. No release follows, so the
    // press alone has to open the link.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&label, &space);
    EXPECT_EQ(platform::FakeOpenedAddresses().size(), 1u);
    EXPECT_NE(label.focusPolicy() & Qt::TabFocus, 0);
}

TEST_F(LinkLabel, FittingKeepsTheAnchoredEdge) {
    struct Case {
        Qt::Alignment alignment;
        // Reads the coordinate that must stay put for the alignment; a lambda without captures
        // converts to this plain function pointer.
        int (*anchor)(const QRect&);
    };
    const Case cases[] = {
        {Qt::AlignLeft | Qt::AlignTop, [](const QRect& r) { return r.left(); }},
        {Qt::AlignRight | Qt::AlignTop, [](const QRect& r) { return r.right(); }},
        {Qt::AlignHCenter | Qt::AlignTop, [](const QRect& r) { return r.center().x(); }},
        {Qt::AlignLeft | Qt::AlignVCenter, [](const QRect& r) { return r.center().y(); }},
    };
    QWidget parent;
    for (const Case& c : cases) {
        CLinkLabel label(QStringLiteral("Download"), &parent, QStringLiteral("https://a.example/"));
        label.setAlignment(c.alignment);
        // A fixed size also sets the minimum and maximum, so FitToText has to change those limits
        // too; a plain resize would stay at 300 by 60.
        label.setFixedSize(300, 60);
        label.move(100, 100);
        const int before = c.anchor(label.geometry());
        label.FitToText();
        EXPECT_LT(label.width(), 300);
        // At x = 100 and width 300 the right edge is 399, so a fitted width of 60 has to put the
        // left edge at 340. One pixel is allowed because the centre of a QRect is rounded to a
        // whole number.
        EXPECT_NEAR(c.anchor(label.geometry()), before, 1) << int(c.alignment);
    }
}

TEST_F(LinkLabel, HomeOpensTheShippedHomePage) {
    std::string expected;
    // The expected address comes from the link file itself, so changing it there does not break
    // the test. A result of 0 means it was read; otherwise there is nothing to compare and the
    // test stops.
    ASSERT_EQ(ReadLinkAddress(kLinkHomePage, expected, nullptr), 0) << "link.ini beside the tests";
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(expected.rfind("https://", 0), 0u) << expected;
    const auto boxes = MessageBoxesDuring([] { OpenHomePage(nullptr); });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(platform::FakeOpenedAddresses(), std::vector<std::string>{expected});
}

TEST_F(LinkLabel, HelpOpensTheOverviewPageOrSaysWhyNot) {
    EXPECT_TRUE(MessageBoxesDuring([] { OpenHelpPage(nullptr); }).empty());
    // Stops the test before the indexing below if nothing was recorded.
    ASSERT_EQ(platform::FakeOpenedAddresses().size(), 1u);
    EXPECT_EQ(platform::FakeOpenedAddresses()[0], HelpPagePath());
    // The first call succeeded without a box; the same command now fails with code 2, and its
    // message is worded differently from the link label's text for that code.
    platform::SetFakeOpenAddressResult(2);
    const auto boxes = MessageBoxesDuring([] { OpenHelpPage(nullptr); });
    ASSERT_EQ(boxes.size(), 1u);
    // The page is named, with the reason in this desktop's words.
    EXPECT_EQ(boxes[0], QStringLiteral("The help page %1 could not be opened: the file is not there.")
                            .arg(QString::fromStdString(HelpPagePath())));
}

TEST_F(LinkLabel, AboutBoxShowsTheVersionLineIconAndHomeLink) {
    // The dialog is not shown, so its version line and link have to be filled in by the
    // constructor.
    CAboutDlg about;
    EXPECT_EQ(about.VersionText().toStdString(), LoadVersionLine());
    EXPECT_FALSE(AppIcon().isNull());
    std::string home;
    ASSERT_EQ(ReadLinkAddress(kLinkHomePage, home, nullptr), 0);
    EXPECT_EQ(about.HomeLink()->LinkAddress().toStdString(), home);
    EXPECT_EQ(about.HomeLink()->toolTip().toStdString(), home);
}

}  // namespace
