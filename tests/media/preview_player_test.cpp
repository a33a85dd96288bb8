// The preview player on its own: loading, run/pause/seek, positions, the end
// of the file, pictures from the software renderer, failures and release.
// mpv plays with its null audio output.
#include "media/preview_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "media/probe_test_media.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

// Positions and lengths are counted in units of 100 ns, so 30 s is passed to the player as
// 300,000,000.
constexpr int64_t kSecond = 10'000'000;

// The counters are atomic so the player may post from a thread of its own. Neither callback drains
// anything: events stay queued until a test pulls them through PollUntil.
struct CountingHost : media::PreviewHost {
    std::atomic<int> drains{0};
    std::atomic<int> repaints{0};
    void PostEventDrain() override { ++drains; }
    void PostRepaint() override { ++repaints; }
};

// Drains events every few milliseconds until pred holds or the time is up.
bool PollUntil(media::PreviewPlayer& player, const std::function<bool()>& pred, int timeout_ms,
               std::vector<media::PlayerEvent>* events = nullptr) {
    // The steady clock keeps the timeout right even when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // Events are pulled before pred is asked, so a pred that looks at the caller's list
        // already sees what arrived in this round. Without a list they are taken off the queue and
        // dropped.
        player.DrainEvents([events](media::PlayerEvent ev) {
            if (events) events->push_back(ev);
        });
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, because pred may have become true during the final sleep.
    return pred();
}

// Renders the next picture at w x h and reads back the frame index mkmedia
// wrote into it; -1 when no picture came.
int RenderedFrameIndex(media::PreviewPlayer& player, int w, int h) {
    // Waiting also drains events, and with no list passed they are lost. Collect the events a test
    // cares about before calling this.
    if (!PollUntil(
            player, [&] { return player.FrameWaiting(); }, 3000))
        return -1;
    // Four bytes a pixel without row padding: 160 x 120 gives a stride of 640 and a buffer of
    // 76,800 bytes.
    const size_t stride = static_cast<size_t>(w) * 4;
    std::vector<uint8_t> pixels(stride * h);
    if (player.Render(pixels.data(), w, h, stride) < 0) return -1;
    media::Image img;
    img.width = w;
    img.height = h;
    img.rgb.resize(static_cast<size_t>(w) * h * 3);
    // The renderer's blue comes first while Image wants red first, so bytes 0 and 2 of each pixel
    // change places and the fourth is skipped.
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {  // B, G, R, unused
        img.rgb[3 * i] = pixels[4 * i + 2];
        img.rgb[3 * i + 1] = pixels[4 * i + 1];
        img.rgb[3 * i + 2] = pixels[4 * i];
    }
    return probe_test::FrameIndexOf(img);
}

// Making the clip once for the suite saves encoding a minute of video per test, while host and
// player are new for each test and carry no state over.
class PreviewPlayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new mkmedia::TempDir("preview");
        const mkmedia::MediaRecipe r = probe_test::SixtySecondClip();
        s_path = s_dir->file("sixty.avi");
        const mkmedia::Result res = mkmedia::make_media(r, s_path);
        // An empty path is the sign of failure: SetUp asserts on it, so the test bodies do not run
        // without a clip.
        if (!res.ok) s_path.clear();
    }
    static void TearDownTestSuite() {
        // Releases may still be finishing after the last test, and a player could still hold the
        // clip, so they are waited for before the folder object goes.
        media::PreviewPlayer::WaitForReleases();
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(s_path.empty());
        // Set before the test body opens a file, so the run needs no sound device.
        player.SetAudioOutput("null");
    }

    static mkmedia::TempDir* s_dir;
    static std::string s_path;
    // Must stay declared before player: members are destroyed in reverse order, so the host
    // outlives the player that points to it.
    CountingHost host;
    media::PreviewPlayer player{&host};
};
mkmedia::TempDir* PreviewPlayerTest::s_dir = nullptr;
std::string PreviewPlayerTest::s_path;

TEST_F(PreviewPlayerTest, LoadsCuedAtStartAndReportsLengthAndSeekability) {
    ASSERT_EQ(player.Open(s_path, "test"), media::kPlayerOk);
    EXPECT_TRUE(player.IsOpen());
    EXPECT_EQ(player.GetState(), media::PlayerState::stopped);
    // The position starts at -1 so that the 0 expected below can only come from the call.
    int64_t duration = 0, position = -1;
    ASSERT_EQ(player.GetDuration(&duration, "test"), 0);
    EXPECT_NEAR(static_cast<double>(duration) / kSecond, 60.0, 0.1);
    ASSERT_EQ(player.GetCurrentPosition(&position, "test"), 0);
    EXPECT_EQ(position, 0);
    EXPECT_TRUE(player.CanSeekAbsolute("test"));
    // Nothing has called Run yet, so this picture is the cued one.
    EXPECT_EQ(RenderedFrameIndex(player, 160, 120), 0);
    EXPECT_NEAR(player.DisplayAspect(), 4.0 / 3.0, 0.01);
}

TEST_F(PreviewPlayerTest, RunsPausesAndSeeksToTheExactPicture) {
    ASSERT_EQ(player.Open(s_path, "test"), media::kPlayerOk);
    ASSERT_GE(player.Run("test"), 0);
    EXPECT_EQ(player.GetState(), media::PlayerState::running);
    int64_t position = 0;
    // The clock has to pass 2,500,000 units, a quarter of a second, which shows that it really
    // advances and was not just reported as running.
    EXPECT_TRUE(PollUntil(
        player, [&] { return player.GetCurrentPosition(&position, "test") == 0 && position > kSecond / 4; },
        5000));
    EXPECT_GT(host.drains.load(), 0);
    EXPECT_GT(host.repaints.load(), 0);

    ASSERT_GE(player.Pause("test"), 0);
    EXPECT_EQ(player.GetState(), media::PlayerState::paused);
    ASSERT_GE(player.SeekTo(30 * kSecond, "test"), 0);
    // At once, while mpv still seeks, and once it has got there.
    ASSERT_EQ(player.GetCurrentPosition(&position, "test"), 0);
    // Compared exactly: while the seek is under way the player answers with the target asked for,
    // not with a time read from the decoder.
    EXPECT_EQ(position, 30 * kSecond);
    std::vector<media::PlayerEvent> events;
    // The test is on the newest event in the list, so an event drained behind seekDone would keep
    // this waiting.
    EXPECT_TRUE(PollUntil(
        player, [&] { return !events.empty() && events.back() == media::PlayerEvent::seekDone; }, 3000,
        &events));
    ASSERT_EQ(player.GetCurrentPosition(&position, "test"), 0);
    // Whole seconds are compared: 30.0 up to just under 31 passes, 29.99 does not.
    EXPECT_EQ(position / kSecond, 30);
    EXPECT_EQ(RenderedFrameIndex(player, 160, 120), 750);  // 30 s at 25 fps
    // A drag's quick seeks: the newest one wins and is where mpv ends up.
    for (int s : {10, 20, 40}) ASSERT_GE(player.SeekTo(s * kSecond, "test"), 0);
    ASSERT_EQ(player.GetCurrentPosition(&position, "test"), 0);
    EXPECT_EQ(position, 40 * kSecond);
    // Three seeks were asked for, so the pending state is polled instead of counting seekDone
    // events.
    EXPECT_TRUE(PollUntil(player, [&] { return !player.SeekPending(); }, 3000));
    // 40 s at 25 fps is 1000. Stopping at one of the earlier targets would show 250 or 500.
    EXPECT_EQ(RenderedFrameIndex(player, 160, 120), 1000);
    // Still paused: the position does not move on.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(player.GetCurrentPosition(&position, "test"), 0);
    EXPECT_EQ(position / kSecond, 40);
}

TEST_F(PreviewPlayerTest, ReportsTheEndOfTheFileOnce) {
    ASSERT_EQ(player.Open(s_path, "test"), media::kPlayerOk);
    // Starting at 59.5 s leaves half a second to play, far inside the 5 s limit below.
    ASSERT_GE(player.SeekTo(59 * kSecond + kSecond / 2, "test"), 0);
    ASSERT_GE(player.Run("test"), 0);
    std::vector<media::PlayerEvent> events;
    // Captures the list by reference, so each call counts again over what has been drained by
    // then.
    const auto completes = [&] {
        return std::count(events.begin(), events.end(), media::PlayerEvent::complete);
    };
    EXPECT_TRUE(PollUntil(
        player, [&] { return completes() > 0; }, 5000, &events));
    EXPECT_TRUE(player.EndReached());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A condition that never holds makes this drain for the full 50 ms, picking up a second
    // complete event if one was posted during the sleep.
    PollUntil(
        player, [] { return false; }, 50, &events);
    EXPECT_EQ(completes(), 1);
    // Rewinding clears the flag; the file stays loaded.
    ASSERT_GE(player.SeekTo(0, "test"), 0);
    // Polled because the flag need not be cleared by the time SeekTo returns.
    EXPECT_TRUE(PollUntil(
        player, [&] { return !player.EndReached(); }, 3000));
    EXPECT_TRUE(player.IsOpen());
}

TEST_F(PreviewPlayerTest, FilesThatCannotPlay) {
    // Video with an unknown compression: the rest plays, the caller is told.
    const std::string noDecoder = s_dir->file("nodecoder.avi");
    {
        std::string error;
        mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_pcm");
        ASSERT_TRUE(mkmedia::make_media(r, noDecoder).ok);
        // The format block of an AVI video stream is a BITMAPINFOHEADER. Its compression code sits
        // at offset 16, after 4 + 4 + 4 + 2 + 2 bytes, so just the codec's name changes.
        ASSERT_TRUE(probe_test::PatchAviStrf(noDecoder, 0, 16, "ZQZQ", 4));
    }
    EXPECT_EQ(player.Open(noDecoder, "test"), media::kPlayerVideoNotRendered);
    EXPECT_TRUE(player.IsOpen());

    const std::string garbage = s_dir->file("garbage.avi");
    ASSERT_TRUE(mkmedia::write_garbage_file(garbage, 4096, 7).ok);
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing", s_dir->file("missing.avi")},
        {"not media", garbage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same player still had the previous file open, so a failed Open must also leave that
        // one closed.
        EXPECT_EQ(player.Open(c.path, "test"), media::kPlayerFailed);
        EXPECT_FALSE(player.IsOpen());
    }
}

TEST_F(PreviewPlayerTest, ReleaseIsSafeAnywhereAndSilencesTheHost) {
    // Never opened: every call reports failure, release does nothing.
    int64_t value = 0;
    EXPECT_LT(player.Run("test"), 0);
    EXPECT_LT(player.SeekTo(0, "test"), 0);
    EXPECT_LT(player.GetCurrentPosition(&value, "test"), 0);
    EXPECT_FALSE(player.FrameWaiting());
    // The handler is an empty function, which would throw if called. With nothing queued it must
    // not be touched.
    EXPECT_EQ(player.DrainEvents({}), 0);
    player.Release();

    // Released while playing: no call reaches the host afterwards.
    ASSERT_EQ(player.Open(s_path, "test"), media::kPlayerOk);
    ASSERT_GE(player.Run("test"), 0);
    // Waiting for a few repaints makes sure that callbacks are flowing at the moment of the
    // release.
    PollUntil(
        player, [&] { return host.repaints.load() > 3; }, 3000);
    player.Release();
    // Read after Release has returned and compared once the background part is over: from that
    // return on the host may not be called, even while the release is finishing.
    const int drains = host.drains.load(), repaints = host.repaints.load();
    media::PreviewPlayer::WaitForReleases();
    EXPECT_EQ(host.drains.load(), drains);
    EXPECT_EQ(host.repaints.load(), repaints);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_LT(player.GetDuration(&value, "test"), 0);
    player.Release();
}

}  // namespace
