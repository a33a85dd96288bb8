// The probe's decision rules on generated files: what GetFileInfo reports,
// which files isPlayBackAble refuses, and what AddMediaFile makes of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "media/add_media.h"
#include "media/frame_grab.h"
#include "media/probe.h"
#include "tests/media/probe_test_media.h"

namespace {

using probe_test::Make;

// Fixture for tests on generated media. Each test gets a new instance, so its directory and error
// text are its own. Make returns an empty path and fills the error text when generation fails,
// which is why the tests assert on the path before they probe it.
class ProbeRules : public ::testing::Test {
  protected:
    mkmedia::TempDir dir{"probe"};
    std::string error;

    // The preset decides what the file contains, the second argument only what it is called. Keep
    // the order in mind, since both are plain strings.
    std::string MakePreset(const std::string& name, const std::string& file) {
        return Make(dir, file, mkmedia::preset(name), &error);
    }
};

TEST_F(ProbeRules, ReportsStreamsSizeRateDurationAndBitrate) {
    const std::string path = MakePreset("avi_mpeg4_mp2", "clip.avi");
    ASSERT_FALSE(path.empty()) << error;

    const media::MediaInfo info = media::ProbeMediaFile(path);
    ASSERT_EQ(info.status, media::kStatusOk);
    EXPECT_EQ(info.bVideo, 1);
    EXPECT_EQ(info.bAudio, 1);
    EXPECT_EQ(info.nWidth, 320);
    EXPECT_EQ(info.nHeight, 240);
    EXPECT_NEAR(info.dFramerate, 25.0, 1e-9);
    EXPECT_NEAR(info.dSourceLength, 2.0, 0.1);
    const uint64_t size = media::GetFileSize(path);
    ASSERT_GT(size, 0u);
    // Bytes per second are truncated before the multiplication, so the result is a multiple of 8.
    // With 100003 bytes over 2.0 s, 50001.5 becomes 50001 and the rate 400008; multiplying first
    // would give 400012.
    EXPECT_EQ(info.nBitrate, static_cast<int32_t>(std::trunc(size / info.dSourceLength)) * 8);
    EXPECT_TRUE(media::isPlayBackAble(path));

    // Unwanted outputs may be left out; the wanted ones are the same.
    double length = -1;
    // Starting from -1, which is no valid length or rate, shows that the call really wrote both
    // outputs.
    int32_t rate = -1;
    EXPECT_EQ(media::GetFileInfo(path, nullptr, &length, nullptr, nullptr, nullptr, nullptr, &rate),
              media::kStatusOk);
    // Exact equality is intended: leaving out outputs must not switch to another way of working
    // out the length.
    EXPECT_EQ(length, info.dSourceLength);
    EXPECT_EQ(rate, info.nBitrate);
}

TEST_F(ProbeRules, DurationIsTheLongerOfAudioAndVideo) {
    mkmedia::MediaRecipe shortVideo = mkmedia::preset("mp4_mpeg4_aac");
    shortVideo.audio_codec = "";
    shortVideo.duration = 1.0;
    mkmedia::MediaRecipe longAudio = mkmedia::preset("mp4_mpeg4_aac");
    longAudio.video_codec = "";
    longAudio.duration = 3.0;
    const std::string v1 = Make(dir, "v1.mp4", shortVideo, &error);
    ASSERT_FALSE(v1.empty()) << error;
    const std::string a3 = Make(dir, "a3.mp4", longAudio, &error);
    ASSERT_FALSE(a3.empty()) << error;
    // Both recipes are reused with their lengths swapped. The two files made above are already
    // written, so this gives a second pair: video 3 s, audio 1 s.
    shortVideo.duration = 3.0;
    longAudio.duration = 1.0;
    const std::string v3 = Make(dir, "v3.mp4", shortVideo, &error);
    ASSERT_FALSE(v3.empty()) << error;
    const std::string a1 = Make(dir, "a1.mp4", longAudio, &error);
    ASSERT_FALSE(a1.empty()) << error;

    // MP4 stores each stream's length; Matroska only as a tag beside the
    // container's length.
    for (const std::string ext : {".mp4", ".mkv"}) {
        SCOPED_TRACE(ext);
        const std::string audioLonger = dir.file("audio_longer" + ext);
        const std::string videoLonger = dir.file("video_longer" + ext);
        // MergeFiles picks the container from the output name's extension and copies packets
        // without encoding again, so both rounds test the same streams and differ only in where
        // the lengths are stored. The video input comes first and gets stream index 0.
        ASSERT_TRUE(probe_test::MergeFiles({v1, a3}, audioLonger));
        ASSERT_TRUE(probe_test::MergeFiles({v3, a1}, videoLonger));

        const media::MediaInfo a = media::ProbeMediaFile(audioLonger);
        ASSERT_EQ(a.status, media::kStatusOk);
        EXPECT_EQ(a.bVideo, 1);
        EXPECT_EQ(a.bAudio, 1);
        EXPECT_NEAR(a.dSourceLength, 3.0, 0.1);

        const media::MediaInfo v = media::ProbeMediaFile(videoLonger);
        ASSERT_EQ(v.status, media::kStatusOk);
        EXPECT_NEAR(v.dSourceLength, 3.0, 0.1);

        // The thumbnail is taken a tenth into the video stream, not the file.
        probe_test::LogCapture log;
        // The video lasts 1.0 s and the file 3.0 s, so a tenth of the video is 0.10 while a tenth
        // of the file would be 0.30. The log line tells the two apart. The capture has to exist
        // before this call, as it collects only while it is alive.
        EXPECT_EQ(media::GrabImage(audioLonger, dir.file("grab.bmp")), 1);
        EXPECT_TRUE(log.has(": picture at 0.10")) << ::testing::PrintToString(log.lines());
    }

    // The job covers the whole length, audio included.
    media::AddMediaResult r =
        media::AddMediaFile(dir.file("audio_longer.mp4"), ConversionSettings{}, dir.file("grab.bmp"), "");
    ASSERT_TRUE(r.added()) << r.strMessage;
    // The video ends after 1 s, yet the job's end time has to reach the end of the 3 s audio, or
    // the conversion range would cut the sound short.
    EXPECT_NEAR(r.item->dEndTime, 3.0, 0.1);
}

TEST_F(ProbeRules, LateAudioStartDoesNotMoveTheDuration) {
    // Matroska: the streams carry no length of their own.
    const std::string path = MakePreset("audio_late", "late_audio.mkv");
    ASSERT_FALSE(path.empty()) << error;
    const media::MediaInfo info = media::ProbeMediaFile(path);
    ASSERT_EQ(info.status, media::kStatusOk);
    EXPECT_EQ(info.nWidth, 160);
    EXPECT_EQ(info.nHeight, 120);
    EXPECT_NEAR(info.dSourceLength, 2.0, 0.1);
    EXPECT_NEAR(info.dFramerate, 25.0, 1e-6);
}

// Playable and acceptable are separate questions. The probe succeeds and the decoder check passes,
// but without a picture size AddMediaFile refuses with kInvalidFile and a message naming the path,
// not with kNotPlayable and the decoder text.
TEST_F(ProbeRules, AudioOnlyFileIsPlayableButRejected) {
    const std::string path = MakePreset("audio_only", "song.mp3");
    ASSERT_FALSE(path.empty()) << error;

    const media::MediaInfo info = media::ProbeMediaFile(path);
    ASSERT_EQ(info.status, media::kStatusOk);
    EXPECT_EQ(info.bVideo, 0);
    EXPECT_EQ(info.bAudio, 1);
    EXPECT_EQ(info.nWidth, 0);
    EXPECT_EQ(info.nHeight, 0);
    EXPECT_GT(info.dSourceLength, 1.5);
    EXPECT_TRUE(media::isPlayBackAble(path));

    // Capturing starts after the direct probe calls, so the zero size found in the log has to come
    // from AddMediaFile.
    probe_test::LogCapture log;
    const media::AddMediaResult r = media::AddMediaFile(path, ConversionSettings{}, dir.file("grab.bmp"), "");
    EXPECT_EQ(r.status, media::AddMediaStatus::kInvalidFile);
    EXPECT_EQ(r.strMessage, path + " is invalid video file!");
    // The status is negative although the probe itself returned kStatusOk: a refusal sets its own
    // error code, so callers can test the sign alone.
    EXPECT_LT(r.nStatus, 0);
    EXPECT_FALSE(r.item);
    EXPECT_TRUE(log.has("nWidth=0,nHeight=0"));
}

TEST_F(ProbeRules, CoverArtIsNoVideoStream) {
    mkmedia::MediaRecipe cover = mkmedia::preset("avi_mpeg4_mp2");
    cover.video_codec = "mjpeg";
    cover.pix_fmt = "yuvj420p";
    cover.audio_codec = "";
    // At 25 frames per second 0.04 s is a single frame, enough for one cover picture.
    cover.duration = 0.04;
    const std::string picture = Make(dir, "cover.avi", cover, &error);
    ASSERT_FALSE(picture.empty()) << error;
    const std::string song = MakePreset("audio_only", "song.mp3");
    ASSERT_FALSE(song.empty()) << error;
    const std::string withCover = dir.file("with_cover.mp3");
    // Input 0 becomes the attached picture, and MergeFiles stops after one packet of it. The zero
    // time offset is spelled out only to reach that last argument.
    ASSERT_TRUE(probe_test::MergeFiles({picture, song}, withCover, 0.0, 0));
    mkmedia::FileInfo facts;
    ASSERT_TRUE(mkmedia::inspect(withCover, &facts).ok);
    // Checks the premise first. If the merge had lost the picture, the expectations below would
    // pass without testing how cover art is handled.
    ASSERT_TRUE(facts.first("video"));  // the library lists the picture as a stream

    const media::MediaInfo info = media::ProbeMediaFile(withCover);
    ASSERT_EQ(info.status, media::kStatusOk);
    // The attached picture must not count as video. Otherwise the song would get a width and
    // height and be accepted as a job.
    EXPECT_EQ(info.bVideo, 0);
    EXPECT_EQ(info.bAudio, 1);
    EXPECT_EQ(info.nWidth, 0);
    const media::AddMediaResult r = media::AddMediaFile(withCover, ConversionSettings{}, dir.file("grab.bmp"), "");
    EXPECT_EQ(r.status, media::AddMediaStatus::kInvalidFile);
}

TEST_F(ProbeRules, MissingEmptyAndNonRegularFilesFailCleanly) {
    const std::string empty = dir.file("empty.avi");
    { std::ofstream(empty).flush(); }
    const std::string folder = dir.file("folder.avi");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = dir.file("pipe.avi");
    // A plain open of a FIFO for reading blocks until someone opens it for writing, and nobody
    // does here. The probe has to notice the file type before such an open, or this test hangs
    // instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& path : {dir.file("missing.avi"), empty, folder, fifo}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(media::GetFileSize(path), 0u);

        double fps = 9, len = 9;
        // The outputs start at 9 so that the zeros expected below prove a failing call resets them
        // and leaves no stale values with the caller.
        int32_t video = 9, audio = 9, w = 9, h = 9, rate = 9;
        EXPECT_EQ(media::GetFileInfo(path, &fps, &len, &video, &audio, &w, &h, &rate), media::kStatusFail);
        EXPECT_EQ(fps, 0.0);
        EXPECT_EQ(len, 0.0);
        EXPECT_EQ(video, 0);
        EXPECT_EQ(audio, 0);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
    // The same four paths through the higher level: here every one counts as not playable, with
    // the fixed decoder text and no item. An invalid file message would mean that the probe had
    // got as far as reading a size.
    for (const std::string& path : {dir.file("missing.avi"), empty, folder, fifo}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(media::isPlayBackAble(path));
        const media::AddMediaResult r =
            media::AddMediaFile(path, ConversionSettings{}, dir.file("grab.bmp"), "");
        EXPECT_EQ(r.status, media::AddMediaStatus::kNotPlayable);
        EXPECT_EQ(r.strMessage, media::kNoDecoderText);
        EXPECT_LT(r.nStatus, 0);
        EXPECT_FALSE(r.item);
    }
}

TEST_F(ProbeRules, StreamWithoutDecoderMakesTheFileUnplayable) {
    struct Case {
        int strf;  // 0 = video stream header, 1 = audio stream header
        size_t offset;
        const char* bytes;
        size_t len;
        const char* log;
    };
    // The offsets follow the standard AVI stream headers. In the video header the compression code
    // comes after 16 bytes of size, width, height, planes and bit count; in the audio header the
    // format tag is the first field. The chunk number works because the video stream comes first.
    const Case cases[] = {
        {0, 16, "ZQZQ", 4, "nodecoder.avi: no decoder for its video stream"},  // unknown picture compression
        {1, 0, "\x34\x12", 2, "nodecoder.avi: no decoder for its audio stream"},  // unknown sound format tag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        // The input is generated again in each round, so that the audio case starts with an intact
        // video header and its log line can only come from the audio stream.
        const std::string path = MakePreset("avi_mpeg4_pcm", "nodecoder.avi");
        ASSERT_FALSE(path.empty()) << error;
        ASSERT_TRUE(probe_test::PatchAviStrf(path, c.strf, c.offset, c.bytes, c.len));

        probe_test::LogCapture log;
        EXPECT_FALSE(media::isPlayBackAble(path));
        EXPECT_TRUE(log.has(c.log));
        const media::AddMediaResult r =
            media::AddMediaFile(path, ConversionSettings{}, dir.file("grab.bmp"), "");
        EXPECT_EQ(r.status, media::AddMediaStatus::kNotPlayable);
        EXPECT_EQ(r.strMessage, media::kNoDecoderText);
        // The library's own error code has to come through unchanged, which separates a missing
        // decoder from a file that cannot be opened.
        EXPECT_EQ(r.nStatus, AVERROR_DECODER_NOT_FOUND);
    }
}

TEST_F(ProbeRules, DamagedFilesNeverCrash) {
    const std::string garbage = dir.file("garbage.avi");
    ASSERT_TRUE(mkmedia::write_garbage_file(garbage, 100000, 7).ok);
    EXPECT_FALSE(media::isPlayBackAble(garbage));
    EXPECT_LT(media::ProbeMediaFile(garbage).status, 0);
    const media::AddMediaResult g =
        media::AddMediaFile(garbage, ConversionSettings{}, dir.file("grab.bmp"), "");
    EXPECT_EQ(g.status, media::AddMediaStatus::kNotPlayable);

    // Cut and scribbled-over files: whatever the verdict, it is a clean one.
    struct Damage {
        const char* name;
        double keep;  // < 1: truncate to this fraction
        double at;    // >= 0: overwrite 4 KiB here
    };
    // A keep of 1.0 skips the truncation and an at of -1 skips the overwrite, so each row applies
    // one kind of damage. The names differ, so no damage lands on a file already damaged by an
    // earlier row.
    const Damage damages[] = {{"cut_header.avi", 0.02, -1},
                              {"cut_half.avi", 0.5, -1},
                              {"scribbled.avi", 1.0, 0.4},
                              {"scribbled_head.avi", 1.0, 0.01}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const std::string path = MakePreset("avi_mpeg4_mp2", d.name);
        ASSERT_FALSE(path.empty()) << error;
        if (d.keep < 1.0) {
            ASSERT_TRUE(mkmedia::truncate_file(path, d.keep).ok);
        }
        if (d.at >= 0) {
            ASSERT_TRUE(mkmedia::damage_file(path, d.at, 4096, 11).ok);
        }

        const media::AddMediaResult r =
            media::AddMediaFile(path, ConversionSettings{}, dir.file("grab.bmp"), "");
        // Either verdict is accepted, since how much a demuxer can rescue is not fixed. What has
        // to hold is that the result agrees with itself: an added file has an item, a positive
        // length and a full thumbnail, and a refused one has no item, a message and a negative
        // status.
        if (r.added()) {
            ASSERT_TRUE(r.item);
            EXPECT_GT(r.item->dSourceLength, 0.0);
            ASSERT_TRUE(r.item->pThumbImage);
            EXPECT_EQ(r.item->pThumbImage->width, 89);
            EXPECT_EQ(r.item->pThumbImage->height, 68);
        } else {
            EXPECT_FALSE(r.item);
            EXPECT_FALSE(r.strMessage.empty());
            EXPECT_LT(r.nStatus, 0);
        }
    }
}

TEST_F(ProbeRules, AddMediaFileFillsTheEntryAndItsRowText) {
    // The name has a space and a capital extension, to catch any step that splits the path or
    // changes its case.
    const std::string path = MakePreset("avi_mpeg4_mp2", "Holiday Clip.AVI");
    ASSERT_FALSE(path.empty()) << error;
    ConversionSettings settings;

    const media::AddMediaResult r = media::AddMediaFile(path, settings, dir.file("grab.bmp"), "");
    ASSERT_TRUE(r.added()) << r.strMessage;
    EXPECT_TRUE(r.strMessage.empty());
    ASSERT_TRUE(r.item);
    const VideoItemData& item = *r.item;
    EXPECT_EQ(item.filepath, path);  // capitals kept
    EXPECT_NEAR(item.dSourceLength, 2.0, 0.1);
    EXPECT_EQ(item.dStartTime, 0.0);
    // A new entry covers the whole source, so the end is compared for equality with the length and
    // not just for closeness.
    EXPECT_EQ(item.dEndTime, item.dSourceLength);
    // The frame count is derived, not counted: about 2.0 s * 25 gives about 50, and it may have a
    // fraction.
    EXPECT_DOUBLE_EQ(item.dFrames, item.dSourceLength * item.dFramerate);
    EXPECT_EQ(item.nWidth, 320);
    EXPECT_EQ(item.nHeight, 240);
    EXPECT_DOUBLE_EQ(item.dFileSizeMB, media::GetFileSize(path) / 1048576.0);
    ASSERT_TRUE(item.pThumbImage);
    EXPECT_EQ(item.pThumbImage->width, 89);
    EXPECT_EQ(item.pThumbImage->height, 68);

    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning of the text.
    EXPECT_EQ(r.strItemText.rfind("Dimension:320 x 240   File size:", 0), 0u) << r.strItemText;
    // The last digit is left open on purpose: the length is known only to 0.1 s, and 1.95 s would
    // print as 00:00:01 where 2.0 s prints as 00:00:02.
    EXPECT_NE(r.strItemText.find("Duration:00:00:0"), std::string::npos);
    EXPECT_NE(r.strItemText.find("Frame rate:25.000   "), std::string::npos);
    EXPECT_NE(r.strItemText.find("Start time:00:00:00 <-> End time:00:00:0"), std::string::npos);
    // The separators differ: a carriage return and line feed come before the path, a bare line
    // feed after it.
    EXPECT_NE(r.strItemText.find("\r\n" + path + "\nOutput filesize: "), std::string::npos);
}

}  // namespace
