// Frame grabs on the worker thread: the exact picture for every request,
// whichever way the times jump (decoding on from the last picture or seeking
// back), requests replacing waiting ones, and a worker destroyed while busy.
#include "media/frame_grab_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/media/probe_test_media.h"

namespace {

using Result = media::FrameGrabWorker::Result;

// Collects the worker's results and waits for them.
struct Results {
    // Guards list, which the worker's thread appends to while the test thread searches it.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Result> list;
    // The callback keeps a pointer to this object, so the Results must outlive the worker. The
    // tests ensure this by declaring it first: locals are destroyed in reverse order, the worker
    // before its sink.
    media::FrameGrabWorker::Callback Sink() {
        return [this](Result r) {
            std::lock_guard<std::mutex> lock(mutex);
            list.push_back(std::move(r));
            cv.notify_all();
        };
    }
    // Waits until the result of request n has arrived; false on time-out.
    bool WaitFor(uint64_t n) {
        // The condition is checked under the lock before the first wait and after each wake-up, so
        // a result that arrived earlier is not missed. The whole list is searched because results
        // of other requests may come in between. The limit turns a hung worker into a failed test.
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const Result& r : list)
                if (r.nRequest == n) return true;
            return false;
        });
    }
    // Returns a copy, since a later push_back may move the list's elements. An unknown number
    // gives a default Result, so call WaitFor first.
    Result Get(uint64_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Result& r : list)
            if (r.nRequest == n) return r;
        return {};
    }
};

class FrameGrabWorkerTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so files of different tests cannot
    // clash.
    mkmedia::TempDir dir{"grab-worker"};
    std::string error;
};

TEST_F(FrameGrabWorkerTest, EveryRequestGetsThePictureAtItsTime) {
    mkmedia::MediaRecipe mp4 = mkmedia::preset("bframes");
    mp4.container = "mp4";  // keyframe index, reordered pictures
    // A keyframe every 50 pictures, or 2 s at 25 pictures per second, so most requested times fall
    // well between keyframes and need decoding from an earlier one.
    mp4.gop_size = 50;
    mp4.duration = 6.0;
    mkmedia::MediaRecipe ps = mkmedia::preset("mpeg_ps_mpeg2_mp2");  // no index, clock starting above 0
    ps.duration = 6.0;
    ps.max_b_frames = 2;
    ps.gop_size = 50;
    const struct {
        const char* file;
        mkmedia::MediaRecipe recipe;
    } inputs[] = {{"bframes.mp4", mp4}, {"program.mpg", ps}};
    // Forward in small steps (decoding on), back, across keyframes, the same
    // time again, past the end.
    const double times[] = {0.0, 0.04, 0.5, 0.52, 1.9, 2.1, 1.0, 1.0, 3.96, 4.4, 0.3, 5.5, 2.0, 99.0, 5.0};
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.file);
        const std::string path = probe_test::Make(dir, in.file, in.recipe, &error);
        ASSERT_FALSE(path.empty()) << error;
        Results results;
        media::FrameGrabWorker worker(path, 0, 0, results.Sink());  // the pictures' own size
        for (double t : times) {
            SCOPED_TRACE(t);
            // Waiting for each answer before asking again keeps any request from being replaced,
            // so all the times are really served.
            const uint64_t n = worker.Request(t);
            ASSERT_TRUE(results.WaitFor(n));
            const Result r = results.Get(n);
            ASSERT_EQ(r.nStatus, 0);
            EXPECT_EQ(r.dSeconds, t);
            // Each picture carries its own number, which is compared with the one due at that
            // time: 1.9 s gives 47.5, so picture 47. The small addend keeps a product that lands
            // just under a whole number from being rounded down to the picture before. 6 s hold
            // pictures 0 to 149, so a request at 99 s must give the last one.
            EXPECT_EQ(probe_test::FrameIndexOf(r.image), std::min(149, static_cast<int>(std::floor(t * 25 + 1e-6))));
        }
        // A prefetch on the way changes nothing of what the request gets.
        for (double t : {3.0, 3.3, 3.36}) worker.Prefetch(t);
        const uint64_t n = worker.Request(3.4);
        ASSERT_TRUE(results.WaitFor(n));
        // 3.4 s x 25 = picture 85.
        EXPECT_EQ(probe_test::FrameIndexOf(results.Get(n).image), 85);
    }
}

// Posts requests faster than they can be decoded and checks which ones are answered. The newest
// one must be among them, whatever was dropped before it.
TEST_F(FrameGrabWorkerTest, NewerRequestReplacesAWaitingOne) {
    const std::string path = probe_test::Make(dir, "clip.avi", mkmedia::preset("long_10s"), &error);
    ASSERT_FALSE(path.empty()) << error;
    Results results;
    uint64_t last = 0;
    {
        media::FrameGrabWorker worker(path, 89, 68, results.Sink());
        // The times run from 0 to 49 x 0.19 = 9.31 s, inside the 10 s clip.
        for (int i = 0; i < 50; ++i) last = worker.Request(i * 0.19);
        ASSERT_TRUE(results.WaitFor(last));
    }
    std::lock_guard<std::mutex> lock(results.mutex);
    EXPECT_LT(results.list.size(), 50u);  // waiting ones were dropped
    EXPECT_EQ(results.list.back().nRequest, last);
    // The result has exactly the size passed to the constructor.
    EXPECT_EQ(results.list.back().image.width, 89);
    EXPECT_EQ(results.list.back().image.height, 68);
    // Strictly rising numbers show that the order is kept and that no request is answered twice.
    for (size_t i = 1; i < results.list.size(); ++i) EXPECT_GT(results.list[i].nRequest, results.list[i - 1].nRequest);
}

TEST_F(FrameGrabWorkerTest, DestroyedWhileBusyReportsNothingMore) {
    const std::string path = probe_test::Make(dir, "clip.avi", mkmedia::preset("long_10s"), &error);
    ASSERT_FALSE(path.empty()) << error;
    Results results;
    {
        media::FrameGrabWorker worker(path, 0, 0, results.Sink());
        // Close to the end of the 10 s clip, so the worker is likely still decoding when the block
        // ends and destroys it.
        worker.Request(9.9);
        worker.Prefetch(5.0);
    }
    // Read without the lock, which relies on the destructor having ended the worker's thread. At
    // most one entry is possible: the request may have finished in time, while a prefetch reports
    // nothing.
    const size_t after = results.list.size();
    EXPECT_LE(after, 1u);
}

// A source that cannot deliver a picture must still answer, otherwise a caller waiting for its
// request number would wait for ever. The answer carries a negative status and an empty image.
TEST_F(FrameGrabWorkerTest, FilesWithoutPicturesAnswerWithAStatus) {
    const std::string audio = probe_test::Make(dir, "tone.mp3", mkmedia::preset("audio_only"), &error);
    ASSERT_FALSE(audio.empty()) << error;
    for (const std::string& path : {audio, dir.file("missing.avi")}) {
        SCOPED_TRACE(path);
        Results results;
        media::FrameGrabWorker worker(path, 10, 10, results.Sink());
        const uint64_t n = worker.Request(1.0);
        ASSERT_TRUE(results.WaitFor(n));
        EXPECT_LT(results.Get(n).nStatus, 0);
        EXPECT_TRUE(results.Get(n).image.empty());
    }
}

TEST_F(FrameGrabWorkerTest, SourceFacts) {
    const std::string video = probe_test::Make(dir, "clip.avi", mkmedia::preset("video_only"), &error);
    const std::string audio = probe_test::Make(dir, "tone.mp3", mkmedia::preset("audio_only"), &error);
    // Fails if either of the two files could not be made.
    ASSERT_FALSE(video.empty() || audio.empty()) << error;
    const struct {
        std::string path;
        // The first column is about opening the file. A file with sound alone opens without error
        // and differs from a missing one by that column and by being seekable.
        bool ok, video, decoder, seekable;
    } cases[] = {
        {video, true, true, true, true},
        {audio, true, false, false, true},  // trimming sound alone still works
        {dir.file("missing.avi"), false, false, false, false},
    };
    for (const auto& c : cases) {
        const media::GrabSourceFacts f = media::ProbeGrabSource(c.path);
        EXPECT_EQ(f.nStatus >= 0, c.ok) << c.path;
        EXPECT_EQ(f.bVideo, c.video) << c.path;
        EXPECT_EQ(f.bDecoder, c.decoder) << c.path;
        EXPECT_EQ(f.bSeekable, c.seekable) << c.path;
    }
}

}  // namespace
