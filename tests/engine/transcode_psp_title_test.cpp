// The PSP's title box as the PSP reads it: the title in UTF-16, cut at a
// character's end to what the PSP shows, and the date the run was given,
// read back from the written file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/psp_title.h"
#include "media/psp_title_box.h"
#include "tests/engine/transcode_test_util.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600: a surrogate pair in UTF-16

struct CutCase {
    const char* what;
    std::string in;
    size_t units;
    std::string out;
};

TEST(PspTitleCut, KeepsWholeCharactersWithinTheLimit) {
    const CutCase cases[] = {
        {"short", "Holiday", 64, "Holiday"},
        {"long ASCII", std::string(70, 'a'), 64, std::string(64, 'a')},
        {"pair across the limit", std::string(63, 'a') + kEmoji, 64, std::string(63, 'a')},
        {"pair at the limit", std::string(62, 'a') + kEmoji + "b", 64, std::string(62, 'a') + kEmoji},
        {"Japanese, one unit each", "千と千尋の神隠し", 4, "千と千尋"},
        {"Cyrillic", "Леон", 64, "Леон"},
        {"bytes that are not UTF-8", "a\xFF" "b\xC3", 64, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"an overlong form", "\xC0\xAFx", 64, "\xEF\xBF\xBD\xEF\xBF\xBDx"},
        {"empty", "", 64, ""},
    };
    for (const CutCase& c : cases) EXPECT_EQ(engine::cut_psp_title(c.in, c.units), c.out) << c.what;
}

TEST(PspTitleCut, CharactersBeyondTheBasicPlaneGoToTheWriterAsSurrogates) {
    EXPECT_EQ(engine::psp_writer_title("a" + kEmoji + "é"), "a\xED\xA0\xBD\xED\xB8\x80\xC3\xA9");
    EXPECT_EQ(engine::psp_writer_title("千と千尋"), "千と千尋");
}

TEST(PspTitleCut, DatesOfTheBoxForm) {
    for (const char* good : {"2026/12/18 02:17:14", "2024/02/29 23:59:59", "2000/01/01 00:00:00"})
        EXPECT_TRUE(engine::is_psp_date(good)) << good;
    for (const char* bad : {"2026-12-18 02:17:14", "2026/13/01 00:00:00", "2023/02/29 00:00:00", "2026/12/18 24:00:00",
                            "2026/12/18 02:17", "2026/12/18 02:17:145", ""})
        EXPECT_FALSE(engine::is_psp_date(bad)) << bad;
}

// Converts a one-second clip with the given title and date (none when empty)
// into out; returns the engine's result.
int convert(const std::string& in, const std::string& out, const std::string& title, const std::string& date) {
    std::vector<std::string> v = transcode_test::psp_vector(in, out);
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i] == "-title") v[i + 1] = title;
    if (!date.empty()) v.insert(v.end() - 1, {"-pspdate", date});
    return transcode_test::run_engine(v);
}

TEST(PspTitleBoxOutput, TitleAndDateReadBack) {
    mkmedia::TempDir dir("psp-title");
    const std::string in = dir.file("in.avi");
    mkmedia::MediaRecipe recipe = mkmedia::preset("avi_mpeg4_mp3");
    recipe.duration = 1.0;
    ASSERT_TRUE(mkmedia::make_media(recipe, in).ok);

    struct Case {
        std::string title, date, want_title, want_date;
    } const cases[] = {
        {"千と千尋の神隠し " + kEmoji, "2026/12/18 02:17:14", "千と千尋の神隠し " + kEmoji, "2026/12/18 02:17:14"},
        {std::string(63, 'x') + kEmoji, "1999/03/31 23:05:09", std::string(63, 'x'), "1999/03/31 23:05:09"},
        // Bytes that are not UTF-8 would end the writer's entry early and
        // leave the box broken: they are written as U+FFFD.
        {"caf\xE9 \xFF", "2026/01/31 00:00:00", "caf\xEF\xBF\xBD \xEF\xBF\xBD", "2026/01/31 00:00:00"},
        // Without a date the engine leaves the writer's own.
        {"Holiday", "", "Holiday", "2006/04/01 11:11:11"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir.file("M4V0000" + std::to_string(++n) + ".MP4");
        ASSERT_EQ(convert(in, out, c.title, c.date), 2) << c.want_title;
        const PspTitleBox box = ReadPspTitleBox(out);
        EXPECT_TRUE(box.found);
        EXPECT_EQ(box.title, c.want_title);
        EXPECT_EQ(box.date, c.want_date);
    }

    // The same vector gives the same bytes.
    const std::string again = dir.file("M4V00009.MP4");
    ASSERT_EQ(convert(in, again, cases[0].title, cases[0].date), 2);
    EXPECT_EQ(transcode_test::read_file(again), transcode_test::read_file(dir.file("M4V00001.MP4")));

    // Written through a descriptor the caller holds open, as the batch does.
    const std::string held = dir.file("held.MP4");
    const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(convert(in, "/proc/self/fd/" + std::to_string(fd), "Held", "2030/01/02 03:04:05"), 2);
    ::close(fd);
    const PspTitleBox box = ReadPspTitleBox(held);
    EXPECT_EQ(box.title, "Held");
    EXPECT_EQ(box.date, "2030/01/02 03:04:05");
}

TEST(PspTitleBoxOutput, BadDateEndsTheRun) {
    mkmedia::TempDir dir("psp-title-bad");
    const std::string in = dir.file("in.avi");
    mkmedia::MediaRecipe recipe = mkmedia::preset("avi_mpeg4_mp3");
    recipe.duration = 1.0;
    ASSERT_TRUE(mkmedia::make_media(recipe, in).ok);
    const std::string out = dir.file("M4V00001.MP4");
    EXPECT_NE(convert(in, out, "x", "2026/02/30 00:00:00"), 2);
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "no output is left for a refused date";
}

TEST(PspTitleBoxReader, NotAnMp4File) {
    mkmedia::TempDir dir("psp-title-none");
    EXPECT_FALSE(ReadPspTitleBox(dir.file("missing.MP4")).found);
    const std::string in = dir.file("in.avi");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("avi_mpeg4_mp3"), in).ok);
    EXPECT_FALSE(ReadPspTitleBox(in).found);
}

}  // namespace
