/*
 * Job lists are saved to scratch folders, loaded back and compared field by field, and
 * hand-written or damaged texts are then put in the list's place to see what the loader makes of
 * them. SampleJobs supplies the jobs and ExpectSame does the comparing, while ReadAll and WriteAll
 * go round the code under test to reach the raw bytes. Two further tests cover the text form of a
 * crop choice and the check of a typed output folder. The tests that touch the disk each make
 * their own TempDir, so they share nothing and may run in any order.
 */
#include "app/job_list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/output_folder.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

namespace fs = std::filesystem;

// Binary mode hands back the bytes as they are on disk. A file that cannot be opened gives "", the
// same as an empty one, so callers that care check for existence separately.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, closed at the end of the statement, so the text is on disk before the
// next line loads it. An older file is cut to nothing first.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Each job leaves some fields at their defaults, so the list also covers what the writer does with
// unset values. Every call builds a fresh, equal list, which lets a test save one and compare with
// another.
std::vector<SavedJob> SampleJobs() {
    SavedJob a;
    a.strFile = "/videos/holiday beach.avi";
    a.dStartTime = 4.25;
    a.dEndTime = 15.5;
    a.strGrabbedThumb = "/out/M4V20005.THM";
    a.outcome = JobOutcome::Converted;
    a.strOutcomeText = "Converted \u2192 M4V20005.MP4";
    a.strOutputFile = "/out/M4V20005.MP4";
    SavedJob b;
    // Names may hold anything a file name can: line breaks, '=', backslashes.
    b.strFile = "/videos/odd\nname=x\\y\r.mkv";
    b.outcome = JobOutcome::Failed;
    b.strOutcomeText = "Failed: Invalid data found when processing input";
    SavedJob c;
    c.strFile = "/videos/\xc3\xa9t\xc3\xa9.mp4";
    // Unlike 4.25 and 15.5 above, 0.1 has no exact binary form, so its saved text has to read back
    // to the same double, give or take the few last-place units that EXPECT_DOUBLE_EQ allows.
    c.dEndTime = 0.1;
    c.outcome = JobOutcome::NotConverted;
    c.strOutcomeText = "Not converted";
    // The track choice: the second audio stream and a subtitle file.
    c.bTracks = true;
    // The subtitle number of c and the audio number of b stay unset; the saved text shows them as
    // 0.
    c.nAudioNumber = 2;
    c.strSubtitleFile = "/videos/\xc3\xa9t\xc3\xa9.en.srt";
    c.strSubtitleEncoding = "SHIFT_JIS";  // chosen by hand
    b.bTracks = true;  // the first subtitle stream of the file burned in, the first audio
    b.nSubtitleNumber = 1;
    // The black bars: cut by hand, not cut, found (c, as every job of an
    // older list).
    // The user's own titles (b keeps the default one, not written).
    a.strTitle = "Le Fabuleux Destin d'Am\xc3\xa9lie Poulain";
    // This title looks like a key with a value, then holds a backslash and a line break. Written
    // as it is, it would spill onto a second line of the file.
    c.strTitle = "line=\\one\ntwo";
    // The last two numbers differ, so writing or reading them in the wrong order would show.
    a.crop = {CropChoice::Mode::Manual, 72, 72, 0, 8};
    b.crop = {CropChoice::Mode::None};
    return {a, b, c};
}

// The size check guards the indexing below. Being an ASSERT it leaves only this helper, and the
// calling test goes on. The index after each check tells which job differed.
void ExpectSame(const std::vector<SavedJob>& got, const std::vector<SavedJob>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].strFile, want[i].strFile) << i;
        EXPECT_DOUBLE_EQ(got[i].dStartTime, want[i].dStartTime) << i;
        EXPECT_DOUBLE_EQ(got[i].dEndTime, want[i].dEndTime) << i;
        EXPECT_EQ(got[i].strGrabbedThumb, want[i].strGrabbedThumb) << i;
        EXPECT_EQ(got[i].outcome, want[i].outcome) << i;
        EXPECT_EQ(got[i].strOutcomeText, want[i].strOutcomeText) << i;
        EXPECT_EQ(got[i].strOutputFile, want[i].strOutputFile) << i;
        EXPECT_EQ(got[i].bTracks, want[i].bTracks) << i;
        EXPECT_EQ(got[i].nAudioNumber, want[i].nAudioNumber) << i;
        EXPECT_EQ(got[i].nSubtitleNumber, want[i].nSubtitleNumber) << i;
        EXPECT_EQ(got[i].bStreamIndexes, want[i].bStreamIndexes) << i;
        EXPECT_EQ(got[i].nAudioStream, want[i].nAudioStream) << i;
        EXPECT_EQ(got[i].nSubtitleStream, want[i].nSubtitleStream) << i;
        EXPECT_EQ(got[i].strSubtitleFile, want[i].strSubtitleFile) << i;
        EXPECT_EQ(got[i].crop, want[i].crop) << i;
        EXPECT_EQ(got[i].strSubtitleEncoding, want[i].strSubtitleEncoding) << i;
        EXPECT_EQ(got[i].strTitle, want[i].strTitle) << i;
    }
}

TEST(JobListFile, RoundTripLeavesOnlyTheFile) {
    mkmedia::TempDir dir("joblist");
    // Only the TempDir exists at this point; "sub" does not.
    const std::string path = dir.path() + "/sub/JobList.txt";  // the folder is made
    std::string error;
    ASSERT_TRUE(SaveJobList(path, SampleJobs(), &error)) << error;
    LoadedJobList loaded = LoadJobList(path);
    EXPECT_TRUE(loaded.bFound);
    EXPECT_FALSE(loaded.bDamaged) << loaded.strError;
    ExpectSame(loaded.jobs, SampleJobs());
    // Saved again over the old one: no scratch file stays behind.
    ASSERT_TRUE(SaveJobList(path, {SampleJobs()[2]}));
    // One job replaces three, so text left over from the longer list would show up as extra jobs.
    ExpectSame(LoadJobList(path).jobs, {SampleJobs()[2]});
    int files = 0;
    // Each regular file adds 1 to the count, so a scratch file left beside the list would make it
    // 2.
    for (const auto& e : fs::directory_iterator(dir.path() + "/sub")) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    // An empty list is a list too.
    ASSERT_TRUE(SaveJobList(path, {}));
    LoadedJobList empty = LoadJobList(path);
    EXPECT_TRUE(empty.jobs.empty());
    EXPECT_FALSE(empty.bDamaged);
}

// Streams are kept by their number within their kind. A list written before
// kept the file's stream indexes: those are read as written, marked so, for
// the window to take them with their old meaning.
TEST(JobListFile, StreamsByNumberPerKindAndOlderListsAsWritten) {
    mkmedia::TempDir dir("joblist");
    const std::string path = dir.path() + "/JobList.txt";
    ASSERT_TRUE(SaveJobList(path, SampleJobs()));
    const std::string text = ReadAll(path);
    // Job c gives this pair of lines and job b the next. Searching for both lines as one string
    // also fixes their order, audio before subtitle.
    EXPECT_NE(text.find("audio track=2\nsubtitle track=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("audio track=0\nsubtitle track=1\n"), std::string::npos) << text;
    // The older keys, "audio stream=" and "subtitle stream=", both contain this text; no sample
    // job may bring them back.
    EXPECT_EQ(text.find("stream="), std::string::npos) << text;

    // The first line and "end of list" have to be there, or the load would count as damaged. Here
    // 2 and 4 are positions among all streams of the file, not the second audio and the fourth
    // subtitle.
    WriteAll(path, "Tavelo PSP job list 1\n\nfile=/v/film.mkv\nstart=0\nend=0\naudio stream=2\nsubtitle stream=4\n"
                   "subtitle file=\n\nend of list\n");
    LoadedJobList old = LoadJobList(path);
    EXPECT_FALSE(old.bDamaged) << old.strError;
    ASSERT_EQ(old.jobs.size(), 1u);
    EXPECT_TRUE(old.jobs[0].bTracks);
    EXPECT_TRUE(old.jobs[0].bStreamIndexes);
    EXPECT_EQ(old.jobs[0].nAudioStream, 2);
    EXPECT_EQ(old.jobs[0].nSubtitleStream, 4);
    // Written back as read when nothing numbered them.
    ASSERT_TRUE(SaveJobList(path, old.jobs));
    // ExpectSame covers bStreamIndexes and both indexes, so turning them into track numbers while
    // saving would fail here.
    ExpectSame(LoadJobList(path).jobs, old.jobs);

    // A negative track number is damage; it is not read as "no track".
    WriteAll(path, "Tavelo PSP job list 1\n\nfile=/v/film.mkv\naudio track=-1\n\nend of list\n");
    EXPECT_TRUE(LoadJobList(path).bDamaged);
}

TEST(JobListFile, ListsWrittenBeforeTheCropLoadWithTheBarsFound) {
    mkmedia::TempDir dir("joblist");
    const std::string path = dir.path() + "/JobList.txt";
    // The text has neither a "crop=" nor a "title=" line, and their absence must not count as
    // damage.
    WriteAll(path,
             "Tavelo PSP job list 1\n\nfile=/v/a.avi\nstart=0\nend=12.5\naudio track=1\nsubtitle track=0\n"
             "subtitle file=\n\nend of list\n");
    LoadedJobList loaded = LoadJobList(path);
    EXPECT_FALSE(loaded.bDamaged) << loaded.strError;
    ASSERT_EQ(loaded.jobs.size(), 1u);
    // A default CropChoice is the one written "auto", as the CropChoice test below shows.
    EXPECT_EQ(loaded.jobs[0].crop, CropChoice{});
    EXPECT_EQ(loaded.jobs[0].nAudioNumber, 1);
    // Such a job is written back as it was: "auto" needs no line.
    ASSERT_TRUE(SaveJobList(path, loaded.jobs));
    EXPECT_EQ(ReadAll(path).find("crop="), std::string::npos);
    // Nor had it a title of the user's: it keeps the default one.
    EXPECT_EQ(loaded.jobs[0].strTitle, "");
    EXPECT_EQ(ReadAll(path).find("title="), std::string::npos);
}

// A manual crop is exactly four numbers from 0 to 9999 with single colons between them and no
// blanks or signs: 9999 is accepted, 10000 refused. The two words are read in either case.
TEST(CropChoice, TextsReadBackAndWrongOnesAreRefused) {
    using M = CropChoice::Mode;
    const std::pair<const char*, CropChoice> good[] = {
        {"auto", {}}, {"AUTO", {}}, {"none", {M::None}}, {"None", {M::None}},
        {"72:72:0:0", {M::Manual, 72, 72, 0, 0}}, {"0:0:0:0", {M::Manual}}, {"1:2:3:9999", {M::Manual, 1, 2, 3, 9999}},
    };
    for (const auto& [text, want] : good) {
        // The start value matches no wanted result, so the parser has to set the mode and all four
        // numbers. "auto", for one, must clear the fives.
        CropChoice got{M::None, 5, 5, 5, 5};
        EXPECT_TRUE(ParseCropChoice(text, &got)) << text;
        EXPECT_EQ(got, want) << text;
    }
    for (const auto& [text, want] : good) {
        // Text is written in lower case only, so "AUTO" reads as the default choice but comes back
        // as "auto". These two spellings cannot make the return trip.
        if (std::string(text) != "AUTO" && std::string(text) != "None") {
            EXPECT_EQ(CropChoiceText(want), text);
        }
    }
    for (const char* text : {"", "automatic", "72:72:0", "72:72:0:0:0", "-2:0:0:0", "a:b:c:d", "72:72:0:0 ",
                             " 72:72:0:0", "10000:0:0:0", "72::0:0", "72:72:0:"}) {
        // A refused text must leave the target alone. "72:72:0" holds three good numbers before
        // the missing fourth is noticed, so storing them one by one would spoil the caller's
        // value.
        CropChoice got{M::Manual, 1, 2, 3, 4};
        EXPECT_FALSE(ParseCropChoice(text, &got)) << text;
        EXPECT_EQ(got, (CropChoice{M::Manual, 1, 2, 3, 4})) << text;
    }
}

// An absent list is no damage: bFound alone reports it, and no error is raised.
TEST(JobListFile, MissingFileIsAnEmptyList) {
    mkmedia::TempDir dir("joblist");
    LoadedJobList loaded = LoadJobList(dir.path() + "/none.txt");
    EXPECT_FALSE(loaded.bFound);
    EXPECT_FALSE(loaded.bDamaged);
    EXPECT_TRUE(loaded.jobs.empty());
}

TEST(JobListFile, DamagedFileIsKeptAsideAndTheReadableJobsComeBack) {
    mkmedia::TempDir dir("joblist");
    const std::string path = dir.path() + "/JobList.txt";
    ASSERT_TRUE(SaveJobList(path, SampleJobs()));
    const std::string good = ReadAll(path);
    // The line break in the search text ties the match to the start of a line. Adding 1 steps past
    // the match just found; without it find would return the same place again.
    const size_t secondJob = good.find("\nfile=", good.find("\nfile=") + 1);
    const size_t thirdJob = good.find("\nfile=", secondJob + 1);
    struct Case {
        const char* what;
        std::string text;
        size_t jobs;  // read back
    };
    std::string badNumber = good;
    // "start=4.25" is 10 characters long, and so is its replacement, so the rest of the text keeps
    // its place.
    badNumber.replace(badNumber.find("start=4.25"), 10, "start=4,25");
    // A job with a bad line is dropped whole and its neighbours stay, so 3 - 1 = 2. The cut text
    // also gives 2: "\nfile=" takes 6 of the 12 characters kept, and the second job comes back
    // with the shortened name "/video". Without the right first line nothing is read at all.
    const Case cases[] = {
        {"cut in the middle of the second job", good.substr(0, secondJob + 12), 2},
        {"not a job list", "[Volume]\nVolume=100\n", 0},
        {"binary garbage", std::string("\x01\x02\xff\xfe garbage", 12), 0},
        {"a bad number in the first job", badNumber, 2},
        {"an unknown key in the third job", good.substr(0, thirdJob) + "\nfile=/v/x.avi\ncolour=red\nend of list\n", 2},
        {"text after the end", good + "more\n", 3},
        {"a crop that is not one in the third job",
         good.substr(0, thirdJob) + "\nfile=/v/x.avi\ncrop=72:72:0\nend of list\n", 2},
    };
    for (const Case& c : cases) {
        // The copy from the previous case has to go, or the checks below could pass on it.
        fs::remove(path + ".damaged");
        WriteAll(path, c.text);
        LoadedJobList loaded = LoadJobList(path);
        EXPECT_TRUE(loaded.bDamaged) << c.what;
        EXPECT_FALSE(loaded.strError.empty()) << c.what;
        EXPECT_EQ(loaded.jobs.size(), c.jobs) << c.what;
        // The damaged file survives under its own name, untouched.
        EXPECT_EQ(loaded.strDamagedCopy, path + ".damaged") << c.what;
        EXPECT_EQ(ReadAll(path + ".damaged"), c.text) << c.what;
        // The list was moved, not copied, so the next save cannot write over the damaged text.
        EXPECT_FALSE(fs::exists(path)) << c.what;
    }
}

TEST(JobListFile, AFailedSaveKeepsTheOldList) {
    mkmedia::TempDir dir("joblist");
    // A plain file stands where a parent folder is needed, so the folder for the list cannot be
    // made.
    const std::string blocker = dir.path() + "/file";
    WriteAll(blocker, "x");
    std::string error;
    EXPECT_FALSE(SaveJobList(blocker + "/JobList.txt", SampleJobs(), &error));
    EXPECT_FALSE(error.empty());
    // A folder where the list should be: the rename fails, nothing is lost.
    const std::string path = dir.path() + "/JobList.txt";
    fs::create_directory(path);
    EXPECT_FALSE(SaveJobList(path, SampleJobs(), &error));
    EXPECT_TRUE(fs::is_directory(path));
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);  // only the blocker: no scratch file left
}

TEST(OutputFolder, TypedFoldersAreMadeOrRefusedWithTheReason) {
    mkmedia::TempDir dir("outfolder");
    WriteAll(dir.path() + "/file", "x");
    struct Case {
        std::string typed;
        std::string stored;  // "" = refused
        const char* reason;  // part of the reason when refused
    };
    // The stored folder ends in exactly one "/", whether typed with it or not. The first row makes
    // the folder and the second meets it already there.
    const Case cases[] = {
        {dir.path() + "/new/deeper", dir.path() + "/new/deeper/", ""},
        {dir.path() + "/new/deeper/", dir.path() + "/new/deeper/", ""},
        {dir.path() + "/file/sub", "", "Not a directory"},
        {dir.path() + "/file", "", "Not a directory"},
        {"relative/folder", "", "root"},
        {"", "", "no folder"},
    };
    for (const Case& c : cases) {
        // This marker shows whether a refusal leaves the caller's setting as it was.
        std::string stored = "unchanged";
        const std::string problem = PrepareOutputFolder(c.typed, &stored);
        if (c.stored.empty()) {
            // Only part of the reason is compared, as the full text may hold more, such as the
            // path.
            EXPECT_NE(problem.find(c.reason), std::string::npos) << c.typed << ": " << problem;
            EXPECT_EQ(stored, "unchanged") << c.typed;
        } else {
            EXPECT_EQ(problem, "") << c.typed;
            EXPECT_EQ(stored, c.stored);
            EXPECT_TRUE(fs::is_directory(c.stored));
        }
    }
}

}  // namespace
