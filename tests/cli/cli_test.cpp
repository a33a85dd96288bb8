// The `tavelo-psp convert` command: option parsing, settings over the file,
// and the built program run end to end on generated media.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli/cli_convert.h"
#include "app/ini_file.h"
#include "app/settings.h"
#include "convert/output_files.h"
#include "convert/output_recovery.h"
#include "media/frame_grab.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

// Each row has to be refused in three ways: the parser returns false, it leaves a message, and the
// whole command returns 2. The command runs inside the test process, so a refusal must come back
// as a return value, and the rows name files this test never creates.
TEST(ConvertOptions, UsageErrors) {
    // The rows cover no arguments at all, an option without a file, an option whose value is
    // missing, and single bad values beside a plain file name. The numbers sit just past a limit
    // where there is one: 1501 is refused here, while the next test takes 1500. "12abc" shows that
    // digits followed by letters are not read as 12.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--letterbox"},
        {"--profile", "6", "a.avi"},
        {"--profile", "x", "a.avi"},
        {"--resolution", "640x480", "a.avi"},
        {"--format", "h265", "a.avi"},
        {"--framerate", "25", "a.avi"},
        {"--video-bitrate", "127", "a.avi"},
        {"--video-bitrate", "1501", "a.avi"},
        {"--audio-bitrate", "129", "a.avi"},
        {"--channels", "3", "a.avi"},
        {"--volume", "201", "a.avi"},
        {"--volume", "-1", "a.avi"},
        {"--number", "100000", "a.avi"},
        {"--number", "12abc", "a.avi"},
        {"--unknown", "a.avi"},
        {"a.avi", "--output"},
        {"--audio-language", "english", "a.avi"},
        {"--subtitle-language", "e1", "a.avi"},
        {"--audio-stream", "x", "a.avi"},
        {"--subtitles", "", "a.avi"},
        {"--crop", "yes", "a.avi"},
        {"--crop", "72:72", "a.avi"},
        {"--crop", "72:72:0:-2", "a.avi"},
        {"--deinterlace", "yes", "a.avi"},
        {"--subtitle-encoding", "NO-SUCH-CODE", "a.avi"},
        // A title is one file's: not for several files or a folder.
        {"--title", "Holiday", "a.avi", "b.avi"},
        {"--title", "Holiday", "/tmp"},
        {"--title", " ", "a.avi"},
        {"--title", "Holiday", "--title-from", "name", "a.avi"},
        {"--title-from", "file", "a.avi"},
    };
    // Options and message start empty for each row, so an error left by one row cannot satisfy the
    // check of the next.
    for (const auto& args : bad) {
        ConvertOptions o;
        std::string error;
        std::string joined;
        // Joined only for the failure message, which names the row that was wrongly accepted.
        for (const auto& a : args) joined += a + " ";
        EXPECT_FALSE(ParseConvertOptions(args, &o, &error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
        // 2 is the status for a command line that cannot be used. The end-to-end tests below
        // expect 1 when the command line was fine but some file was not converted.
        EXPECT_EQ(RunConvertCommand(args), 2) << joined;
    }
}

// Follows options through both stages: parsing fills optional fields and a file list, then
// applying writes the given ones over a settings object. An option that was not given has to stay
// distinguishable from one given as 0, which is why the fields are optional.
TEST(ConvertOptions, ValuesAndFiles) {
    ConvertOptions o;
    std::string error;
    // Mixes the accepted spellings on purpose: a value as the next argument, a value after "=", a
    // capital X in the size, and "--", after which a name that starts with dashes is a file and
    // not an option.
    ASSERT_TRUE(ParseConvertOptions({"--output",
                                     "/x/y",
                                     "--profile",
                                     "4",
                                     "--resolution",
                                     "368X208",
                                     "--framerate=29.97",
                                     "--video-bitrate",
                                     "1500",
                                     "--channels",
                                     "1",
                                     "--volume",
                                     "0",
                                     "--letterbox",
                                     "--two-pass",
                                     "--number",
                                     "7",
                                     "a.avi",
                                     "--",
                                     "--odd-name.mpg"},
                                    &o, &error))
        << error;
    // These fields are dereferenced without a check, which is allowed only because the ASSERT
    // above ended the test if parsing failed. Sizes, frame rates and channels are held as rows of
    // their lists: 368x208 is row 1, 29.97 is row 1, one channel is row 0.
    EXPECT_EQ(*o.strOutputFolder, "/x/y");
    EXPECT_EQ(*o.nProfileIndex, 4);
    EXPECT_EQ(*o.nResolutionIndex, 1);
    EXPECT_EQ(*o.nFramerateIndex, 1);
    EXPECT_EQ(*o.nVideoBitrate, 1500);
    // Audio bitrate was not on the command line and must stay empty. Otherwise the profile's own
    // rate could not come through when the options are applied below.
    EXPECT_FALSE(o.nAudioBitrate.has_value());
    EXPECT_EQ(*o.nChannelsIndex, 0);
    EXPECT_EQ(*o.nVolume, 0);
    EXPECT_TRUE(o.bLetterbox);
    EXPECT_TRUE(o.bTwoPass);
    EXPECT_EQ(*o.nVideoFileNumber, 7);
    // The "--" separator itself is not kept as a file, and the files stay in the order given.
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.avi", "--odd-name.mpg"}));

    // Over the stored settings: the profile sets both rates and the channel
    // row, an explicit rate wins; everything else stays.
    ConversionSettings s;
    // Both values differ from what is expected after applying: the volume must give way to the
    // explicit 0, and the shutdown flag must be cleared although no option speaks of it.
    s.nVolume = 150;
    s.bShutdownComputer = true;
    ApplyConvertOptions(o, &s);
    EXPECT_EQ(s.nProfileIndex, 4);
    // Profile 4 is applied before the explicit rate counts: video ends at the 1500 that was asked
    // for, while audio, which was not given, takes the profile's 96.
    EXPECT_EQ(s.nVideoBitrate, 1500);
    EXPECT_EQ(s.nAudioBitrate, 96);
    // The setting holds the number of channels, not the row: row 0 from the parser has become 1
    // here.
    EXPECT_EQ(s.nChannels, 1);
    EXPECT_EQ(s.nOutputWidth, 368);
    EXPECT_EQ(s.nOutputHeight, 208);
    EXPECT_DOUBLE_EQ(s.dOutputFramerate, 29.97);
    // 0 is a value the user gave, so it must replace 150. A check for "non-zero" instead of
    // "given" would leave 150 standing.
    EXPECT_EQ(s.nVolume, 0);
    // Applying adds the closing slash that the command line lacked, so a file name can be appended
    // directly.
    EXPECT_EQ(s.strOutputFolder, "/x/y/");
    EXPECT_EQ(s.nVideoFileNumber, 7);
    EXPECT_FALSE(s.bShutdownComputer);

    // The opposite case: with a file name and nothing else, applying must leave the settings
    // alone. The object is used again further down for the deinterlace setting.
    ConvertOptions none;
    ASSERT_TRUE(ParseConvertOptions({"b.mpg"}, &none, &error));
    ConversionSettings t;
    t.nVolume = 150;
    t.nProfileIndex = 0;
    // 222 stands for a rate the user set apart from the profile. Had applying reloaded profile 0
    // although no profile was given, this number would be lost.
    t.nVideoBitrate = 222;
    ApplyConvertOptions(none, &t);
    EXPECT_EQ(t.nVolume, 150);
    EXPECT_EQ(t.nVideoBitrate, 222);
    EXPECT_EQ(t.nVideoFormatIndex, 0);

    // The title: of the one file, or where every file's comes from.
    EXPECT_FALSE(o.strTitle.has_value());
    EXPECT_FALSE(o.titleSource.has_value());
    {
        ConvertOptions t1, t2;
        // The title is cleaned while parsing: the tab inside becomes a blank and the blank at the
        // end goes. Letters outside ASCII pass through unchanged.
        ASSERT_TRUE(ParseConvertOptions({"--title", "千と千尋\tの神隠し ", "a.avi"}, &t1, &error)) << error;
        EXPECT_EQ(t1.strTitle.value_or(""), "千と千尋 の神隠し");
        // Two files are fine here, while a title text with two files is a usage error in the first
        // test: the rule for where titles come from can hold for many files, one text cannot.
        ASSERT_TRUE(ParseConvertOptions({"--title-from=name", "a.avi", "b.avi"}, &t2, &error)) << error;
        EXPECT_EQ(t2.titleSource, TitleSource::kName);
    }

    // The crop, for every file of the run; without the option each file keeps
    // its own (found).
    EXPECT_FALSE(o.crop.has_value());
    // The four numbers are top, bottom, left and right, as in the T:B:L:R of the help text. 72 and
    // 70 differ, as do 0 and 8, so two swapped sides would be noticed. A default CropChoice is the
    // automatic one.
    for (const auto& [text, want] : std::vector<std::pair<std::string, CropChoice>>{
             {"auto", {}}, {"none", {CropChoice::Mode::None}}, {"72:70:0:8", {CropChoice::Mode::Manual, 72, 70, 0, 8}}}) {
        ConvertOptions c;
        ASSERT_TRUE(ParseConvertOptions({"--crop", text, "c.mp4"}, &c, &error)) << error;
        // An explicit "auto" must be held as a value and not as "not given", because only a
        // missing option lets each file keep its own crop.
        ASSERT_TRUE(c.crop.has_value()) << text;
        EXPECT_EQ(*c.crop, want) << text;
    }

    // The video format and the PSP's own screen size.
    ConvertOptions avc;
    // Both answers are rows again: avc is row 1 of the formats and 480x272 is row 3 of the sizes.
    // Applying turns the size row into width and height below.
    ASSERT_TRUE(ParseConvertOptions({"--format", "avc", "--resolution", "480x272", "c.mp4"}, &avc, &error)) << error;
    EXPECT_EQ(*avc.nVideoFormatIndex, 1);
    EXPECT_EQ(*avc.nResolutionIndex, 3);
    ConversionSettings u;
    ApplyConvertOptions(avc, &u);
    EXPECT_EQ(u.nVideoFormatIndex, 1);
    EXPECT_EQ(u.nOutputWidth, 480);
    EXPECT_EQ(u.nOutputHeight, 272);
    ConvertOptions back;
    ASSERT_TRUE(ParseConvertOptions({"--format=MPEG4", "c.mp4"}, &back, &error)) << error;
    // Set to 1 first so that the 0 expected below can come only from the option and not from the
    // default. The format name is accepted in capitals too.
    u.nVideoFormatIndex = 1;
    ApplyConvertOptions(back, &u);
    EXPECT_EQ(u.nVideoFormatIndex, 0);

    // Deinterlacing: each word onto its row of the setting; none given keeps it.
    for (const auto& [word, row] : std::vector<std::pair<std::string, int>>{{"auto", 0}, {"on", 1}, {"off", 2}}) {
        ConvertOptions d;
        ASSERT_TRUE(ParseConvertOptions({"--deinterlace", word, "d.vob"}, &d, &error)) << error;
        ConversionSettings v;
        // Starts on row 1, so "auto" has to bring it down to 0 and "off" up to 2.
        v.nDeinterlaceIndex = 1;
        ApplyConvertOptions(d, &v);
        EXPECT_EQ(v.nDeinterlaceIndex, row) << word;
    }
    ConversionSettings kept;
    // Row 2 is the last row and not the one a fresh object would be expected to hold by chance, so
    // seeing it again shows that nothing was written.
    kept.nDeinterlaceIndex = 2;
    ApplyConvertOptions(none, &kept);
    EXPECT_EQ(kept.nDeinterlaceIndex, 2);
}

// ---------------------------------------------------------------------------
// End to end: the built program on generated files.

struct RunResult {
    // Stays -1 unless the program ended by exiting. A test that kills the program checks for this
    // value.
    int status = -1;
    std::string out;
};

// Runs the program with the environment given (added to this process's) and
// collects its standard output; standard error passes through.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env,
                     const std::string& outFile, const std::string& errFile = "") {
    // The child sends its output to a file and not to a pipe, so the parent can simply wait: a
    // pipe that nobody reads would block the program once it was full.
    RunResult r;
    pid_t pid = fork();
    if (pid == 0) {
        // Set in the child after the fork, so the test process and later runs keep their own
        // environment. The 1 lets a given value replace an inherited one.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        FILE* f = std::fopen(outFile.c_str(), "w");
        if (f) dup2(fileno(f), STDOUT_FILENO);
        // Without an error file the descriptor is left alone, so messages appear among the test's
        // own output.
        FILE* e = errFile.empty() ? nullptr : std::fopen(errFile.c_str(), "w");
        if (e) dup2(fileno(e), STDERR_FILENO);
        // execv wants a null-terminated array of writable pointers, hence the casts and the
        // closing nullptr. The strings belong to the caller's arguments, which outlive the call
        // because a successful exec replaces the whole process.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 differs from the 0, 1 and 2 that the tests expect of the
        // program.
        _exit(127);
    }
    int wstatus = 0;
    // Waiting comes before reading: the output file is complete only once the program has ended.
    waitpid(pid, &wstatus, 0);
    // Exit statuses come through as they are, while death by a signal becomes -1.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::ifstream in(outFile);
    r.out.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

// Three runs share one private program and one stored counter, so their order matters. The first
// makes numbers 20005 to 20007, the second 20008 and the third 20009, and the counter is read back
// from the settings file after each.
TEST(ConvertCommand, EndToEnd) {
    mkmedia::TempDir dir("cli");
    ASSERT_TRUE(dir.ok());
    // The program keeps its settings beside itself when that folder is
    // writable, else in the configuration folder: a private copy of the
    // built program keeps the developer's settings out of the test.
    const std::string bin = dir.path() + "/bin";
    const std::string program = bin + "/tavelo-psp";
    // Created by the test inside its own temporary folder, so it holds no settings yet and the
    // first run starts from the defaults.
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::error_code ec;
    std::filesystem::copy_file(std::string(TAVELO_BUILD_DIR) + "/tavelo-psp", program, ec);
    ASSERT_FALSE(ec) << ec.message();
    // The copy has to be executable, or execv in the child fails and the run reports 127.
    chmod(program.c_str(), 0755);
    const std::string home = dir.path() + "/home";
    const std::string config = dir.path() + "/config";
    mkdir(home.c_str(), 0700);
    mkdir(config.c_str(), 0700);

    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"avi_mpeg4_mp2", "clip one.avi"},   // a name with a blank
        {"mpeg_ps_mpeg2_mp2", "clip2.mpg"},
        {"mp4_h264_aac", "clip3.mp4"},
    };
    std::vector<std::string> files;
    for (const auto& [preset, name] : kinds) {
        mkmedia::MediaRecipe recipe = mkmedia::preset(preset);
        // Three seconds of input against a check for more than two in the output, which leaves
        // room for a slightly different length after conversion.
        recipe.duration = 3.0;
        auto made = mkmedia::make_media(recipe, dir.file(name));
        ASSERT_TRUE(made.ok) << preset << ": " << made.error;
        files.push_back(dir.file(name));
    }
    const std::string damaged = dir.file("damaged.avi");
    // Not empty but without any media structure, so it exercises the failure to read a file. An
    // empty file has a message of its own, tested further down.
    ASSERT_TRUE(mkmedia::write_garbage_file(damaged, 20000, 7).ok);

    const std::string out = dir.path() + "/out/nested/deeper";  // does not exist yet
    // The damaged file stands second, so the run has to go on past it, and the three good files
    // must still get consecutive numbers.
    std::vector<std::string> args = {"convert", "--output", out, files[0], damaged, files[1], files[2]};
    RunResult r =
        RunProgram(program, args, {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, dir.file("stdout.txt"));
    SCOPED_TRACE(r.out);
    // One skipped file is enough for status 1, although the other three were converted.
    EXPECT_EQ(r.status, 1);  // the damaged file was skipped
    EXPECT_NE(r.out.find(damaged), std::string::npos);
    EXPECT_NE(r.out.find("Skipped:"), std::string::npos);

    // 20005 is the first number when none has been saved. %05d pads to five digits, so the loop
    // looks for M4V20005, M4V20006 and M4V20007.
    for (int n = 20005; n <= 20007; ++n) {
        char name[1024];
        std::snprintf(name, sizeof name, "%s/M4V%05d.MP4", out.c_str(), n);
        mkmedia::FileInfo info;
        auto ok = mkmedia::inspect(name, &info);
        ASSERT_TRUE(ok.ok) << name << ": " << ok.error;
        const mkmedia::StreamInfo* v = info.first("video");
        const mkmedia::StreamInfo* a = info.first("audio");
        ASSERT_NE(v, nullptr) << name;
        ASSERT_NE(a, nullptr) << name;
        // No format, size or rate was given and the settings are fresh, so the values checked here
        // are those of the defaults, the same for all three kinds of input.
        EXPECT_EQ(v->codec, "mpeg4") << name;
        EXPECT_EQ(v->width, 400) << name;
        EXPECT_EQ(v->height, 192) << name;
        EXPECT_EQ(a->codec, "aac") << name;
        EXPECT_EQ(a->sample_rate, 24000) << name;
        EXPECT_GT(info.duration, 2.0) << name;
        EXPECT_NE(r.out.find(name), std::string::npos) << name;

        // The buffer is reused for the thumbnail, so everything that needs the video's name has to
        // stand above this line.
        std::snprintf(name, sizeof name, "%s/M4V%05d.THM", out.c_str(), n);
        mkmedia::FileInfo thm;
        ok = mkmedia::inspect(name, &thm);
        ASSERT_TRUE(ok.ok) << name << ": " << ok.error;
        // The inspector lists a still picture as a video stream, so the thumbnail is checked by
        // the same means as the film.
        const mkmedia::StreamInfo* pic = thm.first("video");
        ASSERT_NE(pic, nullptr) << name;
        EXPECT_EQ(pic->codec, "mjpeg") << name;
        EXPECT_EQ(pic->width, 160) << name;
        EXPECT_EQ(pic->height, 120) << name;
        std::ifstream in(name, std::ios::binary);
        // Zeroed first, so a file shorter than two bytes fails the check. FF D8 is the marker that
        // opens every JPEG file.
        unsigned char soi[2] = {};
        in.read(reinterpret_cast<char*>(soi), 2);
        EXPECT_EQ(soi[0], 0xFF);
        EXPECT_EQ(soi[1], 0xD8);
    }
    struct stat st;
    // A non-zero result from stat means the file is not there. With 20008 unused, the damaged file
    // did not take up a number.
    EXPECT_NE(stat((out + "/M4V20008.MP4").c_str(), &st), 0);

    // The advanced number is stored; the options of the run are not.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The path is worked out in this process, which therefore needs the same configuration folder
    // the program was given. The variable is removed again right after.
    const std::string settingsFile = SettingsFilePathFor(bin + "/");
    unsetenv("XDG_CONFIG_HOME");
    IniFile ini;
    ASSERT_TRUE(ini.Load(settingsFile)) << settingsFile;
    // The stored number is the next one to use, one past the last file written.
    EXPECT_EQ(ini.Get("Video File Number", "Video File Number").value_or(""), "20008");
    // Compared with the closing slash because applying the options adds one to the output folder.
    // Without it the two texts would differ even if the folder had been stored.
    EXPECT_NE(ini.Get("Temp Folder", "Temp Folder").value_or(""), out + "/");

    // Every file good: status 0, numbering goes on from the stored number.
    const std::string out2 = dir.path() + "/out2";
    // No number is given, so this run has to begin at the 20008 that the first run stored.
    r = RunProgram(program, {"convert", "--output", out2, "--resolution", "320x240", files[1]},
                   {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, dir.file("stdout2.txt"));
    EXPECT_EQ(r.status, 0) << r.out;
    mkmedia::FileInfo info;
    // Asserted because the stream is dereferenced below. The name in the new folder also shows
    // that the counter is not kept per folder.
    ASSERT_TRUE(mkmedia::inspect(out2 + "/M4V20008.MP4", &info).ok) << r.out;
    ASSERT_NE(info.first("video"), nullptr);
    EXPECT_EQ(info.first("video")->width, 320);
    IniFile ini2;
    ini2.Load(settingsFile);
    EXPECT_EQ(ini2.Get("Video File Number", "Video File Number").value_or(""), "20009");

    // H.264 at the PSP's screen size: MAQ names from the same counter.
    r = RunProgram(program, {"convert", "--output", out2, "--format", "avc", "--resolution", "480x272", files[2]},
                   {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, dir.file("stdout3.txt"));
    EXPECT_EQ(r.status, 0) << r.out;
    mkmedia::FileInfo avc;
    // 20009 follows the 20008 of the MPEG-4 run before, with another prefix. A counter for each
    // format would give a different name here.
    ASSERT_TRUE(mkmedia::inspect(out2 + "/MAQ20009.MP4", &avc).ok) << r.out;
    ASSERT_NE(avc.first("video"), nullptr);
    EXPECT_EQ(avc.first("video")->codec, "h264");
    EXPECT_EQ(avc.first("video")->width, 480);
    EXPECT_EQ(avc.first("video")->height, 272);
    EXPECT_EQ(stat((out2 + "/MAQ20009.THM").c_str(), &st), 0);
    IniFile ini3;
    ini3.Load(settingsFile);
    EXPECT_EQ(ini3.Get("Video File Number", "Video File Number").value_or(""), "20010");
}

// Ctrl-C, SIGTERM or SIGHUP (a closed terminal) while the first of two
// files converts: that file is stopped where it is, closed properly, checked
// and kept under its name (a readable, shorter MP4, "stopped at"), the second
// is not started, the number still advances and the exit status says not
// everything was converted. SIGKILL leaves no M4V name at all, only the
// hidden file of the dead process, which the next run removes.
TEST(ConvertCommand, SignalsNeverLeaveAnUnfinishedFileUnderItsName) {
    mkmedia::TempDir dir("cli-int");
    ASSERT_TRUE(dir.ok());
    const std::string bin = dir.path() + "/bin";
    const std::string program = bin + "/tavelo-psp";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::error_code ec;
    std::filesystem::copy_file(std::string(TAVELO_BUILD_DIR) + "/tavelo-psp", program, ec);
    ASSERT_FALSE(ec) << ec.message();
    chmod(program.c_str(), 0755);

    mkmedia::MediaRecipe recipe = mkmedia::preset("avi_mpeg4_mp2");
    // Long enough that the conversion is still under way when the signal is sent. The check for
    // less than 110 seconds near the end relies on this length.
    recipe.duration = 120.0;
    const std::string longFile = dir.file("long.avi");
    ASSERT_TRUE(mkmedia::make_media(recipe, longFile).ok);
    // Only the length changes; the second file exists to show that it is not started once the
    // first was interrupted.
    recipe.duration = 2.0;
    const std::string shortFile = dir.file("short.avi");
    ASSERT_TRUE(mkmedia::make_media(recipe, shortFile).ok);

    // The number also names the output folder, so each case starts in an empty one and cannot meet
    // the files of another.
    const struct {
        const char* what;
        int signal;
        int number;
    } cases[] = {
        {"Ctrl-C", SIGINT, 100},
        {"SIGTERM", SIGTERM, 200},
        {"SIGHUP", SIGHUP, 300},
        {"SIGKILL", SIGKILL, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.path() + "/out-" + std::to_string(c.number);
        const std::string first = out + "/" + OutputVideoName(c.number);
        const std::string number = std::to_string(c.number);
        // Forked by hand and not through RunProgram, which returns only after the program has
        // ended: the signal needs the process id while it runs.
        pid_t pid = fork();
        if (pid == 0) {
            setenv("HOME", dir.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
            FILE* f = std::fopen(dir.file("stdout.txt").c_str(), "w");
            if (f) dup2(fileno(f), STDOUT_FILENO);
            // The closing null is cast because execl takes variable arguments, where a bare null
            // need not have the size of a pointer.
            execl(program.c_str(), program.c_str(), "convert", "--number", number.c_str(), "--output", out.c_str(),
                  longFile.c_str(), shortFile.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait until the engine has written into the first output (under its
        // hidden name), then send the signal.
        const std::string partial = PartialOutputPath(first, static_cast<long>(pid));
        // The hidden name contains the process id. An exec keeps the id that fork returned, so the
        // test can work the name out without asking the program.
        struct stat st;
        bool started = false;
        // 1500 tries of 20 ms give up after about 30 seconds.
        for (int i = 0; i < 1500 && !started; ++i) {
            // Existence alone would not do, as the file is there before any video is in it. More
            // than 100000 bytes means that the conversion is writing.
            started = stat(partial.c_str(), &st) == 0 && st.st_size > 100000;
            if (!started) usleep(20000);
        }
        EXPECT_NE(stat(first.c_str(), &st), 0);  // never under its name while it is written
        // Sent even if the wait above timed out, so that the program ends and can be collected.
        // Only then is the result of the wait asserted: leaving the test earlier would leave the
        // child running.
        kill(pid, c.signal);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        ASSERT_TRUE(started);
        std::ifstream in(dir.file("stdout.txt"));
        std::string text((std::istreambuf_iterator<char>(in)), {});
        SCOPED_TRACE(text);
        EXPECT_NE(stat((out + "/" + OutputVideoName(c.number + 1)).c_str(), &st), 0);  // never started

        if (c.signal == SIGKILL) {
            // SIGKILL cannot be caught, so the program had no chance to tidy up, and the checks in
            // this branch describe what it was doing at that moment.
            ASSERT_TRUE(WIFSIGNALED(wstatus));
            EXPECT_NE(stat(first.c_str(), &st), 0);
            EXPECT_EQ(stat(partial.c_str(), &st), 0);  // the one left-over
            // The next run in that folder removes it.
            RunResult r = RunProgram(program, {"convert", "--number", "900", "--output", out, shortFile},
                                     {{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.path()}}, dir.file("o.txt"));
            // By now the killed process has been collected by waitpid, so the id in the hidden
            // name belongs to no living process. The new run uses number 900, away from the name
            // the killed run was working on.
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(stat(partial.c_str(), &st), 0);
            // An owner of 0 means that the name is not that of a hidden unfinished file. This
            // covers the killed run's file as well as the new run's own.
            for (const auto& entry : std::filesystem::directory_iterator(out))
                EXPECT_EQ(PartialOutputOwner(entry.path().filename().string()), 0) << entry.path();
            continue;
        }
        // The three catchable signals end the program through its normal exit, not by their
        // default action, and with status 1 since not everything was converted.
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 1);
        EXPECT_NE(text.find(first + "  (stopped at "), std::string::npos);
        EXPECT_EQ(text.find("Not converted:\n  " + longFile), std::string::npos);  // listed once
        // The hidden file has become the final one, so nothing may remain under the first name.
        EXPECT_NE(stat(partial.c_str(), &st), 0);

        mkmedia::FileInfo info;
        auto ok = mkmedia::inspect(first, &info);
        ASSERT_TRUE(ok.ok) << ok.error;
        // The kept part has to be playable and cut short: more than 0 seconds, and well under the
        // 120 of the source.
        EXPECT_GT(info.duration, 0.0);
        EXPECT_LT(info.duration, 110.0);

        IniFile ini;
        ASSERT_TRUE(ini.Load(SettingsFilePathFor(bin + "/")));
        // Two files were asked for, so the counter moves by two: after the run at 100 it stands at
        // 102, although number 101 was never written.
        EXPECT_EQ(ini.Get("Video File Number", "Video File Number").value_or(""), std::to_string(c.number + 2));
    }
}

// Checks the texts and statuses of the command line itself: help and version succeed with 0, and a
// command that cannot be carried out as typed gives 2.
TEST(ConvertCommand, HelpVersionAndUsage) {
    const std::string program = std::string(TAVELO_BUILD_DIR) + "/tavelo-psp";
    mkmedia::TempDir dir("cli-help");
    RunResult r = RunProgram(program, {"--help"}, {}, dir.file("o1"));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("tavelo-psp convert"), std::string::npos);
    EXPECT_NE(r.out.find("[--format mpeg4|avc]"), std::string::npos);
    // The blank after the F matters: it matches the line that explains the option, while the
    // bracketed form above matches the summary.
    EXPECT_NE(r.out.find("--format F "), std::string::npos);
    EXPECT_NE(r.out.find("480x272"), std::string::npos);
    // Options are looked for in both places: in brackets for the summary, and with two leading
    // blanks for the explaining line. One that is added to only one of the two is noticed.
    for (const char* track : {"[--audio-language LANG] [--audio-stream N]",
                              "[--subtitles auto|none|N|FILE] [--subtitle-language LANG]", "  --audio-language LANG ",
                              "  --audio-stream N ", "  --subtitles WHAT ", "  --subtitle-language LANG ",
                              "[--crop auto|none|T:B:L:R]", "  --crop WHAT ",
                              "[--subtitle-encoding NAME]", "  --subtitle-encoding NAME "})
        EXPECT_NE(r.out.find(track), std::string::npos) << track;
    r = RunProgram(program, {"--version"}, {}, dir.file("o2"));
    EXPECT_EQ(r.status, 0);
    // rfind with start 0 can match only at the beginning, so this demands that the output opens
    // with the program's name and version.
    EXPECT_EQ(r.out.rfind(std::string("tavelo-psp ") + TAVELO_VERSION, 0), 0u) << r.out;
    // No file at all is a usage error, with the same status as an unknown command.
    r = RunProgram(program, {"convert"}, {}, dir.file("o3"));
    EXPECT_EQ(r.status, 2);
    r = RunProgram(program, {"frobnicate"}, {}, dir.file("o4"));
    EXPECT_EQ(r.status, 2);
}

// A film with English and Japanese audio and a subtitle file that cannot be
// used: the Japanese audio comes out, the subtitles are skipped with their
// reason, the file still counts as converted, and the choice is shown.
TEST(ConvertCommand, TrackChoiceAndUnusableSubtitles) {
    mkmedia::TempDir dir("cli-tracks");
    const std::string program = std::string(TAVELO_BUILD_DIR) + "/tavelo-psp";
    const std::string home = dir.path() + "/home";
    const std::string config = dir.path() + "/config";
    mkdir(home.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    mkmedia::MediaRecipe r;
    r.container = "matroska";
    r.audio_codec = "mp2";
    // The tones tell the streams apart: English is 440 Hz and Japanese 1000 Hz, so the pitch of
    // the output shows which one was converted.
    r.tone_hz = 440;
    r.audio_language = "eng";
    r.extra_audio = {{1000.0, "jpn", false}};
    r.duration = 2.0;
    const std::string film = dir.file("film.mkv");
    ASSERT_TRUE(mkmedia::make_media(r, film).ok);
    const std::string subs = dir.file("film.en.srt");
    // Opening and closing creates the file without content: it can be found and chosen, but there
    // is nothing in it to draw.
    std::ofstream(subs).close();  // empty
    const std::string out = dir.path() + "/out";
    // The option says "ja" while the stream is tagged "jpn", so the two-letter and three-letter
    // codes of a language have to match each other.
    RunResult run = RunProgram(program,
                               {"convert", "--output", out, "--number", "7", "--audio-language", "ja",
                                "--subtitles", subs, film},
                               {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, dir.file("stdout.txt"));
    SCOPED_TRACE(run.out);
    // Subtitles that cannot be used do not make the file a failure: the status stays 0, and the
    // reason is part of the outcome.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("converted, subtitles skipped: the subtitle file is empty"), std::string::npos);
    EXPECT_NE(run.out.find("audio #2: jpn, MP2 2ch"), std::string::npos);
    // This line tells what was chosen, the outcome above what came of it, so the subtitles are
    // named here although they were skipped later. The file is empty, so its language can only
    // come from the "en" in its name.
    EXPECT_NE(run.out.find("Audio: #2 Japanese (MP2 2ch) \u00b7 Subtitles: English, burned in"), std::string::npos);

    std::vector<int16_t> samples;
    int channels = 0, rate = 0;
    ASSERT_TRUE(mkmedia::decode_audio_s16(out + "/M4V00007.MP4", 24000, &samples, &channels, &rate).ok);
    // Checked before the division by the channel count below.
    ASSERT_GT(channels, 0);
    int crossings = 0;
    const size_t frames = samples.size() / channels;
    // Counts sign changes in the first channel only, hence the steps of one channel count. The
    // first 4800 frames, 0.2 seconds at 24000 Hz, are left out.
    for (size_t i = 4801; i < frames; ++i)
        if ((samples[(i - 1) * channels] < 0) != (samples[i * channels] < 0)) ++crossings;
    // A tone crosses zero twice in each period. Two seconds at 24000 Hz are 48000 frames, of which
    // 43200 are counted, or 1.8 seconds; a 1000 Hz tone then gives about 3600 crossings, and 3600
    // / 2 / 1.8 = 1000.
    const double hz = crossings / 2.0 / ((frames - 4800) / static_cast<double>(rate));
    // 30 Hz either way allows for counting and encoding, and is far from the 440 Hz of the English
    // stream.
    EXPECT_NEAR(hz, 1000, 30);

    // A language no stream has: the file says which stream was taken
    // instead; a code that is no language is refused before converting.
    run = RunProgram(program, {"convert", "--output", out, "--number", "9", "--audio-language", "ko", film},
                     {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, dir.file("stdout-ko.txt"));
    // A real language that is missing from the film is no failure: the first stream is taken and
    // the message names both languages.
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("tavelo-psp: no Korean audio in " + film + "; took English"), std::string::npos) << run.out;
    run = RunProgram(program, {"convert", "--output", out, "--number", "10", "--audio-language", "xx", film},
                     {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, dir.file("stdout-xx.txt"));
    // Status 2 and not 1: "xx" is refused as a usage error before any file is touched, so number
    // 10 must not appear in the folder.
    EXPECT_EQ(run.status, 2);
    struct stat st;
    EXPECT_NE(stat((out + "/M4V00010.MP4").c_str(), &st), 0);

    // A stream number the file does not have skips the file.
    run = RunProgram(program, {"convert", "--output", out, "--number", "8", "--audio-stream", "5", film},
                     {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, dir.file("stdout2.txt"));
    // Unlike a bad language code, this can be known only after the film has been opened, so it
    // counts against the file with status 1 and not as a usage error.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("has no audio stream 5"), std::string::npos) << run.out;

    run = RunProgram(program, {"convert", "--help"}, {}, dir.file("stdout3.txt"));
    for (const char* option : {"--audio-language", "--audio-stream", "--subtitles", "--subtitle-language", "--deinterlace"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// Audio and subtitle streams are numbered within their kind, from 1, in the
// listing and in --audio-stream and --subtitles, though the file's subtitle
// streams are its streams 3 and 4. A subtitle file with one impossible cue
// is drawn without that cue, and the outcome says so.
TEST(ConvertCommand, StreamNumbersPerKindAndBadCuesSkippedOneByOne) {
    mkmedia::TempDir dir("cli-numbers");
    const std::string program = std::string(TAVELO_BUILD_DIR) + "/tavelo-psp";
    const std::string home = dir.path() + "/home";
    const std::string config = dir.path() + "/config";
    mkdir(home.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    mkmedia::MediaRecipe r;
    r.container = "matroska";
    r.audio_codec = "mp2";
    r.audio_language = "eng";
    r.extra_audio = {{1000.0, "jpn", false}};
    r.duration = 2.0;
    // Two text subtitle streams follow the two audio streams, so a number within the kind differs
    // from the stream's place in the file.
    for (const char* language : {"eng", "fre"}) {
        mkmedia::SubtitleTrackRecipe t;
        t.codec = "ass";
        t.language = language;
        t.cues = {mkmedia::SubtitleCue{}};
        r.subtitles.push_back(t);
    }
    const std::string film = dir.file("film.mkv");
    ASSERT_TRUE(mkmedia::make_media(r, film).ok);
    const std::string out = dir.path() + "/out";
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home}, {"XDG_CONFIG_HOME", config}};

    RunResult run = RunProgram(program,
                               {"convert", "--output", out, "--number", "7", "--audio-stream", "2", "--subtitles", "2",
                                film},
                               env, dir.file("stdout.txt"));
    {
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.status, 0);
        // The listing and the choice have to use the same numbers: what is listed as #2 of a kind
        // is what the 2 on the command line takes.
        for (const char* line : {"audio #1: eng, MP2 2ch", "audio #2: jpn, MP2 2ch", "subtitles #1: eng, ASS text",
                                 "subtitles #2: fre, ASS text",
                                 "Audio: #2 Japanese (MP2 2ch) \u00b7 Subtitles: #2 French, burned in"})
            EXPECT_NE(run.out.find(line), std::string::npos) << line;
        // Two streams of each kind never need a 3. If places in the file were printed, the first
        // subtitle stream would show up as #3.
        EXPECT_EQ(run.out.find("#3"), std::string::npos);
        EXPECT_NE(run.out.find("M4V00007.MP4  (converted)"), std::string::npos);
    }
    // 3 is the first number past the two streams of each kind. For subtitles it would exist if the
    // file's own numbering were used by mistake.
    for (const auto& [option, value, error] :
         {std::tuple{"--subtitles", "3", "has no subtitle stream 3"}, {"--audio-stream", "3", "has no audio stream 3"}}) {
        run = RunProgram(program, {"convert", "--output", out, "--number", "8", option, value, film}, env,
                         dir.file("stdout2.txt"));
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(error), std::string::npos) << run.out;
    }

    const std::string vtt = dir.file("film.vtt");
    // The first cue is well formed but impossible: 99 hours, 99 minutes and 99 seconds add up to
    // 100:40:39.999, past 100 hours. The second lies within the two-second film and has to
    // survive.
    std::ofstream(vtt) << "WEBVTT\n\n99:99:99.999 --> 99:99:99.999\nNever\n\n00:00:00.500 --> 00:00:01.500\nHello\n";
    run = RunProgram(program, {"convert", "--output", out, "--number", "9", "--subtitles", vtt, film}, env,
                     dir.file("stdout3.txt"));
    EXPECT_EQ(run.status, 0) << run.out;
    // The outcome counts the cues left out and gives the reason, while the status stays 0 because
    // the rest was drawn.
    EXPECT_NE(run.out.find("converted, 1 subtitle cue skipped: a cue starts after 100 hours"), std::string::npos)
        << run.out;
}

// A film letterboxed into a 4:3 frame, converted for the PSP's full screen
// with the aspect kept: its bars are found and cut off, so the picture fills
// the screen's width; --crop none keeps them (and the 4:3 frame is
// pillarboxed around them).
TEST(ConvertCommand, BlackBarsAreCutOffWithTheLetterbox) {
    mkmedia::TempDir dir("cli-crop");
    const std::string program = std::string(TAVELO_BUILD_DIR) + "/tavelo-psp";
    const std::string home = dir.path() + "/home";
    const std::string config = dir.path() + "/config";
    mkdir(home.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    const std::string film = dir.file("film.mpg");
    ASSERT_TRUE(mkmedia::make_media(mkmedia::preset("letterbox_4x3"), film).ok);
    const std::string out = dir.path() + "/out";
    // Columns at the picture's left edge that are dark at two heights, and
    // rows at its top that are dark throughout.
    auto darkEdges = [](const media::Image& img, int* left, int* top) {
        // Dark means that red, green and blue add up to less than 96, an average under 32, since
        // encoded black is seldom exactly 0. Pixels are packed as three bytes, row after row.
        auto dark = [&](int x, int y) {
            const uint8_t* p = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
            return p[0] + p[1] + p[2] < 3 * 32;
        };
        *left = 0;
        while (*left < img.width && dark(*left, img.height / 2) && dark(*left, img.height / 3)) ++*left;
        // One brighter pixel is enough to end the bar, so the count stops at the first row that
        // holds any picture.
        auto rowDark = [&](int y) {
            for (int x = 0; x < img.width; ++x)
                if (!dark(x, y)) return false;
            return true;
        };
        *top = 0;
        while (*top < img.height && rowDark(*top)) ++*top;
    };
    // The two runs differ only in the crop option, so a difference in the bars can come from
    // nothing else.
    const struct {
        std::vector<std::string> crop;
        const char* name;
        bool cut;
    } runs[] = {{{}, "M4V00003.MP4", true}, {{"--crop", "none"}, "M4V00004.MP4", false}};
    // Has to keep step with the names in the table: the first run gets 3 for M4V00003 and the
    // second 4 for M4V00004.
    int number = 3;
    for (const auto& run : runs) {
        std::vector<std::string> args = {"convert", "--output", out, "--number", std::to_string(number++),
                                         "--letterbox", "--resolution", "480x272"};
        args.insert(args.end(), run.crop.begin(), run.crop.end());
        args.push_back(film);
        RunResult r = RunProgram(program, args, {{"HOME", home}, {"XDG_CONFIG_HOME", config}},
                                 dir.file(std::string(run.name) + ".txt"));
        ASSERT_EQ(r.status, 0) << r.out;
        const media::Image picture = media::GrabFrame(out + "/" + run.name, 2.0, 0, 0);
        // The limits below are pixels of a 480 wide picture and would mean nothing at another
        // size.
        ASSERT_EQ(picture.width, 480) << run.name;
        int left = 0, top = 0;
        darkEdges(picture, &left, &top);
        // Uncut, the 4:3 frame is fitted to a height of 272 and is about 363 wide, which leaves
        // some 58 dark columns on each side; 50 is asked for. The film's own bars then add the
        // dark rows at the top. When cut, two rows are tolerated at the edge.
        if (run.cut) {
            EXPECT_EQ(left, 0) << run.name;
            EXPECT_LE(top, 2) << run.name;
        } else {
            EXPECT_GE(left, 50) << run.name;
            EXPECT_GE(top, 30) << run.name;
        }
    }
}

// A subtitle file named like the film is taken by default. Its encoding
// cannot be told from two words of Big5: the film converts without them and
// says why, until the encoding is given.
TEST(ConvertCommand, SameNameSubtitlesInAnEncodingGivenByHand) {
    mkmedia::TempDir dir("cli-subenc");
    const std::string program = std::string(TAVELO_BUILD_DIR) + "/tavelo-psp";
    const std::string home = dir.path() + "/home";
    const std::string config = dir.path() + "/config";
    mkdir(home.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    mkmedia::MediaRecipe r;
    r.container = "matroska";
    r.duration = 1.0;
    const std::string film = dir.file("film.mkv");
    ASSERT_TRUE(mkmedia::make_media(r, film).ok);
    mkmedia::SubtitleCue cue;
    // Four Chinese characters are only eight bytes in Big5, too little to tell it from other
    // encodings.
    cue.text = "\u4e2d\u6587\u5b57\u5e55";
    // Shares the film's name up to the extension, which is what makes it the default choice
    // without any option.
    ASSERT_TRUE(mkmedia::write_subtitle_file(dir.file("film.srt"), "srt", {cue}, "BIG5").ok);
    const std::string out = dir.path() + "/out";
    const std::vector<std::pair<std::string, std::string>> env{{"HOME", home}, {"XDG_CONFIG_HOME", config}};
    RunResult run = RunProgram(program, {"convert", "--output", out, "--number", "1", film}, env,
                               dir.file("stdout.txt"));
    EXPECT_EQ(run.status, 0) << run.out;
    // The file is found and listed even though its text cannot be read yet. "und" is the standard
    // code for a language that is not determined.
    EXPECT_NE(run.out.find("subtitle file: " + dir.file("film.srt") + " (und), encoding not recognised"),
              std::string::npos)
        << run.out;
    // As with the empty file in the test above, the choice is still shown as made, and only the
    // outcome says that it could not be carried out.
    EXPECT_NE(run.out.find("Subtitles: film.srt, burned in"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("converted, subtitles skipped: the encoding of film.srt could not be recognised; "
                           "choose it in Tracks"),
              std::string::npos)
        << run.out;

    run = RunProgram(program, {"convert", "--output", out, "--number", "2", "--subtitle-encoding", "BIG5", film}, env,
                     dir.file("stdout2.txt"));
    EXPECT_EQ(run.status, 0) << run.out;
    // With the encoding named, the same file must no longer be reported as skipped.
    EXPECT_EQ(run.out.find("subtitles skipped"), std::string::npos) << run.out;

    run = RunProgram(program, {"convert", "--output", out, "--number", "3", "--subtitles", "none", film}, env,
                     dir.file("stdout3.txt"));
    // "none" also has to switch off the file that would be taken by its name alone.
    EXPECT_NE(run.out.find("Subtitles: none"), std::string::npos) << run.out;
}

// The settings file cannot take the advanced number (a folder stands where
// it should be): the user is told the path and the reason, and the files
// are converted all the same (a later run skips the numbers in use, so
// nothing can be overwritten). An empty file is named as such. A number the
// PSP would not list converts nothing.
TEST(ConvertCommand, UnsavableNumberIsToldAndNumbersStayWithinFiveDigits) {
    mkmedia::TempDir dir("cli-number");
    ASSERT_TRUE(dir.ok());
    const std::string bin = dir.path() + "/bin";
    const std::string program = bin + "/tavelo-psp";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::error_code ec;
    std::filesystem::copy_file(std::string(TAVELO_BUILD_DIR) + "/tavelo-psp", program, ec);
    ASSERT_FALSE(ec) << ec.message();
    chmod(program.c_str(), 0755);
    const std::string settingsFile = bin + "/Settings.ini";
    ASSERT_EQ(mkdir(settingsFile.c_str(), 0755), 0);  // cannot be replaced by a file

    mkmedia::MediaRecipe recipe;
    recipe.duration = 1.0;
    const std::string clip = dir.file("clip.avi");
    ASSERT_TRUE(mkmedia::make_media(recipe, clip).ok);
    const std::string empty = dir.file("empty.avi");
    // The braces make a temporary object that creates the empty file. Written with parentheses,
    // the line would declare a variable called empty instead.
    std::ofstream{empty};
    const std::string out = dir.path() + "/out";
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", dir.path()}};

    // The messages checked here go to standard error, so this run gives that stream a file of its
    // own.
    RunResult r = RunProgram(program, {"convert", "--output", out, clip, empty}, env, dir.file("stdout.txt"),
                             dir.file("stderr.txt"));
    std::string errors;
    {
        std::ifstream in(dir.file("stderr.txt"));
        errors.assign(std::istreambuf_iterator<char>(in), {});
    }
    SCOPED_TRACE(r.out + errors);
    // The 1 comes from the empty file: the next run has the same unsavable number but only a good
    // clip, and ends with 0.
    EXPECT_EQ(r.status, 1);
    // The reason is the system's own text for a path that turned out to be a folder.
    EXPECT_NE(errors.find("the file number could not be saved in " + settingsFile + ": Is a directory"),
              std::string::npos);
    EXPECT_NE(errors.find("converting all the same"), std::string::npos);
    EXPECT_NE(errors.find("skipped " + empty + ": the file is empty"), std::string::npos);
    EXPECT_NE(r.out.find(out + "/M4V20005.MP4  (converted)"), std::string::npos);

    // The same number again: taken, so the next one is used.
    r = RunProgram(program, {"convert", "--output", out, clip}, env, dir.file("stdout2.txt"), dir.file("e2.txt"));
    // Nothing could be stored, so this run starts from 20005 again, finds that name taken in the
    // folder and moves on to 20006.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(out + "/M4V20006.MP4  (converted)"), std::string::npos) << r.out;

    // Numbers the PSP would not list.
    for (const char* number : {"99999", "-5"}) {
        SCOPED_TRACE(number);
        // Two clips, because 99999 would fit the first but need 100000 for the second. The run is
        // refused as a whole, so not even M4V99999 may appear.
        std::vector<std::string> args = {"convert", "--output", out, "--number", number, clip, clip};
        r = RunProgram(program, args, env, dir.file("stdout3.txt"), dir.file("e3.txt"));
        EXPECT_NE(r.status, 0) << r.out;
        struct stat st;
        EXPECT_NE(stat((out + "/M4V100000.MP4").c_str(), &st), 0);
        EXPECT_NE(stat((out + "/M4V99999.MP4").c_str(), &st), 0);
    }
}

}  // namespace

namespace {

// A folder is given in place of files: the videos under it are found at any of the two levels made
// here, taken in order of their paths, and anything else is left out without a word.
TEST(ConvertCommand, AFolderStandsForTheVideoFilesUnderIt) {
    mkmedia::TempDir dir("cli-folder");
    ASSERT_TRUE(dir.ok());
    const std::string bin = dir.path() + "/bin";
    const std::string program = bin + "/tavelo-psp";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::error_code ec;
    std::filesystem::copy_file(std::string(TAVELO_BUILD_DIR) + "/tavelo-psp", program, ec);
    ASSERT_FALSE(ec) << ec.message();
    chmod(program.c_str(), 0755);
    const std::string home = dir.path() + "/home", config = dir.path() + "/config";
    mkdir(home.c_str(), 0700);
    mkdir(config.c_str(), 0700);

    const std::string tree = dir.path() + "/videos";
    // b and its video are created before a, so an order that merely followed creation would come
    // out the wrong way round.
    std::filesystem::create_directories(tree + "/b");
    std::filesystem::create_directories(tree + "/a");
    for (const char* name : {"/b/2.avi", "/a/1.avi"}) {
        mkmedia::MediaRecipe recipe = mkmedia::preset("avi_mpeg4_pcm");
        recipe.duration = 1.0;
        ASSERT_TRUE(mkmedia::make_media(recipe, tree + name).ok);
    }
    // Must be neither converted nor mentioned, unlike a damaged file that was named on the command
    // line. It also must not turn the status into 1.
    std::ofstream(tree + "/a/notes.txt") << "not a video";
    const std::string out = dir.path() + "/out";
    RunResult r = RunProgram(program, {"convert", "--output", out, tree},
                             {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, dir.file("stdout.txt"));
    SCOPED_TRACE(r.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::exists(out + "/M4V20005.MP4"));
    EXPECT_TRUE(std::filesystem::exists(out + "/M4V20006.MP4"));
    EXPECT_FALSE(std::filesystem::exists(out + "/M4V20007.MP4"));
    const size_t first = r.out.find("a/1.avi"), second = r.out.find("b/2.avi");
    // Both are asserted before they are compared: a name that is not found gives the largest
    // possible position, and a missing second name would then pass as "later".
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(r.out.find("notes.txt"), std::string::npos);
}

}  // namespace

namespace {

// The names in folder, split into final pairs, lone videos, lone thumbnails
// and hidden files.
struct FolderState {
    // Names are kept without their extension, so the two files of a pair count as one entry such
    // as M4V00100.
    std::set<std::string> pairs, loneVideos, loneThumbnails, hidden;
};
FolderState ReadFolderState(const std::string& folder) {
    FolderState s;
    std::set<std::string> videos, thumbnails;
    // With the error code, a folder that was never created reads as an empty state and does not
    // throw.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // The leading dot is tested before the extension, so a hidden unfinished file is not
        // counted as a video even if its name ends like one.
        if (name[0] == '.') s.hidden.insert(name);
        else if (e.path().extension() == ".MP4") videos.insert(e.path().stem().string());
        else if (e.path().extension() == ".THM") thumbnails.insert(e.path().stem().string());
    }
    // A video goes into pairs or loneVideos, depending on whether a thumbnail has the same stem.
    // The loop after it needs to look only for thumbnails without a video.
    for (const std::string& v : videos) (thumbnails.count(v) ? s.pairs : s.loneVideos).insert(v);
    for (const std::string& t : thumbnails)
        if (!videos.count(t)) s.loneThumbnails.insert(t);
    return s;
}

}  // namespace

// kill -9 and SIGTERM at each step of a job (sent by the program itself at
// that step through its test hook, so no timing is involved): no video is
// ever left without its thumbnail, and the next start finishes or removes
// whatever is left, so that only whole pairs remain. A SIGHUP that was
// ignored when the command started (nohup) stays ignored.
TEST(ConvertCommand, SignalsAtEveryStepLeaveOnlyWholePairs) {
    mkmedia::TempDir dir("cli-steps");
    ASSERT_TRUE(dir.ok());
    const std::string bin = dir.path() + "/bin";
    const std::string program = bin + "/tavelo-psp";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    std::error_code ec;
    std::filesystem::copy_file(std::string(TAVELO_BUILD_DIR) + "/tavelo-psp", program, ec);
    ASSERT_FALSE(ec) << ec.message();
    chmod(program.c_str(), 0755);
    mkmedia::MediaRecipe recipe = mkmedia::preset("avi_mpeg4_mp2");
    recipe.duration = 1.0;
    const std::string source = dir.file("short.avi");
    ASSERT_TRUE(mkmedia::make_media(recipe, source).ok);
    const std::vector<std::pair<std::string, std::string>> home = {{"HOME", dir.path()},
                                                                   {"XDG_CONFIG_HOME", dir.path()}};

    // Names of the steps as the program's test hook knows them, in the order of a job. The last
    // ones give the thumbnail its name before the video, which is why a video without a thumbnail
    // can be ruled out at every step.
    const char* steps[] = {"created", "converted", "checked", "thumbnail", "synced", "thm-named", "named"};
    // Gives each of the 14 runs, seven steps with two signals, a folder of its own, so all of them
    // can use number 100.
    int n = 0;
    for (const int signal : {SIGKILL, SIGTERM}) {
        for (const char* step : steps) {
            const std::string what = std::string(step) + (signal == SIGKILL ? " kill -9" : " SIGTERM");
            SCOPED_TRACE(what);
            const std::string out = dir.path() + "/out" + std::to_string(++n);
            std::vector<std::pair<std::string, std::string>> env = home;
            // The hook takes the step and the signal's number with a colon between them, so
            // SIGKILL at the first step reads "created:9".
            env.emplace_back("TAVELO_BATCH_SIGNAL_AT", std::string(step) + ":" + std::to_string(signal));
            const RunResult r = RunProgram(program, {"convert", "--number", "100", "--output", out, source}, env,
                                           dir.file("o.txt"));
            FolderState after = ReadFolderState(out);
            // Checked before any recovery and for both signals: this has to hold at every moment.
            // A thumbnail without a video is allowed for now, but only after a kill.
            EXPECT_TRUE(after.loneVideos.empty()) << r.out;
            if (signal == SIGTERM) {
                // The command ends the job properly: nothing hidden is left.
                EXPECT_TRUE(after.hidden.empty()) << r.out;
                EXPECT_TRUE(after.loneThumbnails.empty()) << r.out;
                // Stopped at the very first step there is no converted picture to keep, so no pair
                // is asked for. From the next step on, SIGTERM has to leave a complete one.
                if (std::string(step) != "created") {
                    EXPECT_EQ(after.pairs, std::set<std::string>{"M4V00100"}) << r.out;
                }
                continue;
            }
            EXPECT_EQ(r.status, -1);  // killed
            // Called directly in place of a second run of the program, so what remains afterwards
            // is the work of the recovery alone.
            const OutputRecovery recovery = RecoverOutputFolder(out, {});
            FolderState next = ReadFolderState(out);
            EXPECT_TRUE(next.hidden.empty());
            EXPECT_TRUE(next.loneVideos.empty());
            EXPECT_TRUE(next.loneThumbnails.empty());
            // From "synced" on, video and thumbnail are both complete, so the recovery finishes
            // the naming. Killed at an earlier step, the job is removed entirely and the folder
            // ends up without pairs.
            const bool finished = std::string(step) == "synced" || std::string(step) == "thm-named" ||
                                  std::string(step) == "named";
            EXPECT_EQ(next.pairs, finished ? std::set<std::string>{"M4V00100"} : std::set<std::string>{});
        }
    }

    // nohup: the hang-up the program sends itself after converting is ignored.
    const std::string out = dir.path() + "/nohup";
    // Forked by hand because the child has to change how it treats SIGHUP before the program
    // starts.
    const pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across exec, whereas a handler would be reset. This is
        // how nohup passes its wish on to a command.
        signal(SIGHUP, SIG_IGN);
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        // Sent at a step where a SIGHUP that was heeded would have ended the run as interrupted.
        setenv("TAVELO_BATCH_SIGNAL_AT", ("converted:" + std::to_string(SIGHUP)).c_str(), 1);
        FILE* f = std::fopen(dir.file("nohup.txt").c_str(), "w");
        if (f) dup2(fileno(f), STDOUT_FILENO);
        execl(program.c_str(), program.c_str(), "convert", "--number", "200", "--output", out.c_str(), source.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    // Status 0 and a whole pair show that the run went through to its end as if no signal had
    // come.
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(ReadFolderState(out).pairs, std::set<std::string>{"M4V00200"});
}

// A saved "Video File Number" that is no file number is said once, as it
// stands in the file, and numbering goes on from 20005, never from 0.
TEST(ConvertCommand, UnreadableSavedNumber) {
    // Three outcomes: text that is not a number falls back to 20005 with a warning, a number
    // outside the range is kept with a warning, and blanks around a good number or an empty value
    // pass silently. A value too large for an int is held at 2147483647.
    const struct {
        const char* saved;
        int number;
        bool reported;
    } cases[] = {
        {"abc", 20005, true}, {"0x10", 20005, true}, {"12abc", 20005, true},
        // Out of range: kept, so that nothing converts until a number is chosen.
        {"99999999999999999999", 2147483647, true}, {"100000", 100000, true}, {"-3", -3, true},
        {" 42 ", 42, false}, {"", 20005, false},
    };
    mkmedia::TempDir dir("cli-number");
    ASSERT_TRUE(dir.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        const std::string file = dir.file("Settings.ini");
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before it is loaded. Opening it again empties what the case before had left.
        std::ofstream(file) << "[Video File Number]\nVideo File Number=" << c.saved << "\n";
        ConversionSettings s;
        LoadSettings(s, file);
        EXPECT_EQ(s.nVideoFileNumber, c.number);
        // Taking the warning also clears it, so it is kept in a variable for the checks, and the
        // second call at the end has to return nothing.
        const std::string warning = TakeSettingsWarning();
        EXPECT_EQ(!warning.empty(), c.reported) << warning;
        if (c.reported) {
            EXPECT_NE(warning.find(std::string("\"") + c.saved + "\""), std::string::npos) << warning;
            // Compares two yes-or-no answers: 20005 must be mentioned when numbering falls back to
            // it and must not be when the odd number is kept, as with 100000.
            EXPECT_EQ(warning.find("20005") != std::string::npos, c.number == 20005) << warning;
        }
        EXPECT_TRUE(TakeSettingsWarning().empty());  // once
    }
}

// Language codes: only ISO 639 ones are taken.
TEST(ConvertOptions, AudioLanguageMustBeIso639) {
    // German stands twice because ISO 639-2 has two codes for it, "ger" and "deu". "xx" and "qqq"
    // have the right length and letters but name no language, so checking the shape alone would
    // not be enough.
    const struct {
        const char* code;
        bool ok;
    } cases[] = {{"en", true}, {"kor", true}, {"ger", true}, {"deu", true}, {"sw", true},
                 {"xx", false}, {"qqq", false}, {"e1", false}, {"english", false}};
    for (const auto& c : cases) {
        ConvertOptions o;
        std::string error;
        // The audio and subtitle options have to agree on every code, so a change to the check of
        // one must reach the other.
        EXPECT_EQ(ParseConvertOptions({"--audio-language", c.code, "a.avi"}, &o, &error), c.ok) << c.code;
        EXPECT_EQ(ParseConvertOptions({"--subtitle-language", c.code, "a.avi"}, &o, &error), c.ok) << c.code;
    }
}
