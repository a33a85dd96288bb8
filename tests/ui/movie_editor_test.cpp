// The movie editor on real generated sources: typed times, the slider's
// notifications, the pictures, OK and Cancel.
#include "ui/movie_editor_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "app/job_table.h"
#include "app/settings.h"
#include "media/item_text.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/job_list.h"
#include "ui/main_dlg.h"
#include "ui/range_slider.h"

namespace {

// Accepts two digits, a colon, two digits, a colon and two digits, and returns -1 for other text,
// including a leading or trailing space, a sign or a missing digit. Fields are simply weighted and
// added: 00:75:00 is 75 * 60 = 4500, and 99:99:99 comes to 362439.
TEST(ParseTimeText, ExactlyHoursMinutesSeconds) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {
        {"00:01:30", 90},   {"10:00:00", 36000}, {"00:75:00", 4500},  // fields above 59 are taken as they are
        {"99:99:99", 99 * 3600 + 99 * 60 + 99},
        {"0:01:30", -1},    {"00-01-30", -1},    {"00:01:3x", -1},    {"000:01:30", -1},
        {"", -1},           {" 0:01:30", -1},    {"00:01:30 ", -1},   {"-0:01:30", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTimeText(c.text), c.seconds) << '"' << c.text << '"';
}

// One generated 10-second source for all tests; jobs may claim another
// duration (the dialog takes the job's).
class MovieEditorTest : public ::testing::Test {
protected:
    // Runs once for the suite, as generating the media is the slow part. The tests share both
    // files, so none may change them.
    static void SetUpTestSuite() {
        s_dir = new mkmedia::TempDir("editor");
        s_video = s_dir->file("clip.avi");
        ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("long_10s"), s_video).ok);
        s_audio = s_dir->file("tone.mp3");
        ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("audio_only"), s_audio).ok);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    // Opens the editor on a job of `length` seconds trimmed to [start, end].
    std::unique_ptr<CMovieEditorDlg> Open(double length, double start, double end, const std::string& path = s_video) {
        // The length is claimed, not measured: with 95.6 the tests can use times far beyond the
        // 10-second clip. The dialog holds a pointer to job and writes into it on OK, so job has
        // to outlive it. A new Open replaces path, length and range but leaves size, crop and
        // title as they were.
        job.filepath = path;
        job.dSourceLength = length;
        job.dStartTime = start;
        job.dEndTime = end;
        auto dlg = std::make_unique<CMovieEditorDlg>(&job, nullptr,
                                                     [this](QWidget*, const QString& text) { messages.push_back(text); });
        // show() returns at once, unlike exec(), so the test itself drives the dialog.
        dlg->show();
        return dlg;
    }
    // The dialog's widgets carry numbers as object names: 1076 is the minimum, 1077 the start,
    // 1078 the end and 1079 the maximum; 1074 is the slider, 1080 the length, 1071 OK and 1075
    // Cancel.
    static QLineEdit* Field(CMovieEditorDlg& d, const char* id) { return d.findChild<QLineEdit*>(id); }
    static QString Length(CMovieEditorDlg& d) { return d.findChild<QLabel*>("1080")->text(); }
    // Types into a field and moves the focus away from it.
    static void Type(CMovieEditorDlg& d, const char* id, const QString& text) {
        // Setting the text is not enough: the dialog takes a time when the field loses the focus.
        // The event is sent directly, so this works without real keyboard focus. The reason is Tab
        // because QLineEdit does not count a window losing activation as the end of editing.
        QLineEdit* e = Field(d, id);
        e->setText(text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(e, &out);
    }
    // Pictures and found bars arrive while events are processed, so a plain sleep would not see
    // them. The condition is called over and over and once more at the end, so it must be cheap
    // and free of side effects; that last call decides the result.
    static bool WaitFor(const std::function<bool()>& ready, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (!ready() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return ready();
    }
    // Takes x in the slider's coordinates and keeps y at 5. x may lie far outside the widget,
    // which is how tests push a thumb against its limit. On release the held buttons are empty,
    // because Qt reports the state after the event.
    static void Mouse(CRangeSlider* s, QEvent::Type type, int x) {
        QMouseEvent e(type, QPointF(x, 5), s->mapToGlobal(QPointF(x, 5)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &e);
    }

    VideoItemData job;
    std::vector<QString> messages;
    static mkmedia::TempDir* s_dir;
    static std::string s_video;
    static std::string s_audio;
};
mkmedia::TempDir* MovieEditorTest::s_dir = nullptr;
std::string MovieEditorTest::s_video;
std::string MovieEditorTest::s_audio;

TEST_F(MovieEditorTest, OpensOnTheJobsRange) {
    auto dlg = Open(95.6, 10, 60);
    EXPECT_EQ(dlg->windowTitle(), "Movie Editor");
    EXPECT_EQ(Field(*dlg, "1076")->text(), "00:00:00");
    EXPECT_EQ(Field(*dlg, "1077")->text(), "00:00:10");
    EXPECT_EQ(Field(*dlg, "1078")->text(), "00:01:00");
    EXPECT_EQ(Field(*dlg, "1079")->text(), "00:01:35");  // 95.6 s shown in whole seconds
    EXPECT_EQ(Length(*dlg), "Length:  00:00:50");
    auto* slider = dlg->findChild<CRangeSlider*>("1074");
    // The slider keeps the exact 95.6 while the field beside it shows whole seconds.
    EXPECT_EQ(slider->GetMax(), 95.6);
    EXPECT_EQ(slider->GetLeft(), 10);
    EXPECT_EQ(slider->GetRight(), 60);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_TRUE(messages.empty());
    for (const char* name : {"Min", "Start", "End", "Max", "Part to convert", "Start picture", "End picture"}) {
        bool found = false;
        // findChildren can filter by object name but not by accessible name, so that is compared
        // here.
        for (QWidget* w : dlg->findChildren<QWidget*>()) found = found || w->accessibleName() == name;
        EXPECT_TRUE(found) << name;
    }
}

// Both limits are inclusive: start and end may meet at 60 or at 10. The upper limit goes by the
// shown text, so 00:01:35 is accepted for 95.6 s and gives an end of 95, while 00:01:36 is
// refused. A refused time changes neither value, slider, length nor picture.
TEST_F(MovieEditorTest, TypedTimesAreCheckedAgainstTheOtherEndAndTheLimits) {
    const struct {
        const char* field;
        const char* text;
        bool accepted;
        double start, end;  // afterwards
    } cases[] = {
        {"1077", "00:01:00", true, 60, 60},    // start equal to the end
        {"1077", "00:01:01", false, 10, 60},   // start one second past the end
        {"1077", "00:00:00", true, 0, 60},
        {"1077", "0:00:20", false, 10, 60},    // malformed
        {"1078", "00:00:09", false, 10, 60},   // end below the start
        {"1078", "00:00:10", true, 10, 10},
        {"1078", "00:01:35", true, 10, 95},    // the text of max (95.6 s)
        {"1078", "00:01:36", false, 10, 60},   // past max
        {"1078", "00-01-00", false, 10, 60},
    };
    for (const auto& c : cases) {
        messages.clear();
        auto dlg = Open(95.6, 10, 60);
        auto* slider = dlg->findChild<CRangeSlider*>("1074");
        // Opening the dialog has already asked for pictures, so the checks below count from here.
        const int starts = dlg->RequestCount(CMovieEditorDlg::kStartScreen);
        const int ends = dlg->RequestCount(CMovieEditorDlg::kEndScreen);
        Type(*dlg, c.field, c.text);
        EXPECT_EQ(dlg->GetStart(), c.start) << c.field << " " << c.text;
        EXPECT_EQ(dlg->GetEnd(), c.end) << c.field << " " << c.text;
        EXPECT_EQ(slider->GetLeft(), c.start) << c.field << " " << c.text;
        EXPECT_EQ(slider->GetRight(), c.end) << c.field << " " << c.text;
        if (c.accepted) {
            EXPECT_TRUE(messages.empty()) << c.text;
            EXPECT_EQ(Field(*dlg, c.field)->text(), c.text);
        } else {
            // "Error time!" first, then the field, the times it takes and the file.
            ASSERT_EQ(messages.size(), 1u) << c.text;
            const QStringList lines = messages[0].split('\n');
            EXPECT_EQ(lines[0], "Error time!");
            // The last digit of the object name tells the fields apart: 1077 is the start, 1078
            // the end.
            const bool start = c.field[3] == '7';
            // The range in the message depends on the other end: a start may run from the minimum
            // to the current end, an end from the current start to the maximum.
            EXPECT_TRUE(messages[0].contains(QString(start ? "Start \"%1\" is not a time from 00:00:00 to 00:01:00"
                                                           : "End \"%1\" is not a time from 00:00:10 to 00:01:35")
                                                 .arg(c.text)))
                << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains("File: " + QString::fromStdString(s_video))) << messages[0].toStdString();
            // The field shows the value it had.
            EXPECT_EQ(Field(*dlg, c.field)->text(), c.field[3] == '7' ? "00:00:10" : "00:01:00") << c.text;
        }
        EXPECT_EQ(Length(*dlg), QString::asprintf("Length:  %s", FormatTimeText(int64_t(c.end - c.start))));
        // An accepted time moves its own picture, as a released thumb does.
        const bool startMoved = c.accepted && c.field[3] == '7' && c.start != 10;
        const bool endMoved = c.accepted && c.field[3] == '8' && c.end != 60;
        EXPECT_EQ(dlg->RequestCount(CMovieEditorDlg::kStartScreen), starts + startMoved) << c.text;
        EXPECT_EQ(dlg->RequestCount(CMovieEditorDlg::kEndScreen), ends + endMoved) << c.text;
        if (startMoved) {
            EXPECT_EQ(dlg->RequestedTime(CMovieEditorDlg::kStartScreen), c.start);
        }
        if (endMoved) {
            EXPECT_EQ(dlg->RequestedTime(CMovieEditorDlg::kEndScreen), c.end);
        }
        EXPECT_EQ(job.dStartTime, 10);  // nothing written before OK
    }
}

TEST_F(MovieEditorTest, LengthIsEndMinusStartAsShown) {
    // Times that are not whole seconds (a dragged thumb, a stored 30 that
    // reads back a hair below) still give the length the two fields show.
    struct Case {
        double start, end;
        const char* shownStart;
        const char* shownEnd;
        const char* length;
    };
    // The length is the difference of the two shown times. For 0.9 to 10.2 the exact 9.3 would
    // read 00:00:09, while the fields show 0 and 10 and so 10 s. An end of 30 - 1e-9 has to read
    // 00:00:30, where a plain cut would give 29.
    const Case cases[] = {
        {20.3, 30.0, "00:00:20", "00:00:30", "Length:  00:00:10"},
        {20.0, 30.0 - 1e-9, "00:00:20", "00:00:30", "Length:  00:00:10"},
        {0.9, 10.2, "00:00:00", "00:00:10", "Length:  00:00:10"},
        {12.5, 12.9, "00:00:12", "00:00:12", "Length:  00:00:00"},
    };
    for (const Case& c : cases) {
        auto dlg = Open(60, c.start, c.end);
        EXPECT_EQ(Field(*dlg, "1077")->text(), c.shownStart) << c.start;
        EXPECT_EQ(Field(*dlg, "1078")->text(), c.shownEnd) << c.end;
        EXPECT_EQ(Length(*dlg), c.length) << c.start << " " << c.end;
    }
}

// A read-only QLineEdit still accepts setText, so the dialog has to put its own text back, and it
// does so before the call returns.
TEST_F(MovieEditorTest, MinAndMaxCannotBeEdited) {
    auto dlg = Open(95.6, 10, 60);
    Field(*dlg, "1076")->setText("00:00:05");
    Field(*dlg, "1079")->setText("01:00:00");
    EXPECT_EQ(Field(*dlg, "1076")->text(), "00:00:00");
    EXPECT_EQ(Field(*dlg, "1079")->text(), "00:01:35");
}

TEST_F(MovieEditorTest, DragsUpdateTheFieldsAtOnceAndThePicturesOnRelease) {
    auto dlg = Open(10, 2, 8);
    auto* slider = dlg->findChild<CRangeSlider*>("1074");
    // Draws at once instead of on a later paint event, so the thumb positions read below belong to
    // a slider that has been drawn.
    slider->repaint();
    const int starts = dlg->RequestCount(CMovieEditorDlg::kStartScreen);
    const int ends = dlg->RequestCount(CMovieEditorDlg::kEndScreen);

    // Left thumb to the very left: Start and length follow while dragging.
    const auto l = slider->LeftThumbRect();
    const int x = (l.left + l.right) / 2;
    Mouse(slider, QEvent::MouseButtonPress, x);
    // Far beyond the left edge, so the start stops at 0 and the length becomes 8 - 0 = 8 s.
    Mouse(slider, QEvent::MouseMove, x - 1000);
    EXPECT_EQ(Field(*dlg, "1077")->text(), "00:00:00");
    EXPECT_EQ(Length(*dlg), "Length:  00:00:08");
    // No exact picture is asked for while the button is down; the count goes up with the release.
    EXPECT_EQ(dlg->RequestCount(CMovieEditorDlg::kStartScreen), starts);
    Mouse(slider, QEvent::MouseButtonRelease, x - 1000);
    EXPECT_EQ(dlg->RequestCount(CMovieEditorDlg::kStartScreen), starts + 1);
    EXPECT_EQ(dlg->RequestedTime(CMovieEditorDlg::kStartScreen), 0);
    EXPECT_EQ(dlg->RequestCount(CMovieEditorDlg::kEndScreen), ends);

    // The band moves both pictures.
    slider->repaint();
    // A point between the thumbs grabs the band, which moves start and end together.
    const int mid = (slider->LeftThumbRect().right + slider->RightThumbRect().left) / 2;
    Mouse(slider, QEvent::MouseButtonPress, mid);
    Mouse(slider, QEvent::MouseMove, mid + 1000);
    Mouse(slider, QEvent::MouseButtonRelease, mid + 1000);
    // The range was 0 to 8 after the first drag. The band keeps its width of 8 s and stops when
    // the end reaches the maximum of 10, which leaves the start at 2.
    EXPECT_EQ(dlg->GetEnd(), 10);
    EXPECT_EQ(dlg->GetStart(), 2);
    EXPECT_EQ(dlg->RequestCount(CMovieEditorDlg::kStartScreen), starts + 2);
    EXPECT_EQ(dlg->RequestCount(CMovieEditorDlg::kEndScreen), ends + 1);
    EXPECT_EQ(dlg->RequestedTime(CMovieEditorDlg::kEndScreen), 10);

    // A key moves the focused thumb by one frame (25 per second here) and
    // asks for that thumb's exact picture.
    slider->SetFocusedThumb(kRangeRightChanged);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(slider, &key);
    // One frame is 1 / 25 = 0.04 s, so the end goes from 10 to 9.96. The comparison has a
    // tolerance because 0.04 has no exact double.
    EXPECT_NEAR(dlg->GetEnd(), 10 - 1.0 / 25, 1e-9);
    EXPECT_EQ(dlg->GetStart(), 2);
    EXPECT_EQ(dlg->RequestCount(CMovieEditorDlg::kEndScreen), ends + 2);
    EXPECT_NEAR(dlg->RequestedTime(CMovieEditorDlg::kEndScreen), 10 - 1.0 / 25, 1e-9);
    EXPECT_EQ(dlg->RequestCount(CMovieEditorDlg::kStartScreen), starts + 2);
    QKeyEvent page(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(slider, &page);
    // Page Down moves by one second, from 9.96 to 8.96.
    EXPECT_NEAR(dlg->GetEnd(), 9 - 1.0 / 25, 1e-9);
}

// While a thumb is dragged its screen follows at keyframes, quickly and
// without holding up the drag; the exact picture comes on release.
TEST_F(MovieEditorTest, DraggedThumbsPictureFollowsAtKeyframes) {
    auto dlg = Open(10, 2, 8);
    auto* slider = dlg->findChild<CRangeSlider*>("1074");
    slider->repaint();
    // Waits for the exact opening picture first, so that a keyframe picture seen later must come
    // from the drag.
    ASSERT_TRUE(WaitFor([&] { return !dlg->ScreenAt(0)->Picture().isNull(); }));
    const auto l = slider->LeftThumbRect();
    const int x = (l.left + l.right) / 2;
    Mouse(slider, QEvent::MouseButtonPress, x);
    QElapsedTimer moving;
    moving.start();
    // sendEvent handles each move before it returns, so the elapsed time covers the slider's work
    // and any waiting the dialog did. The ten moves give ten quick requests for the start and none
    // for the end.
    for (int step = 1; step <= 10; ++step) Mouse(slider, QEvent::MouseMove, x + step * 4);
    EXPECT_LT(moving.elapsed(), 200);  // the moves never wait for a picture
    EXPECT_EQ(dlg->QuickRequestCount(CMovieEditorDlg::kStartScreen), 10);
    EXPECT_EQ(dlg->QuickRequestCount(CMovieEditorDlg::kEndScreen), 0);
    // A keyframe picture arrives while the button is still held.
    EXPECT_TRUE(WaitFor([&] { return dlg->ShowsKeyframe(CMovieEditorDlg::kStartScreen); }));
    EXPECT_FALSE(dlg->ScreenAt(0)->Picture().isNull());
    // The last move went to x + 40 and the release happens at the same place, so this value still
    // holds afterwards and the exact picture has to be the one for it.
    const double at = dlg->GetStart();
    Mouse(slider, QEvent::MouseButtonRelease, x + 40);
    EXPECT_EQ(dlg->RequestedTime(CMovieEditorDlg::kStartScreen), at);
    EXPECT_TRUE(WaitFor([&] { return !dlg->ShowsKeyframe(CMovieEditorDlg::kStartScreen); }));
}

TEST_F(MovieEditorTest, ScreensShowThePicturesAtStartAndEnd) {
    auto dlg = Open(10, 2, 8);
    // The requested times are known as soon as the dialog is open; the pictures follow later, and
    // a screen's picture is null until then.
    EXPECT_EQ(dlg->RequestedTime(CMovieEditorDlg::kStartScreen), 2);
    EXPECT_EQ(dlg->RequestedTime(CMovieEditorDlg::kEndScreen), 8);
    ASSERT_TRUE(WaitFor([&] {
        return !dlg->ScreenAt(0)->Picture().isNull() && !dlg->ScreenAt(1)->Picture().isNull();
    }));
    // The picture has the size of its screen, not that of the video.
    EXPECT_EQ(dlg->ScreenAt(0)->Picture().size(), dlg->ScreenAt(0)->size());
    // The generated pictures differ from frame to frame.
    EXPECT_NE(dlg->ScreenAt(0)->Picture(), dlg->ScreenAt(1)->Picture());
    EXPECT_TRUE(messages.empty());
}

TEST_F(MovieEditorTest, TypedTimesChangeTheShownPictures) {
    auto dlg = Open(10, 2, 8);
    auto shown = [&](int screen) { return dlg->ScreenAt(screen)->Picture(); };
    ASSERT_TRUE(WaitFor([&] { return !shown(0).isNull() && !shown(1).isNull(); }));
    // These copies keep the old pictures, so the wait below can tell when both screens show
    // something else.
    const QImage start = shown(0), end = shown(1);
    // Both steps are valid in this order: 6 lies below the old end of 8, and 9 lies between the
    // new start and the maximum of 10.
    Type(*dlg, "1077", "00:00:06");
    Type(*dlg, "1078", "00:00:09");
    EXPECT_TRUE(WaitFor([&] { return shown(0) != start && shown(1) != end; }));
    EXPECT_EQ(dlg->RequestedTime(CMovieEditorDlg::kStartScreen), 6);
    EXPECT_EQ(dlg->RequestedTime(CMovieEditorDlg::kEndScreen), 9);
    // The start picture now is the one a drag to 6 s shows.
    auto* slider = dlg->findChild<CRangeSlider*>("1074");
    EXPECT_EQ(slider->GetLeft(), 6);
    EXPECT_EQ(slider->GetRight(), 9);
    EXPECT_TRUE(messages.empty());
}

// Without a video stream the dialog reports it once and asks for no pictures, but the range can
// still be typed and OK still writes it.
TEST_F(MovieEditorTest, AudioOnlyFileKeepsTheDialogUsableWithoutPictures) {
    auto dlg = Open(2, 0, 2, s_audio);
    EXPECT_EQ(messages, std::vector<QString>{"This is an audio-only or MIDI file!"});
    EXPECT_EQ(dlg->RequestCount(CMovieEditorDlg::kStartScreen), 0);
    EXPECT_TRUE(dlg->findChild<CRangeSlider*>("1074")->isEnabled());
    Type(*dlg, "1078", "00:00:01");
    dlg->findChild<QPushButton*>("1071")->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(job.dEndTime, 1);
}

TEST_F(MovieEditorTest, MissingFileIsReportedLikeAFileWithoutPictures) {
    // Nothing is created at this path. The dialog opens all the same and gives the same single
    // message as for an audio file.
    auto dlg = Open(10, 0, 10, s_dir->file("gone.avi"));
    EXPECT_EQ(messages, std::vector<QString>{"This is an audio-only or MIDI file!"});
}

// The three blocks cover Cancel, OK and a range of no length. Each has its own dialog, and Open
// sets the range in the job back to 10 to 60, so the blocks do not affect each other's times.
TEST_F(MovieEditorTest, OkWritesTheRangeAndCancelLeavesTheJob) {
    {
        auto dlg = Open(95.6, 10, 60);
        Type(*dlg, "1077", "00:00:20");
        Type(*dlg, "1078", "00:00:50");
        dlg->findChild<QPushButton*>("1075")->click();
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_EQ(job.dStartTime, 10);
        EXPECT_EQ(job.dEndTime, 60);
    }
    {
        auto dlg = Open(95.6, 10, 60);
        Type(*dlg, "1077", "00:00:20");
        Type(*dlg, "1078", "00:00:50");
        dlg->findChild<QPushButton*>("1071")->click();
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(job.dStartTime, 20);
        EXPECT_EQ(job.dEndTime, 50);
        // OK changes the range but leaves the source length alone.
        EXPECT_EQ(job.dSourceLength, 95.6);
    }
    {
        auto dlg = Open(95.6, 10, 60);
        // The field itself accepts an end equal to the start; it is OK that refuses the empty
        // range.
        Type(*dlg, "1078", "00:00:10");
        dlg->findChild<QPushButton*>("1071")->click();
        EXPECT_EQ(messages, std::vector<QString>{"Start time = End time!"});
        // Rejected is also the result of a QDialog that has not been closed yet, so this line
        // shows that OK was refused, not whether the window is still open.
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_EQ(job.dEndTime, 60);
    }
}

TEST_F(MovieEditorTest, EnterInAFieldTakesItsTextBeforeOk) {
    {
        auto dlg = Open(95.6, 10, 60);
        QLineEdit* start = Field(*dlg, "1077");
        start->setFocus();
        start->setText("00:00:30");
        // click() does not move the focus, so no focus-out event reaches the field. OK therefore
        // has to take the text of the field being edited itself, or the job would keep 10 as its
        // start.
        dlg->findChild<QPushButton*>("1071")->click();  // what the dialog's Enter does
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(job.dStartTime, 30);
    }
    {
        auto dlg = Open(95.6, 10, 60);
        QLineEdit* end = Field(*dlg, "1078");
        end->setFocus();
        // 5 s lies before the start at 10, so the text is refused in the middle of OK. The dialog
        // must then stay open instead of accepting the restored 60.
        end->setText("00:00:05");
        dlg->findChild<QPushButton*>("1071")->click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].startsWith("Error time!\n"));
        EXPECT_TRUE(dlg->isVisible());  // stays open on the restored text
        EXPECT_EQ(job.dEndTime, 60);
    }
}

TEST_F(MovieEditorTest, RowTextFollowsTheRangeAfterOk) {
    VideoItemList items;
    items.push_back(std::make_unique<VideoItemData>());
    VideoItemData& item = *items[0];
    item.filepath = s_video;
    item.dSourceLength = 10;
    item.dEndTime = 10;
    // This dialog is not shown; typing and OK work without a visible window. The message function
    // drops its text, as nothing here is expected to be refused.
    CMovieEditorDlg dlg(&item, nullptr, [](QWidget*, const QString&) {});
    Type(dlg, "1077", "00:00:02");
    Type(dlg, "1078", "00:00:07");
    dlg.findChild<QPushButton*>("1071")->click();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);

    // What the main window does after OK.
    const ConversionSettings settings;
    // The path of an edit: the dialog writes into the item, GetSourceInformation builds the job
    // table from the items, and RefreshItemTexts makes the row texts from that table. A range lost
    // at any step would show in the checks below.
    const SourceTable table = GetSourceInformation(items, settings);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].dStartTime, 2);
    EXPECT_EQ(table[0].dEndTime, 7);
    const std::vector<std::string> texts = media::RefreshItemTexts(table, settings);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("Start time:00:00:02 <-> End time:00:00:07"), std::string::npos) << texts[0];
}

// "Edit Movie" in the main window: the editor opens for the selected row;
// OK rebuilds the table and the row text, Cancel leaves everything alone.
TEST_F(MovieEditorTest, EditMovieInTheMainWindowUpdatesTheRow) {
    // Set before the window is built, so that it starts from a settings file in the test's own
    // folder.
    SetSettingsFilePath(s_dir->file("Settings.ini"));
    CMainDlg main;
    main.Prompts().message = [this](QWidget*, const QString& text) { messages.push_back(text); };
    main.Prompts().information = main.Prompts().message;
    main.AddFiles({QString::fromStdString(s_video)});
    ASSERT_EQ(main.Items().size(), 1u);

    // Nothing selected: no editor.
    main.JobList()->clearSelection();
    int opened = 0;
    // A guard against hanging: if an editor did open, onEditMovieClicked would block in its modal
    // loop, and this timer would count it and close it.
    QTimer::singleShot(0, [&] {
        if (QApplication::activeModalWidget()) ++opened, QApplication::activeModalWidget()->close();
    });
    main.onEditMovieClicked();
    // Lets the timer fire now if no modal loop has run it. Left pending, it would close the editor
    // opened by the next step.
    QApplication::processEvents();
    EXPECT_EQ(opened, 0);

    // Drives the modal editor once it is up: types a range, then OK or Cancel.
    auto edit = [&](const char* start, const char* end, bool ok) {
        // Queued before the click because onEditMovieClicked does not return until the editor is
        // closed; the timer then fires inside the modal loop. The range and the button are
        // captured by value.
        QTimer::singleShot(0, [&, start, end, ok] {
            auto* editor = qobject_cast<CMovieEditorDlg*>(QApplication::activeModalWidget());
            // With no editor open nothing is typed and opened stays as it was, so the checks on
            // that count fail instead of the test crashing.
            if (!editor) return;
            ++opened;
            Type(*editor, "1077", start);
            Type(*editor, "1078", end);
            editor->findChild<QPushButton*>(ok ? "1071" : "1075")->click();
        });
        main.onEditMovieClicked();
    };
    main.JobList()->SelectRow(0);
    const QString before = main.JobList()->RowText(0);
    // A valid range, so it is Cancel alone that keeps the item and the row unchanged.
    edit("00:00:03", "00:00:04", false);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(main.Items()[0]->dStartTime, 0);
    EXPECT_EQ(main.JobList()->RowText(0), before);

    edit("00:00:02", "00:00:07", true);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(main.Items()[0]->dStartTime, 2);
    EXPECT_EQ(main.Items()[0]->dEndTime, 7);
    // The job table is checked beside the items, because it is a separate copy that has to be
    // rebuilt after OK.
    ASSERT_EQ(main.Jobs().size(), 1u);
    EXPECT_EQ(main.Jobs()[0].dStartTime, 2);
    EXPECT_EQ(main.Jobs()[0].dEndTime, 7);
    const QString after = main.JobList()->RowText(0);
    EXPECT_TRUE(after.contains("Start time:00:00:02 <-> End time:00:00:07")) << after.toStdString();
    // The size estimate covers the 5 s range now.
    EXPECT_NE(after.mid(after.indexOf("Output filesize")), before.mid(before.indexOf("Output filesize")));
    EXPECT_TRUE(messages.empty());
}

}  // namespace

namespace {

// The crop: the bars found shown as a frame on both pictures, turned off,
// set by hand, and written into the job only on OK.
TEST_F(MovieEditorTest, BlackBarsAreFramedAndCanBeTurnedOffOrSetByHand) {
    const std::string film = s_dir->file("letterboxed.mpg");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("letterbox_4x3"), film).ok);
    // The frame is given as fractions of the picture, so the job has to carry the size of the
    // source; Open does not fill it in.
    job.nWidth = 640;
    job.nHeight = 480;
    job.crop = CropChoice{};
    auto dlg = Open(3, 0, 3, film);
    auto* mode = dlg->findChild<QComboBox*>("cropMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->accessibleName(), "Black bars");
    // Starts out null, so the check after the search catches a missing count box before it is
    // used.
    std::array<QSpinBox*, 4> counts{};
    const char* names[4] = {"Crop top", "Crop bottom", "Crop left", "Crop right"};
    for (int i = 0; i < 4; ++i) {
        for (QSpinBox* box : dlg->findChildren<QSpinBox*>())
            if (box->accessibleName() == names[i]) counts[i] = box;
        ASSERT_NE(counts[i], nullptr) << names[i];
        EXPECT_FALSE(counts[i]->isEnabled()) << names[i];  // found, not typed
    }
    // The search for bars runs beside the dialog, and FoundBars() has no value until it is done.
    ASSERT_TRUE(WaitFor([&] { return dlg->FoundBars().has_value(); }));
    EXPECT_EQ(*dlg->FoundBars(), (media::CropBands{60, 60, 0, 0}));
    for (int s = 0; s < 2; ++s) {
        const std::optional<QRectF> frame = dlg->ScreenAt(s)->CropFrame();
        ASSERT_TRUE(frame.has_value()) << s;
        // 60 of 480 lines above and 60 below leave 360, so the frame starts at 0.125 of the height
        // and covers 0.75 of it. With no bars at the sides it spans the full width.
        EXPECT_DOUBLE_EQ(frame->top(), 60.0 / 480);
        EXPECT_DOUBLE_EQ(frame->height(), 360.0 / 480);
        EXPECT_DOUBLE_EQ(frame->left(), 0.0);
        EXPECT_DOUBLE_EQ(frame->width(), 1.0);
    }
    EXPECT_EQ(counts[0]->value(), 60);
    EXPECT_EQ(dlg->findChild<QLabel*>("cropNote")->text(), "Black bars found");

    // Turned off: no frame.
    mode->setCurrentIndex(1);
    EXPECT_FALSE(dlg->ScreenAt(0)->CropFrame().has_value());
    EXPECT_EQ(dlg->GetCrop(), (CropChoice{CropChoice::Mode::None}));
    // By hand: starts from the bars found, the frame follows the counts.
    mode->setCurrentIndex(2);
    for (QSpinBox* box : counts) EXPECT_TRUE(box->isEnabled());
    // The bottom count is not touched after this, so its 60 turns up in the job below. That shows
    // the found bars are the starting point for setting them by hand.
    EXPECT_EQ(counts[1]->value(), 60);
    counts[0]->setValue(40);
    counts[2]->setValue(32);
    // The typed counts become fractions of the source size: 40 of 480 from the top and 32 of 640
    // from the left.
    EXPECT_DOUBLE_EQ(dlg->ScreenAt(1)->CropFrame()->top(), 40.0 / 480);
    EXPECT_DOUBLE_EQ(dlg->ScreenAt(1)->CropFrame()->left(), 32.0 / 640);
    // Nothing reaches the job before OK.
    EXPECT_EQ(job.crop, CropChoice{});
    dlg->findChild<QPushButton*>("1071")->click();
    // The counts are stored in the order top, bottom, left, right.
    EXPECT_EQ(job.crop, (CropChoice{CropChoice::Mode::Manual, 40, 60, 32, 0}));

    // Opened again, the job's own counts are shown; Cancel keeps them.
    auto again = Open(3, 0, 3, film);
    EXPECT_EQ(again->findChild<QComboBox*>("cropMode")->currentIndex(), 2);
    EXPECT_EQ(again->findChild<QSpinBox*>("cropLeft")->value(), 32);
    // Back to the bars found, which would replace the manual crop if Cancel wrote anything.
    again->findChild<QComboBox*>("cropMode")->setCurrentIndex(0);
    again->reject();
    EXPECT_EQ(job.crop, (CropChoice{CropChoice::Mode::Manual, 40, 60, 32, 0}));
}

TEST_F(MovieEditorTest, ASourceWithoutBarsShowsNoFrame) {
    job.nWidth = 160;
    job.nHeight = 120;
    job.crop = CropChoice{};
    auto dlg = Open(10, 0, 10);
    // Waiting for the result matters here: before the search is done there is no frame either, and
    // the checks below would pass too early. A value that is empty means the search ended and
    // found nothing.
    ASSERT_TRUE(WaitFor([&] { return dlg->FoundBars().has_value(); }));
    EXPECT_TRUE(dlg->FoundBars()->IsEmpty());
    EXPECT_FALSE(dlg->ScreenAt(0)->CropFrame().has_value());
    EXPECT_EQ(dlg->findChild<QLabel*>("cropNote")->text(), "No black bars found");
}

}  // namespace

namespace {

// The title field shows the job's title; OK makes a changed one the user's,
// an emptied one gives the job its default title back, Cancel changes nothing.
TEST_F(MovieEditorTest, TitleFieldWritesTheUsersTitleOnOk) {
    // An empty strTitle means the user has set none, and the field then shows strDefaultTitle.
    // Open leaves both alone, so the blocks below build on each other: the title stored in the
    // third is the one the fourth opens with.
    job.strDefaultTitle = "Holiday";
    job.strTitle.clear();
    {
        auto dlg = Open(95.6, 10, 60);
        auto* title = dlg->findChild<QLineEdit*>("title");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text().toStdString(), "Holiday");
        dlg->findChild<QPushButton*>("1071")->click();
        EXPECT_EQ(job.strTitle, "") << "unchanged is not the user's";
    }
    {
        auto dlg = Open(95.6, 10, 60);
        dlg->findChild<QLineEdit*>("title")->setText(" Vacances à Kyoto 京都 ");
        dlg->findChild<QPushButton*>("1075")->click();
        // Still empty from the first block, so the typed title did not get past Cancel.
        EXPECT_EQ(job.strTitle, "");
    }
    {
        auto dlg = Open(95.6, 10, 60);
        dlg->findChild<QLineEdit*>("title")->setText(" Vacances à Kyoto 京都 ");
        dlg->findChild<QPushButton*>("1071")->click();
        // The spaces at both ends are cut off; those between the words and the non-ASCII letters
        // stay.
        EXPECT_EQ(job.strTitle, "Vacances à Kyoto 京都");
    }
    {
        auto dlg = Open(95.6, 10, 60);
        EXPECT_EQ(dlg->findChild<QLineEdit*>("title")->text().toStdString(), "Vacances à Kyoto 京都");
        dlg->findChild<QLineEdit*>("title")->clear();
        dlg->findChild<QPushButton*>("1071")->click();
        // An emptied field is stored as an empty title, not as a copy of "Holiday", so the job
        // goes by its default again.
        EXPECT_EQ(job.strTitle, "");
    }
}

}  // namespace
