// The preview controls driven through real widgets on the offscreen
// platform, mpv playing with its null audio output: play, pause, resume,
// stop, the seek bar and its drags, the end of the file, the screen's
// pictures and aspect, files that cannot fully play, and the previewed row
// following its file through the job list's deletes and moves.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "app/log.h"
#include "app/model.h"
#include "media/bmp_file.h"
#include "media/probe_test_media.h"
#include "media/tracks.h"
#include "platform/temp_folder.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/preview_controller.h"
#include "ui/preview_screen.h"

namespace {

// Positions and durations count 100-nanosecond units, so 30 seconds is 300,000,000.
constexpr int64_t kSecond = 10'000'000;

// The preview's part of the main window, laid out loosely.
struct Harness {
    QWidget window;
    CPreviewScreen* screen = new CPreviewScreen(&window);
    QPushButton* play = new QPushButton(&window);
    QLabel* position = new QLabel(&window);
    QSlider* seekBar = new QSlider(Qt::Horizontal, &window);
    // The controller reads the rows, tracks and selection through hooks, so a test changes these
    // members directly and the next call sees the new values.
    std::vector<std::string> rows;  // the job list: a path per row
    TrackChoice tracks;             // every row's audio and subtitles
    int selected = -1;
    std::vector<QString> messages;
    std::unique_ptr<CPreviewController> ctrl;

    Harness() {
        window.resize(400, 300);
        // The aspect test relies on this size: its pictures must be 287 x 184 and its sample
        // points are chosen for it.
        screen->setGeometry(10, 10, 287, 184);  // 191 x 113 dialog units
        position->setGeometry(10, 200, 80, 20);
        seekBar->setGeometry(100, 200, 150, 20);
        CPreviewController::Hooks hooks;
        hooks.firstSelectedRow = [this] { return selected; };
        // A row outside the list, including the -1 of no selection, gives an empty path instead of
        // reading past the vector.
        hooks.jobPath = [this](int row) {
            return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)]
                                                                   : std::string();
        };
        hooks.jobTracks = [this](int) { return tracks; };
        hooks.showMessage = [this](const QString& text) { messages.push_back(text); };
        ctrl = std::make_unique<CPreviewController>(screen, play, position, seekBar, hooks);
        ctrl->SetAudioOutput("null");
        ctrl->DrawPreviewScreenBackground();
        window.show();
    }
    // The controller was given raw pointers to the widgets and hooks that capture this object, so
    // it is destroyed while all of them still exist.
    ~Harness() { ctrl.reset(); }

    // Generous: mpv runs slowly under the sanitizers on a loaded machine.
    bool WaitFor(const std::function<bool()>& pred, int ms = 15000) { return QTest::qWaitFor(pred, ms); }
    // Waits until mpv has played from the last seek and a picture was drawn.
    bool WaitForPicture() {
        // The count is taken at the call, so pictures drawn earlier do not satisfy the wait. It
        // returns false if no new one arrives in time.
        const int64_t before = ctrl->Player().FramesRendered();
        return WaitFor([&] { return ctrl->Player().FramesRendered() > before; });
    }
    // No position reads as -1, which fails the "greater than" waits instead of dereferencing an
    // empty optional.
    int64_t Position() { return ctrl->CurrentPosition().value_or(-1); }
    std::string Text() const { return position->text().toStdString(); }

    // A drag of the seek bar's thumb through the given percentages.
    void Drag(const std::vector<int>& percents, const std::function<void()>& during = {}) {
        // Qt emits sliderPressed here, sliderMoved for each new position while the slider is down,
        // and sliderReleased at the end. The during callback runs before the release, so it sees
        // the state that holds in mid-drag.
        seekBar->setSliderDown(true);
        for (int p : percents) seekBar->setSliderPosition(p);
        if (during) during();
        seekBar->setSliderDown(false);
    }
    // A click in the groove or a key: one move, done at once.
    void Step(int percent) {
        // The slider is never marked as down, so no pressed, moved or released signal goes out;
        // the change arrives through actionTriggered and valueChanged.
        seekBar->setSliderPosition(percent);
        seekBar->triggerAction(QAbstractSlider::SliderMove);
    }
};

// Reads the frame number back out of a saved picture, which lets a test name the exact frame: 30 s
// at 25 frames a second is 750.
int FrameIndexOfFile(const std::string& bmp) { return probe_test::FrameIndexOf(media::ReadBmpFile(bmp)); }

// The sixty-second clip is made once and shared by the suite, while each test builds its own
// Harness and so its own controller.
class PreviewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new mkmedia::TempDir("preview-ui");
        const mkmedia::MediaRecipe r = probe_test::SixtySecondClip();
        s_sixty = s_dir->file("sixty.avi");
        // A failed build leaves the path empty, and SetUp turns that into a fatal failure of each
        // test before it uses the clip.
        if (!mkmedia::make_media(r, s_sixty).ok) s_sixty.clear();
    }
    static void TearDownTestSuite() {
        // Releases must finish before the folder is deleted, since a player still closing may hold
        // one of its files open.
        media::PreviewPlayer::WaitForReleases();
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(s_sixty.empty()); }
    // Returns an empty path on failure, so callers must assert that the result is not empty before
    // using it.
    static std::string MakePreset(const std::string& preset, const std::string& name) {
        const std::string path = s_dir->file(name);
        return mkmedia::make_media(mkmedia::preset(preset), path).ok ? path : std::string();
    }

    static mkmedia::TempDir* s_dir;
    static std::string s_sixty;
};
mkmedia::TempDir* PreviewTest::s_dir = nullptr;
std::string PreviewTest::s_sixty;

TEST_F(PreviewTest, PlayPauseResumeStop) {
    // Capturing starts before the controller exists, because the lines checked at the end come
    // from the whole run.
    probe_test::LogCapture log;
    Harness h;
    h.rows = {s_sixty, s_sixty};
    // Taken before the first play; pausing must replace this picture and stopping must bring it
    // back.
    const QImage background = h.screen->Picture();
    ASSERT_FALSE(background.isNull()) << "ScreenBackground.bmp beside the program";

    h.ctrl->OnBtnPlayPreview();  // no row selected: nothing
    EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewStopped);
    EXPECT_FALSE(h.ctrl->Player().IsOpen());

    h.selected = 0;
    h.ctrl->OnBtnPlayPreview();
    EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewPlaying);
    EXPECT_EQ(h.ctrl->CurrentItem(), 0);
    EXPECT_EQ(h.play->toolTip(), "Pause");
    EXPECT_EQ(h.play->accessibleName(), "Pause");
    EXPECT_TRUE(h.ctrl->TimerRunning());
    EXPECT_TRUE(h.seekBar->isEnabled());
    EXPECT_TRUE(h.screen->ShowsVideo());
    EXPECT_NEAR(static_cast<double>(h.ctrl->StreamDuration()) / kSecond, 60.0, 0.1);
    ASSERT_TRUE(h.WaitFor([&] { return h.Position() > kSecond / 2; }));
    EXPECT_FALSE(h.screen->VideoFrame().isNull());

    // Pause: the paused picture replaces the screen's picture.
    const std::string snapshot = platform::TempFilePath(CPreviewController::kPauseSnapshotName);
    // The snapshot name is shared between tests and runs. Removing an old file proves that the one
    // found below was written by this pause.
    std::remove(snapshot.c_str());
    h.ctrl->OnBtnPlayPreview();
    EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewPaused);
    EXPECT_EQ(h.play->toolTip(), "Play");
    EXPECT_FALSE(h.ctrl->TimerRunning());
    EXPECT_FALSE(h.screen->ShowsVideo());
    EXPECT_EQ(GetPathKind(snapshot), 1);
    EXPECT_NE(h.screen->Picture(), background);
    // Two readings 300 ms apart must be equal, which shows that mpv itself halted and not just the
    // button and the timer.
    const int64_t pausedAt = h.Position();
    QTest::qWait(300);
    EXPECT_EQ(h.Position(), pausedAt);

    // Play while paused resumes the same file, whatever row is selected now.
    h.selected = 1;
    h.ctrl->OnBtnPlayPreview();
    EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewPlaying);
    EXPECT_EQ(h.ctrl->CurrentItem(), 0);
    EXPECT_TRUE(h.WaitFor([&] { return h.Position() > pausedAt + kSecond / 5; }));

    h.ctrl->OnBtnStopPreview();
    EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewStopped);
    EXPECT_EQ(h.ctrl->CurrentItem(), -1);
    EXPECT_EQ(h.Text(), "00:00:00");
    EXPECT_EQ(h.seekBar->value(), 0);
    EXPECT_EQ(h.play->toolTip(), "Play");
    EXPECT_FALSE(h.ctrl->TimerRunning());
    EXPECT_EQ(h.screen->Picture(), background);
    EXPECT_TRUE(h.ctrl->Player().IsOpen());  // built until the next play or release

    // Stop then Play takes the row selected now.
    h.ctrl->OnBtnPlayPreview();
    EXPECT_EQ(h.ctrl->CurrentItem(), 1);
    EXPECT_TRUE(h.messages.empty());

    // The log text is checked as behaviour, so rewording one of these lines or renaming the
    // function it mentions breaks this test.
    for (const char* line :
         {"ret=0, mpv_command(play) in StartPreview", "ret=0, mpv_command(pause) in PausePreview",
          "ret=0, mpv_command(stop) in StopPreview", "Current preview item 0",
          "Click preview play button in OnBtnPlayPreview",
          "m_PreviewStatus=2, Click preview pause button in OnBtnPausePreview"})
        EXPECT_TRUE(log.has(line)) << line;
}

TEST_F(PreviewTest, SeekBarAtHalfShowsHalfTheLength) {
    Harness h;
    h.rows = {s_sixty};
    h.selected = 0;
    h.ctrl->OnBtnPlayPreview();
    h.ctrl->OnBtnPlayPreview();  // paused
    // Half of the 60 s clip is 30 s. The position check below divides integers, so anything from
    // 30 s up to just under 31 s passes.
    h.Step(50);
    EXPECT_EQ(h.Text(), "00:00:30");
    EXPECT_EQ(h.Position() / kSecond, 30);
    EXPECT_EQ(h.ctrl->Player().GetState(), media::PlayerState::paused);
    // The paused picture becomes the frame at 30 s (25 frames a second).
    const std::string snapshot = platform::TempFilePath(CPreviewController::kPauseSnapshotName);
    // The new picture arrives some time after the seek, so the file is polled until it holds the
    // expected frame.
    EXPECT_TRUE(h.WaitFor([&] { return FrameIndexOfFile(snapshot) == 750; }));
    // The timer does not run while paused, so the position is read by hand. Converting it back to
    // a percentage may be off by one.
    h.ctrl->ReadMediaPosition();
    EXPECT_NEAR(h.seekBar->value(), 50, 1);
    EXPECT_EQ(h.Text(), "00:00:30");
}

// Covers both the controller's status and the player's own state, because the player is held
// during a drag and must then return to what it was doing.
TEST_F(PreviewTest, DraggingTheSeekBarRestoresTheStateBefore) {
    struct Case {
        const char* what;
        int32_t status;  // m_PreviewStatus before and after
        media::PlayerState after;
    };
    const Case cases[] = {
        {"playing", kPreviewPlaying, media::PlayerState::running},
        {"stopped", kPreviewStopped, media::PlayerState::stopped},
        {"paused", kPreviewPaused, media::PlayerState::paused},
    };
    const std::string snapshot = platform::TempFilePath(CPreviewController::kPauseSnapshotName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.rows = {s_sixty};
        h.selected = 0;
        h.ctrl->OnBtnPlayPreview();
        if (c.status == kPreviewStopped) h.ctrl->OnBtnStopPreview();
        // Play and pause share one handler, so the second call pauses.
        if (c.status == kPreviewPaused) h.ctrl->OnBtnPlayPreview();
        ASSERT_EQ(h.ctrl->PreviewStatus(), c.status);
        const QImage pictureBefore = h.screen->Picture();

        // Three moves in one drag: the text must follow the last of them, 50 percent of 60 s,
        // before the slider is let go. The player must not be running even if it was when the drag
        // began.
        h.Drag({10, 25, 50}, [&] {
            EXPECT_NE(h.ctrl->Player().GetState(), media::PlayerState::running);
            EXPECT_EQ(h.Text(), "00:00:30");
        });
        EXPECT_EQ(h.ctrl->Player().GetState(), c.after);
        EXPECT_EQ(h.ctrl->PreviewStatus(), c.status);
        EXPECT_EQ(h.Text(), "00:00:30");
        // A paused preview shows a still picture, so the drag has to replace it with frame 750 as
        // well as move the position.
        if (c.status == kPreviewPaused) {
            EXPECT_TRUE(h.WaitFor([&] { return FrameIndexOfFile(snapshot) == 750; }));
            EXPECT_NE(h.screen->Picture(), pictureBefore);
        }
        if (c.status == kPreviewPlaying) {
            // Passing 30.2 s shows that playback really went on from the drop point instead of
            // just reporting a running state.
            EXPECT_TRUE(h.WaitFor([&] { return h.Position() > 30 * kSecond + kSecond / 5; }));
        }
        // A second drag starts from the state restored by the first.
        h.Drag({20});
        EXPECT_EQ(h.ctrl->Player().GetState(), c.after);
    }
}

TEST_F(PreviewTest, EndOfFileStopsAndRewinds) {
    Harness h;
    h.rows = {s_sixty};
    h.selected = 0;
    h.ctrl->OnBtnPlayPreview();
    // Leaves 0.6 s to play, so the end comes soon without sitting through the clip.
    h.Step(99);  // 59.4 s
    EXPECT_EQ(h.ctrl->Player().GetState(), media::PlayerState::running);
    // Nobody presses Stop here. The change has to come from the player reaching the end, handled
    // while the wait runs the event loop.
    ASSERT_TRUE(h.WaitFor([&] { return h.ctrl->PreviewStatus() == kPreviewStopped; }));
    EXPECT_TRUE(h.WaitFor([&] { return h.play->toolTip() == "Play"; }));
    EXPECT_EQ(h.Text(), "00:00:00");
    EXPECT_EQ(h.seekBar->value(), 0);
    EXPECT_EQ(h.ctrl->CurrentItem(), -1);
    EXPECT_FALSE(h.ctrl->TimerRunning());
    // The rewind may finish later than the status change, so position 0 is waited for and not read
    // once.
    EXPECT_TRUE(h.WaitFor([&] { return h.Position() == 0; }));
    // Played again from the start.
    h.ctrl->OnBtnPlayPreview();
    EXPECT_TRUE(h.WaitFor([&] { return h.Position() > kSecond / 5; }));
    // The upper bound tells a restart from the beginning apart from one that carries on near 59 s.
    EXPECT_LT(h.Position(), 10 * kSecond);
}

TEST_F(PreviewTest, FilesThatPlayWithoutAPicture) {
    const std::string noDecoder = MakePreset("avi_mpeg4_pcm", "nodecoder.avi");
    ASSERT_FALSE(noDecoder.empty());
    // An AVI video stream's strf chunk holds a BITMAPINFOHEADER, whose four-byte codec code starts
    // at byte 16. Overwriting it with an unknown code leaves an intact file whose video has no
    // decoder.
    ASSERT_TRUE(probe_test::PatchAviStrf(noDecoder, 0, 16, "ZQZQ", 4));
    const std::string audioOnly = MakePreset("audio_only", "audio.mp3");
    ASSERT_FALSE(audioOnly.empty());
    struct Case {
        const char* what;
        std::string path;
        size_t messages;
    };
    const Case cases[] = {
        {"video without a decoder", noDecoder, 1},
        {"audio only", audioOnly, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.rows = {c.path};
        h.selected = 0;
        const QImage background = h.screen->Picture();
        h.ctrl->OnBtnPlayPreview();
        // Undecodable video is reported once, while a file that has no video at all is normal and
        // gives no message. Both count as playing.
        ASSERT_EQ(h.messages.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(h.messages[0], "Can't play this file. Please install appropriate decoder.");
        }
        EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewPlaying);
        EXPECT_TRUE(h.WaitFor([&] { return h.Position() > kSecond / 5; }));  // the sound plays
        EXPECT_FALSE(h.screen->ShowsVideo());
        h.ctrl->OnBtnPlayPreview();  // pause: no picture to take
        EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewPaused);
        // Without a video frame there is no snapshot to show, so pausing must leave the background
        // in place.
        EXPECT_EQ(h.screen->Picture(), background);
    }
}

TEST_F(PreviewTest, PicturesKeepTheDisplayAspect) {
    struct Case {
        const char* preset;
        bool barsAtSides;  // else above and below
    };
    const Case cases[] = {
        {"portrait", true},                // 240 x 320
        {"anamorphic_mpeg2_16x9", false},  // 720 x 480 shown 16:9
    };
    // Near-black counts as black, which leaves room for compression noise and scaling at the
    // picture's edges.
    const auto black = [](const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 24; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const std::string path = MakePreset(c.preset, std::string(c.preset) + ".src");
        ASSERT_FALSE(path.empty());
        Harness h;
        h.rows = {path};
        h.selected = 0;
        h.ctrl->OnBtnPlayPreview();
        ASSERT_TRUE(h.WaitForPicture());
        // The point 143, 92 is the middle of the 287 x 184 screen and lies inside the picture for
        // both shapes.
        ASSERT_TRUE(h.WaitFor([&] { return !black(h.screen->VideoFrame(), 143, 92); }));
        h.ctrl->OnBtnPlayPreview();  // paused: the snapshot picture
        // The live frame and the paused snapshot reach the screen by different ways, so both must
        // have the same size and bars.
        for (const QImage& img : {h.screen->VideoFrame(), h.screen->Picture()}) {
            ASSERT_EQ(img.size(), QSize(287, 184));
            EXPECT_FALSE(black(img, 143, 92));
            // At 184 high, a 240 x 320 picture is 138 wide, leaving about 74 columns on each side,
            // so x = 3 is in a bar. At 287 wide, a 16:9 picture is about 161 high, leaving about
            // 11 rows above and below, so y = 3 is in one.
            const QPoint edge = c.barsAtSides ? QPoint(3, 92) : QPoint(143, 3);
            EXPECT_TRUE(black(img, edge.x(), edge.y()));
            // The other pair of edges must show picture. This catches a picture that was shrunk in
            // both directions.
            const QPoint other = c.barsAtSides ? QPoint(143, 3) : QPoint(3, 92);
            EXPECT_FALSE(black(img, other.x(), other.y()));
        }
    }
}

// The job's subtitles show in the preview, playing and in the paused
// picture: a stream of the file, or a file beside it. Without a choice none
// are drawn.
TEST_F(PreviewTest, ShowsTheJobsSubtitles) {
    mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_mp3");
    r.container = "matroska";
    r.duration = 4.0;
    mkmedia::SubtitleCue cue;  // white blocks, on screen the whole time
    cue.start = 0.0;
    cue.end = 4.0;
    mkmedia::SubtitleTrackRecipe subs;
    subs.language = "eng";
    subs.cues = {cue};
    r.subtitles = {subs};
    const std::string path = s_dir->file("subtitled.mkv");
    ASSERT_TRUE(mkmedia::make_media(r, path).ok);
    const std::string srt = s_dir->file("subtitled.srt");
    // The file sits beside the video under the same base name, as players often look for one on
    // their own. Loading it unasked would put the blocks into the baseline, and the later cases
    // could not rise above it.
    ASSERT_TRUE(mkmedia::write_subtitle_file(srt, "srt", {cue}).ok);
    const media::MediaTracks offered = media::ProbeTracks(path);
    ASSERT_EQ(offered.subtitles.size(), 1u);

    // White pixels in the screen's lower third, where subtitles sit.
    const auto white = [](const QImage& img) {
        int n = 0;
        // On the 184-row screen this counts rows 122 to 183. The limit of 230 per channel accepts
        // white that scaling or compression has dulled a little.
        for (int y = img.height() * 2 / 3; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                n += qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230;
            }
        return n;
    };
    TrackChoice stream, file;
    // The choice takes the index reported by the probe, not the place in the offered list.
    stream.nSubtitleStream = offered.subtitles[0].nIndex;
    file.strSubtitleFile = srt;
    struct Case {
        const char* name;
        TrackChoice tracks;
    };
    // Stays -1 until the case without subtitles has run. That case must come first, since the
    // other two are judged against its count.
    int without = -1;
    for (const Case& c : {Case{"no choice", TrackChoice{}}, Case{"the stream", stream}, Case{"the file", file}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.rows = {path};
        h.tracks = c.tracks;
        h.selected = 0;
        h.ctrl->OnBtnPlayPreview();
        ASSERT_TRUE(h.WaitForPicture());
        if (without < 0) {
            // Looks at more than ten pictures' worth of playback before taking the baseline, so
            // that subtitles drawn slightly late would still be counted.
            ASSERT_TRUE(h.WaitFor([&] { return h.ctrl->Player().FramesRendered() > 10; }));
            h.ctrl->OnBtnPlayPreview();  // paused
            // Taking the larger of the live and paused counts makes one baseline that serves both
            // comparisons below.
            without = std::max(white(h.screen->VideoFrame()), white(h.screen->Picture()));
            continue;
        }
        EXPECT_TRUE(h.WaitFor([&] { return white(h.screen->VideoFrame()) > without + 100; }));
        h.ctrl->OnBtnPlayPreview();  // paused: the snapshot keeps them
        ASSERT_TRUE(h.WaitFor([&] { return !h.screen->Picture().isNull(); }));
        EXPECT_GT(white(h.screen->Picture()), without + 100);
    }
}

TEST_F(PreviewTest, PreviewFollowsItsFileThroughDeletesAndMoves) {
    enum Op { kDelete, kSwap };
    struct Case {
        const char* what;
        size_t rows;
        Op op;
        int a, b;      // delete: a; swap: rows a and b
        int expected;  // previewed row afterwards, -1 released
    };
    // Row 1 is previewed in the three-row cases. Swapping 0 and 1 carries it to 0, deleting row 0
    // also gives 0, and deleting row 2 leaves it at 1. The swaps name the rows in either order.
    const Case cases[] = {
        {"previewed row moved down", 3, kSwap, 1, 2, 2}, {"previewed row moved up", 3, kSwap, 1, 0, 0},
        {"row above moved down", 3, kSwap, 0, 1, 0},     {"row below moved up", 3, kSwap, 2, 1, 2},
        {"row above deleted", 3, kDelete, 0, 0, 0},      {"row below deleted", 3, kDelete, 2, 0, 1},
        {"previewed row deleted", 3, kDelete, 1, 0, -1}, {"last remaining row deleted", 1, kDelete, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        // The endings make the row names distinct. The selected row gets the plain path back
        // below, because it is the one that is opened.
        for (size_t i = 0; i < c.rows; ++i) h.rows.push_back(s_sixty + "#" + std::to_string(i));
        h.selected = c.rows == 1 ? 0 : 1;
        // Every row is the same file; what is previewed is tracked by name.
        const std::string previewed = h.rows[static_cast<size_t>(h.selected)];
        h.rows[static_cast<size_t>(h.selected)] = s_sixty;
        std::vector<std::string> names = h.rows;
        // This list is the test's own model of the job list and keeps the distinct name of the
        // previewed row, so the name can be followed through the change.
        names[static_cast<size_t>(h.selected)] = previewed;
        h.ctrl->OnBtnPlayPreview();
        ASSERT_EQ(h.ctrl->PreviewStatus(), kPreviewPlaying);

        const size_t before = names.size();
        if (c.op == kDelete) {
            names.erase(names.begin() + c.a);
            // The controller is told after the row is gone but receives the count from before, so
            // deleting row 0 of three passes 0 and 3.
            h.ctrl->OnRowDeleted(c.a, static_cast<int>(before));
        } else {
            std::swap(names[static_cast<size_t>(c.a)], names[static_cast<size_t>(c.b)]);
            h.ctrl->OnRowsSwapped(c.a, c.b);
        }
        EXPECT_EQ(h.ctrl->CurrentItem(), c.expected);
        if (c.expected >= 0) {
            // Checks the table itself: the expected index must hold the previewed name in the
            // changed list.
            EXPECT_EQ(names[static_cast<size_t>(c.expected)], previewed);
            EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewPlaying);
        } else {
            EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewStopped);
            // Deleting the previewed row closes the player, whereas the Stop button leaves it
            // open.
            EXPECT_FALSE(h.ctrl->Player().IsOpen());
            EXPECT_EQ(h.play->toolTip(), "Play");
        }
    }
}

TEST_F(PreviewTest, ReleaseAtAnyPoint) {
    Harness h;
    h.rows = {s_sixty};
    h.ctrl->ReleasePreview();  // nothing loaded
    h.selected = 0;
    h.ctrl->OnBtnPlayPreview();
    ASSERT_TRUE(h.WaitForPicture());
    h.ctrl->ReleasePreview();  // while playing
    EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewStopped);
    EXPECT_FALSE(h.ctrl->Player().IsOpen());
    EXPECT_FALSE(h.screen->ShowsVideo());
    // A second release in a row must be harmless, as must the one above made before anything was
    // loaded.
    h.ctrl->ReleasePreview();
    // The commands after a release do nothing until the next play.
    h.ctrl->OnBtnStopPreview();
    h.ctrl->ReadMediaPosition();
    // Ends a drag that never began, on a player that is already closed.
    h.ctrl->HandleTrackbar(CPreviewController::kEndTrack);
    QTest::qWait(100);  // posts from mpv still queued find nothing to do
    EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewStopped);
    // A release is not final: the same controller must be able to open the file again.
    h.ctrl->OnBtnPlayPreview();
    EXPECT_EQ(h.ctrl->PreviewStatus(), kPreviewPlaying);
}

}  // namespace

namespace {

// An HDR video (HLG, as phones record it) shows in the preview with the
// colours of the SDR picture it was made from, as the converter writes it:
// tone mapped, not washed out.
TEST_F(PreviewTest, HdrVideoShowsToneMapped) {
    if (!avcodec_find_encoder_by_name("libx265")) GTEST_SKIP() << "no HEVC encoder in the installed libraries";
    // Both clips share size, bit depth, bars and encoder settings, so a colour difference points
    // to the HDR handling.
    auto bars = [](mkmedia::MediaRecipe::Hdr hdr) {
        mkmedia::MediaRecipe r = mkmedia::preset("mp4_h264_aac");
        r.video_codec = "libx265";
        r.width = 640;
        r.height = 360;
        r.duration = 2.0;
        r.color_bars = true;
        r.hdr = hdr;
        r.pix_fmt = "yuv420p10le";
        if (hdr == mkmedia::MediaRecipe::Hdr::none) {
            r.color_primaries = AVCOL_PRI_BT709;
            r.color_trc = AVCOL_TRC_BT709;
            r.colorspace = AVCOL_SPC_BT709;
        }
        // A low quantizer keeps the bars' colours close to the source, so that encoding loss uses
        // up little of the tolerance of 16 below.
        r.video_options = {{"preset", "ultrafast"}, {"x265-params", "log-level=error:qp=6"}};
        return r;
    };
    // The eight bars' colours along a row above the sliding square.
    auto barColours = [](const std::string& path, std::string* filter) {
        // Fatal assertions need a function returning void, so a missing picture is reported as an
        // empty list, which the size checks below turn into a failure.
        std::vector<QRgb> colours;
        Harness h;
        h.rows = {path};
        h.selected = 0;
        h.ctrl->OnBtnPlayPreview();
        if (!h.WaitForPicture()) return colours;
        h.ctrl->OnBtnPlayPreview();  // paused
        *filter = h.ctrl->Player().VideoFilter();
        const QImage img = h.screen->VideoFrame();
        // Samples the middle of each eighth of the width: on a 287-pixel screen bar 0 is read at x
        // = 17 and bar 7 at x = 269. Row 46 of 184 lies below the bar above the 16:9 picture.
        for (int b = 0; b < 8; ++b) colours.push_back(img.pixel(img.width() * (2 * b + 1) / 16, img.height() / 4));
        return colours;
    };
    const std::string sdr = s_dir->file("bars_sdr.mp4"), hlg = s_dir->file("bars_hlg.mp4");
    ASSERT_TRUE(mkmedia::make_media(bars(mkmedia::MediaRecipe::Hdr::none), sdr).ok);
    ASSERT_TRUE(mkmedia::make_media(bars(mkmedia::MediaRecipe::Hdr::hlg), hlg).ok);
    std::string sdrFilter, hlgFilter;
    const std::vector<QRgb> want = barColours(sdr, &sdrFilter), got = barColours(hlg, &hlgFilter);
    ASSERT_EQ(want.size(), 8u);
    ASSERT_EQ(got.size(), 8u);
    // Ordinary video must get no filter at all, so tone mapping cannot alter its colours and it
    // can serve as the reference.
    EXPECT_EQ(sdrFilter, "");
    EXPECT_NE(hlgFilter.find("tonemap"), std::string::npos) << hlgFilter;
    for (int b = 0; b < 8; ++b) {
        SCOPED_TRACE(b);
        // Printed for passing runs too, so the distance to the tolerance can be seen when a
        // library changes.
        std::printf("bar %d: SDR %3d %3d %3d, HLG %3d %3d %3d\n", b, qRed(want[b]), qGreen(want[b]), qBlue(want[b]),
                    qRed(got[b]), qGreen(got[b]), qBlue(got[b]));
        EXPECT_NEAR(qRed(got[b]), qRed(want[b]), 16);
        EXPECT_NEAR(qGreen(got[b]), qGreen(want[b]), 16);
        EXPECT_NEAR(qBlue(got[b]), qBlue(want[b]), 16);
    }
}

}  // namespace
