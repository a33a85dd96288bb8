/*
 * Runs the command line: TaveloMain picks a command from the first word, handles convert here and
 * passes transfer, list and delete on. A conversion parses its arguments into ConvertOptions, lays
 * those over the saved settings, turns the inputs into a job list, runs the batch and prints a
 * summary that decides the exit status. Unless --verbose is given, stderr points at a log file
 * during the work, and g_userOut then leads to the user's terminal. Signals only bump a counter;
 * the engine's message pump sees the change and aborts the batch through g_batch, which is set
 * just for the run.
 */
#include "cli/cli_convert.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/settings.h"
#include "cli/cli_library.h"
#include "cli/cli_transfer.h"
#include "cli/stop_signals.h"
#include "convert/batch.h"
#include "convert/video_converter.h"
#include "engine/engine.h"
#include "engine/text_encoding.h"
#include "media/add_media.h"
#include "media/tracks.h"
#include "media/video_files.h"
#include "platform/temp_folder.h"

namespace {

// ---------------------------------------------------------------------------
// Argument parsing.

bool ParseInt(const std::string& text, int lo, int hi, int* out) {
    // Accepts decimal text within lo..hi and writes *out only on success, so callers can keep a
    // default in it.
    if (text.empty()) return false;
    // strtol reports overflow only through errno and does not reset it, so an old error has to be
    // cleared first.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be the number: end at the start means no digits, and a leftover
    // character means junk, as in "12x", where end stops at the x. The range test also makes the
    // cast to int below lossless.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// Ignores case, so 400X192 and 400x192 pick the same resolution.
bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Options that take a value.
enum class Opt {
    Output,
    Profile,
    Resolution,
    Framerate,
    VideoBitrate,
    AudioBitrate,
    Channels,
    Volume,
    Number,
    Device,
    Format,
    AudioLanguage,
    AudioStream,
    Subtitles,
    SubtitleLanguage,
    Crop,
    Deinterlace,
    SubtitleEncoding,
    Title,
    TitleFrom
};

// Ties an option as typed to the case of ApplyValue that checks it.
struct ValueOption {
    const char* name;
    Opt opt;
};

// Only options with a value belong here; switches such as --yes are matched directly in
// ParseConvertOptions. A new option needs an Opt value, a row here and a case in ApplyValue, since
// without the row it is reported as unknown.
constexpr ValueOption kValueOptions[] = {
    {"--output", Opt::Output},
    {"--profile", Opt::Profile},
    {"--resolution", Opt::Resolution},
    {"--framerate", Opt::Framerate},
    {"--video-bitrate", Opt::VideoBitrate},
    {"--audio-bitrate", Opt::AudioBitrate},
    {"--channels", Opt::Channels},
    {"--volume", Opt::Volume},
    {"--number", Opt::Number},
    {"--device", Opt::Device},
    {"--format", Opt::Format},
    {"--audio-language", Opt::AudioLanguage},
    {"--audio-stream", Opt::AudioStream},
    {"--subtitles", Opt::Subtitles},
    {"--subtitle-language", Opt::SubtitleLanguage},
    {"--crop", Opt::Crop},
    {"--deinterlace", Opt::Deinterlace},
    {"--subtitle-encoding", Opt::SubtitleEncoding},
    {"--title", Opt::Title},
    {"--title-from", Opt::TitleFrom},
};

// Checks one value and stores it in its field of *o. The field is written only after the check has
// passed, and an option given twice keeps its last value. Values that depend on the input file,
// such as stream numbers, get only a rough check here and the real one in ApplyTrackOptions.
bool ApplyValue(Opt opt, const std::string& name, const std::string& value, ConvertOptions* o,
                std::string* error) {
    int n = 0;
    // Returns false so that a case can fail in one statement. For --profile 9 the text is "invalid
    // value '9' for --profile (expected 0-5)".
    auto bad = [&](const char* expected) {
        *error = "invalid value '" + value + "' for " + name + " (expected " + expected + ")";
        return false;
    };
    switch (opt) {
        case Opt::Output:
            if (value.empty()) return bad("a folder");
            o->strOutputFolder = value;
            return true;
        case Opt::Profile:
            // The upper limit follows the size of ProfileTable, which keeps the index valid for
            // the lookup in ApplyConvertOptions. The "0-5" in the message is fixed text and has to
            // be kept in step with the table.
            if (!ParseInt(value, 0, static_cast<int>(ProfileTable.size()) - 1, &n)) return bad("0-5");
            o->nProfileIndex = n;
            return true;
        case Opt::Resolution:
            // What is stored is the row's index, not the size itself, because the settings hold an
            // index too.
            for (size_t i = 0; i < ResolutionTable.size(); ++i)
                if (EqualsNoCase(value, ResolutionTable[i].text)) {
                    o->nResolutionIndex = static_cast<int>(i);
                    return true;
                }
            return bad("320x240, 368x208, 400x192 or 480x272");
        case Opt::Framerate:
            for (size_t i = 0; i < FramerateTable.size(); ++i) {
                char* end = nullptr;
                double v = std::strtod(value.c_str(), &end);
                // Matches the table's own text or any spelling of the same number, so added
                // trailing zeros do no harm. The end tests refuse trailing junk and text without a
                // number; the small tolerance avoids an exact comparison of doubles.
                if (value == FramerateTable[i].text || (end && *end == '\0' && end != value.c_str() &&
                                                        std::fabs(v - FramerateTable[i].dFramerate) < 1e-9)) {
                    o->nFramerateIndex = static_cast<int>(i);
                    return true;
                }
            }
            return bad("14.985 or 29.97");
        case Opt::VideoBitrate:
            if (!ParseInt(value, 128, 1500, &n)) return bad("128-1500");
            o->nVideoBitrate = n;
            return true;
        case Opt::AudioBitrate:
            if (!ParseInt(value, 16, 128, &n)) return bad("16-128");
            o->nAudioBitrate = n;
            return true;
        case Opt::Channels:
            // The option is a count of channels, but the setting is a row index, so the row with
            // that count is looked up.
            for (size_t i = 0; i < ChannelTable.size(); ++i)
                if (ParseInt(value, 1, 2, &n) && n == ChannelTable[i].nChannels) {
                    o->nChannelsIndex = static_cast<int>(i);
                    return true;
                }
            return bad("1 or 2");
        case Opt::Volume:
            if (!ParseInt(value, 0, 200, &n)) return bad("0-200");
            o->nVolume = n;
            return true;
        case Opt::Number:
            if (!ParseInt(value, 0, 99999, &n)) return bad("0-99999");
            o->nVideoFileNumber = n;
            return true;
        case Opt::Device:
            if (value.empty()) return bad("a mount point");
            o->strDevice = value;
            return true;
        case Opt::Format:
            if (EqualsNoCase(value, "mpeg4")) {
                o->nVideoFormatIndex = kVideoFormatMpeg4;
                return true;
            }
            // h264 is a second name for avc.
            if (EqualsNoCase(value, "avc") || EqualsNoCase(value, "h264")) {
                o->nVideoFormatIndex = kVideoFormatAvc;
                return true;
            }
            return bad("mpeg4 or avc");
        case Opt::AudioLanguage:
            // Whether a file really has audio in this language is known only after probing;
            // ReportMissingLanguage tells the user then.
            if (!media::IsIso639Code(value)) return bad("an ISO 639 language code such as en or jpn");
            o->strAudioLanguage = value;
            return true;
        case Opt::AudioStream:
            // Counted from 1. The upper limit only bounds the number; whether the stream exists is
            // checked for each file once its tracks are known.
            if (!ParseInt(value, 1, 9999, &n)) return bad("a stream number");
            o->nAudioStream = n;
            return true;
        case Opt::Subtitles:
            // Only an empty value is refused here. ApplyTrackOptions decides whether the text is a
            // keyword, a stream number or a file.
            if (value.empty()) return bad("auto, none, a stream number or a file");
            o->strSubtitles = value;
            return true;
        case Opt::SubtitleLanguage:
            if (!media::IsIso639Code(value)) return bad("an ISO 639 language code such as en or jpn");
            o->strSubtitleLanguage = value;
            return true;
        case Opt::Crop: {
            // Parsed into a local first, so o->crop stays unset when the text is refused.
            CropChoice crop;
            if (!ParseCropChoice(value, &crop)) return bad("auto, none or TOP:BOTTOM:LEFT:RIGHT in pixels");
            o->crop = crop;
            return true;
        }
        case Opt::Deinterlace:
            // The numbers are the values of the nDeinterlaceIndex setting. Unlike --format, these
            // words are matched with their exact case.
            if (value == "auto") o->nDeinterlaceIndex = 0;
            else if (value == "on") o->nDeinterlaceIndex = 1;
            else if (value == "off") o->nDeinterlaceIndex = 2;
            else return bad("auto, on or off");
            return true;
        case Opt::SubtitleEncoding:
            if (!engine::is_known_encoding(value)) return bad("an encoding such as SHIFT_JIS or WINDOWS-1251");
            o->strSubtitleEncoding = value;
            return true;
        case Opt::Title:
            // Tested after cleaning, so a title of which nothing is left is refused instead of
            // being stored as empty text.
            if (CleanTitleTag(value).empty()) return bad("a title");
            o->strTitle = CleanTitleTag(value);
            return true;
        case Opt::TitleFrom:
            // titleSource stays unset unless the option is given, which lets ParseConvertOptions
            // notice its use together with --title.
            if (value == "tag") o->titleSource = TitleSource::kTag;
            else if (value == "name") o->titleSource = TitleSource::kName;
            else return bad("tag or name");
            return true;
    }
    // Each case above returns, so this is reached only with a value outside the enumeration.
    return false;
}

// ---------------------------------------------------------------------------
// Ctrl-C, SIGTERM and SIGHUP (a closed terminal): the handler only counts;
// the engine's message pump (and the batch between jobs) picks the request
// up, stops the current file where it is (it is closed properly, checked and
// kept) and ends the run.

volatile sig_atomic_t g_interrupts = 0;
// The count MessagePump has already acted on. The handler never touches it, so a difference from
// g_interrupts means a signal has arrived since.
sig_atomic_t g_interruptsHandled = 0;
// Not owned; RunBatch sets it for the length of a run and it is null otherwise.
CBatchConversion* g_batch = nullptr;
FILE* g_userOut = nullptr;  // the user's terminal for messages while stderr goes to the log

// Does no more than count, because printing or calling into the batch is not allowed inside a
// signal handler. MessagePump does that work later in ordinary context.
extern "C" void OnInterrupt(int) { g_interrupts = g_interrupts + 1; }

// Installed in the engine by RunBatch and called while it works, so it must stay cheap when
// nothing has happened.
void MessagePump() {
    if (g_interrupts != g_interruptsHandled) {
        // Takes over the whole count at once: three signals between two calls lead to one message
        // and one abort, not three.
        g_interruptsHandled = g_interrupts;
        if (g_batch) {
            // The leading newline leaves an open progress bar on its own line. The text is flushed
            // before the abort, so the user sees it while the current file is still being closed.
            std::fprintf(stdout, "\nInterrupted: stopping the current file where it is, then ending the run.\n");
            std::fflush(stdout);
            g_batch->AbortRun();
        }
    }
}

// ---------------------------------------------------------------------------
// Terminal output.

class ConsoleObserver : public BatchObserver {
  public:
    // terminal chooses between a progress bar redrawn in place and plain lines fit for a pipe or
    // file; yes answers the batch's questions in advance.
    ConsoleObserver(bool terminal, bool yes, bool numberGiven)
        : m_bTerminal(terminal), m_bYes(yes), m_bNumberGiven(numberGiven) {}

    void ShowMessage(const std::string& text) override {
        // Without this the message would be appended to the progress bar. The text goes through
        // UserErr because stderr itself may be the log at this point.
        if (m_bTerminal) ClearLine();
        std::fprintf(UserErr(), "tavelo-psp: %s\n", text.c_str());
        std::fflush(UserErr());
    }

    // Tries three ways in order: --yes agrees without asking, input that is not a terminal means
    // no, and otherwise the user is prompted.
    bool AskYesNo(const std::string& question) override {
        if (m_bTerminal) ClearLine();
        if (m_bYes) {
            std::fprintf(UserErr(), "tavelo-psp: %s\nYes (--yes)\n", question.c_str());
            return true;
        }
        // Reading an answer from a pipe or file would take data not meant as one, or wait for it,
        // so the question is shown and declined.
        if (!isatty(STDIN_FILENO)) {
            std::fprintf(UserErr(), "tavelo-psp: %s\nNo (not asked: standard input is not a terminal)\n",
                         question.c_str());
            return false;
        }
        std::fprintf(stdout, "%s [y/N] ", question.c_str());
        std::fflush(stdout);
        char answer[32] = "";
        // End of input or a read error counts as no.
        if (!std::fgets(answer, sizeof answer, stdin)) return false;
        // Only the first character decides: "y" and "Yes" agree, while an empty line or anything
        // else declines, as the capital N in the prompt promises.
        return answer[0] == 'y' || answer[0] == 'Y';
    }

    void BeginJob(int index, int count, const std::string& caption) override {
        // Kept for EndJob, which is given only the index.
        m_nCount = count;
        // Away from a terminal the opening line is left out, so such output has one line for each
        // finished job.
        if (m_bTerminal) {
            std::fprintf(stdout, "[%d/%d] %s\n", index + 1, count, caption.c_str());
            std::fflush(stdout);
        }
    }

    void UpdateProgress(int percent, const std::string& text) override {
        if (!m_bTerminal) return;
        constexpr int kWidth = 30;
        // Integer division rounds down: 50 percent fills 15 of 30 cells and 99 percent fills 29,
        // so the bar looks full only at 100.
        int filled = percent * kWidth / 100;
        char bar[kWidth + 1];
        // The loop runs over the cells and not up to filled, so a percentage outside 0-100 cannot
        // write past the array: 120 gives filled = 36 and simply 30 marks.
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
        bar[kWidth] = '\0';
        // The carriage return and the erase sequence redraw the same line, so a shorter text
        // leaves no remains of a longer one. No newline is written, which is why the flush is
        // needed for the bar to show.
        std::fprintf(stdout, "\r\033[K[%s] %3d%% %s", bar, percent, text.c_str());
        std::fflush(stdout);
        m_bLineOpen = true;
    }

    void EndJob(int index, const BatchJobResult& r) override {
        // The finished bar is replaced by the result line, which is printed with or without a
        // terminal.
        if (m_bTerminal) ClearLine();
        std::string line = r.strSource + " -> " + r.strOutputFile + ": " + JobOutcomeText(r);
        std::fprintf(stdout, "[%d/%d] %s\n", index + 1, m_nCount, line.c_str());
        std::fflush(stdout);
    }

    void FolderRecovered(const std::string& line) override {
        if (m_bTerminal) ClearLine();
        std::fprintf(stdout, "tavelo-psp: %s\n", line.c_str());
        std::fflush(stdout);
    }

    // The batch has saved the advanced file number itself; the options of
    // this run are not kept.
    void SaveSettings(const ConversionSettings&) override {}

    // Without a saved number nothing is overwritten all the same (a later
    // run skips the numbers of files in the output folder): say so and go on.
    bool ContinueWithoutSavedNumber(const std::string& path, const std::string& reason) override {
        if (m_bTerminal) ClearLine();
        std::fprintf(UserErr(), "tavelo-psp: the file number could not be saved in %s: %s\n", path.c_str(),
                     reason.c_str());
        std::fprintf(UserErr(),
                     "tavelo-psp: converting all the same; later runs skip the numbers already used in the "
                     "output folder\n");
        return true;
    }

  private:
    // g_userOut is null before the redirection and after it is undone; stderr is the terminal's
    // again in both cases.
    static FILE* UserErr() { return g_userOut ? g_userOut : stderr; }
    // Erases only when a progress bar is really open, so it can be called before any output
    // without wiping an ordinary line.
    void ClearLine() {
        if (m_bLineOpen) {
            std::fprintf(stdout, "\r\033[K");
            m_bLineOpen = false;
        }
    }

    bool m_bTerminal;
    bool m_bYes;
    bool m_bNumberGiven;
    // True while the cursor stands at the end of a bar without a newline: set by UpdateProgress,
    // cleared by ClearLine.
    bool m_bLineOpen = false;
    int m_nCount = 0;
};

// While the progress bar is shown, the engine's own messages (and the
// developer log) go to a file instead of the terminal.
class StderrToLog {
  public:
    StderrToLog() = default;
    // Covers an early way out of the scope; after an explicit Restore it does nothing.
    ~StderrToLog() { Restore(); }

    // Points descriptor 2 itself at the log, so text that libraries write to stderr is caught
    // along with this program's own. On failure it returns false with stderr as it was, and
    // messages simply stay on the terminal.
    bool Redirect(const std::string& logPath) {
        // O_NOFOLLOW refuses a link standing in the log's place, and mode 0600 lets only the user
        // read it. Truncation matters because process numbers are reused and an older log may have
        // the same name.
        int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        // Text still buffered belongs to the old target and has to leave before the descriptor
        // changes.
        std::fflush(stderr);
        // The duplicate is the only way back to the original stderr once descriptor 2 is replaced.
        m_saved = ::dup(STDERR_FILENO);
        if (m_saved < 0) {
            ::close(fd);
            return false;
        }
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        // Gets a duplicate of its own because fclose will close the descriptor under the stream,
        // while m_saved is closed separately in Restore.
        g_userOut = ::fdopen(::dup(m_saved), "w");
        // Set only after success, so an empty Path means that no log was written.
        m_path = logPath;
        return true;
    }

    void Restore() {
        // A negative m_saved means not redirected or already restored, which makes a second call
        // harmless.
        if (m_saved < 0) return;
        // Flushed while descriptor 2 is still the log, so the last engine messages end up there
        // and not on the terminal.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        // Marks the redirection as undone before the destructor calls Restore again.
        m_saved = -1;
        if (g_userOut) std::fclose(g_userOut);
        g_userOut = nullptr;
    }

    // Stays set after Restore, since the summary names the log once stderr is back.
    const std::string& Path() const { return m_path; }

  private:
    int m_saved = -1;
    std::string m_path;
};

// The engine's messages of this run: "convert-<pid>.log" in the private
// temporary folder, so that runs at the same time keep their own; logs of
// earlier runs older than a week are removed.
std::string LogPathForThisRun() {
    namespace fs = std::filesystem;
    const std::string root = platform::PrivateTempRoot();
    // Without a private folder there is no log; the caller sees the empty path and leaves stderr
    // alone.
    if (root.empty()) return {};
    std::error_code ec;
    // Taken from the file system's own clock, so it can be compared with last_write_time directly.
    const auto weekAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 7);
    // The error_code forms throw nothing: a folder that cannot be read ends the clean-up early but
    // never the conversion.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Both the prefix and the extension must fit, so other files in the folder are left alone.
        if (name.rfind("convert-", 0) != 0 || it->path().extension() != ".log") continue;
        std::error_code timeError;
        // On failure last_write_time returns the earliest possible time, which would look older
        // than a week. The timeError test keeps such a file from being removed.
        if (fs::last_write_time(it->path(), timeError) < weekAgo && !timeError) fs::remove(it->path(), timeError);
    }
    // Joined without a separator, so the root has to end with a slash.
    return root + "convert-" + std::to_string(static_cast<long>(getpid())) + ".log";
}

// Makes the folder independent of the working folder and ends it with one slash. Started in /data,
// "out/../films" becomes "/data/films/". The tidying works on the text alone, so the folder need
// not exist yet; if no absolute path can be made, the given text is used.
std::string AbsoluteFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(folder, ec);
    std::string text = ec ? folder : p.lexically_normal().string();
    if (!text.empty() && text.back() != '/') text += '/';
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------

const char* UsageText() {
    // The ranges and choices here are repeated in kHelpText and in the checks of ApplyValue, so a
    // change to one needs the others. The text ends with a newline, and callers print it without
    // adding one.
    return "usage: tavelo-psp [--verbose] [FILE...]  (opens the program window)\n"
           "       tavelo-psp [--help] [--version]\n"
           "       tavelo-psp convert [--output DIR] [--profile 0-5] [--format mpeg4|avc]\n"
           "                          [--resolution 320x240|368x208|400x192|480x272]\n"
           "                          [--framerate 14.985|29.97] [--video-bitrate 128-1500]\n"
           "                          [--audio-bitrate 16-128] [--channels 1|2] [--volume 0-200]\n"
           "                          [--letterbox] [--two-pass] [--number N] [--yes] [--verbose]\n"
           "                          [--audio-language LANG] [--audio-stream N]\n"
           "                          [--subtitles auto|none|N|FILE] [--subtitle-language LANG]\n"
           "                          [--crop auto|none|T:B:L:R]\n"
           "                          [--deinterlace auto|on|off]\n"
           "                          [--subtitle-encoding NAME]\n"
           "                          [--title TEXT | --title-from tag|name]\n"
           "                          [--transfer [--device MOUNTPOINT [--force]]] [--] FILE|DIR...\n"
           "       tavelo-psp transfer [--device MOUNTPOINT [--force]] [--eject] FILE...\n"
           "       tavelo-psp list [--device MOUNTPOINT] [--tsv] [FOLDER]\n"
           "       tavelo-psp delete --device MOUNTPOINT NAME...\n";
}

// Printed after UsageText and before TransferHelpText; the empty line at its end separates it from
// the latter.
static const char kHelpText[] =
    "Converts video files into MP4 files a Sony PSP plays (M4Vnnnnn.MP4, or MAQnnnnn.MP4\n"
    "with H.264), each with its 160 x 120 thumbnail (M4Vnnnnn.THM / MAQnnnnn.THM).\n"
    "\n"
    "Without a command the program window opens, with the FILEs given added to\n"
    "its job list; without a display it says so and exits with status 1. The\n"
    "window's log goes to ~/.local/state/Tavelo/tavelo-psp.log; --verbose (or\n"
    "TAVELO_VERBOSE=1) writes it to standard error too.\n"
    "\n"
    "convert: converts the FILEs into the output folder, numbered from the\n"
    "\"Video File Number\" setting, which then advances by the number of files.\n"
    "A folder (DIR) stands for the video files under it, sorted by name.\n"
    "Options not given come from the settings file; given ones apply to this run only.\n"
    "  --output DIR           output folder (created when missing)\n"
    "  --profile N            quality profile 0-5 (sets both bit rates and the channels)\n"
    "  --format F             mpeg4: MPEG-4 video, plays on every PSP (M4Vnnnnn.MP4);\n"
    "                         avc: H.264 video, PSP system software 2.0 or later (MAQnnnnn.MP4)\n"
    "  --resolution WxH       320x240, 368x208, 400x192 or 480x272 (the PSP's screen;\n"
    "                         PSP system software 3.30 or later)\n"
    "  --framerate R          14.985 or 29.97\n"
    "  --video-bitrate K      video bit rate, kbit/s (128-1500)\n"
    "  --audio-bitrate K      audio bit rate, kbit/s (16-128)\n"
    "  --channels N           1 (mono) or 2 (stereo)\n"
    "  --volume P             audio volume in percent, 100 = unchanged (0-200)\n"
    "  --letterbox            add a letterbox to keep the picture's aspect\n"
    "  --crop WHAT            with the aspect kept, cut black bars off before scaling:\n"
    "                         auto (the bars found in each file, the default), none, or\n"
    "                         T:B:L:R (rows from the top and bottom, columns from the left\n"
    "                         and right, in pixels of the source's picture)\n"
    "  --two-pass             two-pass encoding\n"
    "  --number N             first file number of this run (0-99999); the saved number\n"
    "                         becomes the number after this run's files\n"
    "  --yes                  convert even when the output folder looks too small\n"
    "  --verbose              show the engine's messages while converting\n"
    "  --transfer             copy the converted MP4 and THM files to the PSP afterwards\n"
    "  --device MOUNTPOINT    with --transfer: the PSP's mount point (else it is detected)\n"
    "  --force                with --device: copy even when it holds no PSP folder\n"
    "  --audio-language LANG  take the audio stream in this language (ISO 639 code: en, jpn...)\n"
    "  --audio-stream N       take audio stream number N of each file (counted from 1 among\n"
    "                         its audio streams, as listed per file)\n"
    "  --subtitles WHAT       burn subtitles into the picture: auto (the preferred language's,\n"
    "                         or forced ones in the audio's language), none, N (subtitle\n"
    "                         stream number N of each file, counted from 1 among its\n"
    "                         subtitle streams) or FILE (a .srt/.ass/.ssa/.vtt file)\n"
    "  --subtitle-language LANG  subtitles in this language, from a file beside the video\n"
    "                         (film.en.srt) or a stream of it\n"
    "  --deinterlace WHEN     auto: deinterlace sources flagged interlaced (TV recordings,\n"
    "                         DVDs, camcorder tapes); on: every source; off: none\n"
    "  --subtitle-encoding NAME  read the subtitle file in this encoding (SHIFT_JIS, GB18030,\n"
    "                         BIG5, WINDOWS-1251, UTF-16LE...) instead of the one found\n"
    "  --title TEXT           the title the PSP shows for the one FILE given\n"
    "  --title-from WHERE     the title of every file: tag (its own title tag, else its\n"
    "                         tidied file name; the default) or name (the tidied file name:\n"
    "                         dots and underscores as spaces, release tags such as 1080p,\n"
    "                         x264, BluRay, -GROUP removed, the year kept)\n"
    "  --                     ends the options: every later argument is a FILE\n"
    "The numbers of a run are taken and saved before the first file converts, so runs\n"
    "started at the same time, or after an interrupted one, never reuse a number. A\n"
    "number whose MP4 or THM is already in the output folder is skipped: no file there\n"
    "is ever replaced, and each line shows the name actually used. Numbers stay within\n"
    "0-99999 (the names a PSP lists): a saved number that is not one (\"abc\", \"0x10\",\n"
    "beyond 99999) is reported as it stands and numbering goes on from 20005; a run\n"
    "that would pass 99999 converts nothing and says so; choose a number with --number.\n"
    "When the number cannot be saved (a read-only Settings.ini) the run says so and\n"
    "converts all the same.\n"
    "Each file is created by the program under a hidden name (.tavelo-part-PID-\n"
    "M4Vnnnnn.MP4), never through a link, and gets its name only after it has been\n"
    "checked and flushed, its thumbnail first; the next run in that folder gives a\n"
    "finished video a killed run left its name, removes the rest, and makes a missing\n"
    "thumbnail (each said on a line). A file whose thumbnail cannot be made is still\n"
    "converted (\"converted, no thumbnail: REASON\"). With --audio-language, a file\n"
    "without that language says which stream was taken.\n"
    "Ctrl-C, SIGTERM and SIGHUP stop the file being converted where it is (it is kept,\n"
    "shortened: \"stopped at hh:mm:ss\") and end the run; a second Ctrl-C ends the\n"
    "program at once. A signal ignored when the command starts (nohup) stays ignored.\n"
    "Exit status: 0 every file converted, 1 a file was skipped, stopped or failed, or\n"
    "nothing was converted, 2 usage error.\n"
    "\n";

std::string VersionText() {
    std::string text = std::string("tavelo-psp ") + TAVELO_VERSION;
    std::string line = LoadVersionLine();
    // A second line appears only when the loaded version line differs from the built-in one. There
    // is no final newline; the caller adds it.
    if (line != kBuiltinVersionLine) text += "\n" + line;
    return text;
}

// Sorts the arguments into options and files, which may be mixed in any order, then checks the
// combinations. On false *error holds the reason and *o may be partly filled, so it must not be
// used.
bool ParseConvertOptions(const std::vector<std::string>& args, ConvertOptions* o, std::string* error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument count as files too. After "--" everything does, which
        // is how a file named "-clip.avi" can be given.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            o->files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // Switches are compared with the whole argument, so "--letterbox=1" does not match here
        // and ends as an unknown option.
        if (a == "--letterbox") {
            o->bLetterbox = true;
            continue;
        }
        if (a == "--two-pass") {
            o->bTwoPass = true;
            continue;
        }
        if (a == "--verbose") {
            o->bVerbose = true;
            continue;
        }
        if (a == "--yes") {
            o->bYes = true;
            continue;
        }
        if (a == "--transfer") {
            o->bTransfer = true;
            continue;
        }
        if (a == "--force") {
            o->bForce = true;
            continue;
        }
        std::string name = a, value;
        // Tells "--output=", an empty value that ApplyValue refuses, from "--output", whose value
        // is the next argument.
        bool inlineValue = false;
        // Splits at the first equals sign only, so "--title=a=b" gives the value "a=b".
        if (size_t eq = a.find('='); eq != std::string::npos && a.compare(0, 2, "--") == 0) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        const ValueOption* found = nullptr;
        for (const ValueOption& v : kValueOptions)
            if (name == v.name) found = &v;
        if (!found) {
            *error = "unknown option " + a;
            return false;
        }
        // The next argument is the value whatever it looks like, so a title may begin with a dash.
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                *error = "option " + name + " needs a value";
                return false;
            }
            // Advancing i here keeps the loop from taking the value for an input file.
            value = args[++i];
        }
        if (!ApplyValue(found->opt, name, value, o, error)) return false;
    }
    // These checks wait until all arguments are read, because the options they compare can come in
    // either order.
    if (o->files.empty()) {
        *error = "no input files";
        return false;
    }
    // A title is one video's: with several files (or a folder of them)
    // every one would get the same.
    if (o->strTitle && (o->files.size() != 1 || GetPathKind(o->files[0]) == 2)) {
        *error = "--title is used with one FILE (not a folder); --title-from tag|name chooses the titles of several";
        return false;
    }
    if (o->strTitle && o->titleSource) {
        *error = "--title and --title-from are used apart";
        return false;
    }
    // Together with the next check this forms a chain: --force needs --device, and --device needs
    // --transfer.
    if (o->strDevice && !o->bTransfer) {
        *error = "--device is used with --transfer";
        return false;
    }
    if (o->bForce && !o->strDevice) {
        *error = "--force is used with --device";
        return false;
    }
    return true;
}

// Changes only what was given, so the other fields keep their saved values. Choices that belong to
// single files, such as crop, title and stream numbers, are applied in CollectJobs instead.
void ApplyConvertOptions(const ConvertOptions& o, ConversionSettings* s) {
    // The profile comes first because it sets both bit rates and the channels, which the lines
    // below may replace. With "--video-bitrate 700 --profile 2" the video rate is 700 and the rest
    // comes from row 2, whatever the order typed.
    if (o.nProfileIndex) {
        const ProfileRow& row = ProfileTable[*o.nProfileIndex];
        s->nProfileIndex = *o.nProfileIndex;
        s->nVideoBitrate = row.nVideoBitrate;
        s->nAudioBitrate = row.nAudioBitrate;
        s->nChannelsIndex = ChannelsIndexForProfile(*o.nProfileIndex);
    }
    if (o.strOutputFolder) s->strOutputFolder = AbsoluteFolder(*o.strOutputFolder);
    if (o.nResolutionIndex) s->nResolutionIndex = *o.nResolutionIndex;
    if (o.nVideoFormatIndex) s->nVideoFormatIndex = *o.nVideoFormatIndex;
    if (o.nFramerateIndex) s->nFramerateIndex = *o.nFramerateIndex;
    if (o.nVideoBitrate) s->nVideoBitrate = *o.nVideoBitrate;
    if (o.nAudioBitrate) s->nAudioBitrate = *o.nAudioBitrate;
    if (o.nChannelsIndex) s->nChannelsIndex = *o.nChannelsIndex;
    if (o.nVolume) s->nVolume = *o.nVolume;
    // The switches can only turn a setting on; one that is saved as on stays on without them.
    if (o.bLetterbox) s->bKeepAspect = true;
    if (o.bTwoPass) s->b2PassEncode = true;
    if (o.nVideoFileNumber) s->nVideoFileNumber = *o.nVideoFileNumber;
    if (o.strAudioLanguage) s->strAudioLanguage = *o.strAudioLanguage;
    if (o.strSubtitleLanguage) s->strSubtitleLanguage = *o.strSubtitleLanguage;
    if (o.nDeinterlaceIndex) s->nDeinterlaceIndex = *o.nDeinterlaceIndex;
    // A saved wish to shut the computer down does not carry over to command line runs.
    s->bShutdownComputer = false;
    // Has to come last, as it works from the fields set above.
    s->UpdateDerivedFields();
}

bool ApplyTrackOptions(const ConvertOptions& o, const media::MediaTracks& tracks, TrackChoice* choice,
                       std::string* error) {
    // Nothing to override: the choice made when the file was added stands, and so does its
    // description.
    if (!o.nAudioStream && (!o.strSubtitles || *o.strSubtitles == "auto") && !o.strSubtitleEncoding) return true;
    // Its destructor does the closing work on each return below, failures included, so the
    // description always matches the final choice. An early return added later needs no code of
    // its own for this.
    struct TextUpdate {
        const media::MediaTracks& tracks;
        TrackChoice* choice;
        const ConvertOptions& o;
        ~TextUpdate() {
            // The encoding given goes with whichever subtitle file is taken.
            if (o.strSubtitleEncoding && !choice->strSubtitleFile.empty())
                choice->strSubtitleEncoding = *o.strSubtitleEncoding;
            media::DescribeTrackChoice(tracks, choice);
        }
    } update{tracks, choice, o};
    if (o.nAudioStream) {
        // Numbered among the file's audio streams, from 1, as its lines list them.
        const int stream = media::StreamOfTrackNumber(tracks, *o.nAudioStream, true);
        // A file without a video stream is refused as well, because both stream numbers are stored
        // together below.
        if (stream < 0 || tracks.nVideoStream < 0) {
            *error = "has no audio stream " + std::to_string(*o.nAudioStream);
            return false;
        }
        choice->nAudioStream = stream;
        choice->nVideoStream = tracks.nVideoStream;
    }
    if (!o.strSubtitles || *o.strSubtitles == "auto") return true;
    const std::string& what = *o.strSubtitles;
    // The automatic choice is wiped first, so exactly one source, or none at all, is left: a
    // stream, a file or nothing.
    choice->nSubtitleStream = -1;
    choice->strSubtitleFile.clear();
    choice->strSubtitleEncoding.clear();
    if (what == "none") return true;
    int n = 0;
    // A number means a stream unless a file of that very name exists: "2" is stream 2, but with a
    // file called "2" in the working folder it is that file.
    if (ParseInt(what, 0, 9999, &n) && GetPathKind(what) != 1) {
        choice->nSubtitleStream = media::StreamOfTrackNumber(tracks, n, false);
        if (choice->nSubtitleStream < 0) {
            *error = "has no subtitle stream " + what;
            return false;
        }
        return true;
    }
    // Whatever is left must be an existing file; a misspelled keyword such as "non" also ends here
    // with this message.
    if (GetPathKind(what) != 1) {
        *error = "the subtitle file " + what + " does not exist";
        return false;
    }
    std::error_code ec;
    // Made absolute so that the path still fits when it is used from another working folder.
    const std::filesystem::path absolute = std::filesystem::absolute(what, ec);
    choice->strSubtitleFile = ec ? what : absolute.string();
    return true;
}

namespace {

// --audio-language names a language no audio stream of the file has: which
// stream is taken instead ("no Korean audio in film.mkv; took English (default)").
void ReportMissingLanguage(const ConvertOptions& o, const media::MediaTracks& tracks, const TrackChoice& choice,
                           const std::string& file) {
    // Says nothing when no language was asked for, when --audio-stream overrules the language, or
    // when there is no audio to report on.
    if (!o.strAudioLanguage || o.nAudioStream || tracks.audio.empty()) return;
    for (const media::AudioTrack& a : tracks.audio)
        if (media::SameLanguage(a.strLanguage, *o.strAudioLanguage)) return;
    // Starts from the first track, so there is something to name even if no listed track has the
    // chosen index.
    const media::AudioTrack* taken = &tracks.audio.front();
    for (const media::AudioTrack& a : tracks.audio)
        if (a.nIndex == choice.nAudioStream) taken = &a;
    std::fprintf(stdout, "tavelo-psp: no %s audio in %s; took %s%s\n", media::LanguageName(*o.strAudioLanguage).c_str(),
                 file.c_str(), media::LanguageName(taken->strLanguage).c_str(), taken->bDefault ? " (default)" : "");
}

}  // namespace

namespace {

// The accepted items go to the batch. The skipped ones are kept for the summary, where one of them
// is enough for exit status 1.
struct ConvertJobs {
    VideoItemList items;
    std::vector<std::pair<std::string, std::string>> skipped;  // file, reason
};

// The job list, as the window's "Add Video files" would build it; each
// file's tracks and the choice made are reported.
ConvertJobs CollectJobs(const ConvertOptions& options, ConversionSettings& settings) {
    // Works in two passes: folders are expanded into files first, then each file is checked, added
    // and given its options. Jobs keep the order of the command line, and a bad file is skipped
    // without stopping the others.
    ConvertJobs jobs;
    // A folder stands for the video files under it, sorted by name.
    std::vector<std::string> inputs;
    for (const std::string& given : options.files) {
        // Missing paths pass through as well, so the second loop can report them like any other
        // skipped file.
        if (GetPathKind(given) != 2) {
            inputs.push_back(given);
            continue;
        }
        const std::vector<std::string> found = media::VideoFilesUnder(given);
        // Only reported, not entered in jobs.skipped, so an empty folder beside good files does
        // not change the exit status.
        if (found.empty())
            std::fprintf(g_userOut ? g_userOut : stderr, "tavelo-psp: skipped %s: no video files in the folder\n",
                         given.c_str());
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    for (const std::string& file : inputs) {
        // The engine reads some sources through the script file, which
        // needs a path that does not depend on the working folder.
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(file, ec);
        // Reports at once and also remembers the reason for the summary. It writes to g_userOut
        // when that is set, since stderr is then the log.
        auto skip = [&](const std::string& reason) {
            std::fprintf(g_userOut ? g_userOut : stderr, "tavelo-psp: skipped %s: %s\n", file.c_str(),
                         reason.c_str());
            jobs.skipped.emplace_back(file, reason);
        };
        // A mistyped name or an empty file deserves a plainer reason than "no decoder".
        const int kind = GetPathKind(file);
        if (kind != 1) {
            skip(kind == 2 ? "is a folder, not a file" : "no such file");
            continue;
        }
        std::error_code sizeError;
        // Only a size that was really read as zero counts as empty; if the size cannot be read,
        // AddMediaFile gives the verdict.
        if (std::filesystem::file_size(file, sizeError) == 0 && !sizeError) {
            skip("the file is empty");
            continue;
        }
        // The same acceptance as adding the file in the window.
        const std::string path = ec ? file : absolute.string();
        media::AddMediaResult added = media::AddMediaFile(path, settings);
        if (!added.added() || !added.item) {
            // The window's text names the path, which the line already shows.
            std::string reason = added.strMessage;
            // Cuts the path and the space after it: for "/v/a.avi", the message "/v/a.avi has no
            // video" becomes "has no video". A message that starts otherwise is left whole.
            if (reason.rfind(path + " ", 0) == 0) reason.erase(0, path.size() + 1);
            skip(reason);
            continue;
        }
        // From here on the command line overrides what AddMediaFile put into the item.
        if (options.crop) added.item->crop = *options.crop;
        if (options.strTitle) added.item->strTitle = *options.strTitle;
        // Only kName needs work; with kTag or without the option the item keeps the default title
        // it was added with.
        if (options.titleSource == TitleSource::kName) added.item->strDefaultTitle = TidyTitleFromName(path);
        const media::MediaTracks tracks = media::ProbeTracks(path);
        std::string trackError;
        // A stream or subtitle file that cannot be had skips this file only, because the same
        // option may suit the others.
        if (!ApplyTrackOptions(options, tracks, &added.item->tracks, &trackError)) {
            skip(trackError);
            continue;
        }
        // What the file offers and what is taken from it.
        {
            FILE* out = stdout;
            const std::string choice = media::TrackChoiceText(tracks, added.item->tracks);
            // Empty text means there is nothing to tell, so the track lines are left out too.
            if (!choice.empty()) {
                for (const std::string& line : media::TrackSummaryLines(tracks))
                    std::fprintf(out, "tavelo-psp: %s: %s\n", file.c_str(), line.c_str());
                std::fprintf(out, "tavelo-psp: %s: %s\n", file.c_str(), choice.c_str());
            }
        }
        ReportMissingLanguage(options, tracks, added.item->tracks, file);
        // Moves the item away, so everything that reads it has to come before this line.
        jobs.items.push_back(std::move(added.item));
    }
    return jobs;
}

// The batch, with Ctrl-C, SIGTERM and SIGHUP stopping it where it is.
BatchStatus RunBatch(CBatchConversion& batch, const VideoItemList& items, ConversionSettings& settings) {
    if (items.empty()) return BatchStatus::NoJobs;
    // The batch pointer and both counters are set before the handlers go in, so the first signal
    // already finds a batch to stop. Clearing both counters keeps a signal from an earlier run
    // from ending this one.
    g_batch = &batch;
    g_interrupts = 0;
    g_interruptsHandled = 0;
    BatchStatus status;
    {
        // The inner block ends this object's life before g_batch is cleared.
        const StopSignals signals(&OnInterrupt);
        engine_set_message_pump(&MessagePump);
        status = batch.Run(items, settings);
        // Both hooks are taken out of the engine as soon as the run is over, since the batch they
        // serve lives only as long as RunConvertCommand.
        engine_set_message_pump(nullptr);
        engine_set_progress_hook(nullptr, nullptr);
    }
    g_batch = nullptr;
    return status;
}

// What was written, skipped and not converted; false unless every file converted.
bool PrintSummary(const CBatchConversion& batch, BatchStatus status, const ConvertJobs& jobs,
                  const ConversionSettings& settings, const std::string& logPath) {
    std::printf("\nSummary\n");
    // An aborted run is not a failure by itself; the results below decide. Any other status except
    // Finished is one, and so is a skipped file.
    bool allGood = jobs.skipped.empty() && (status == BatchStatus::Finished || status == BatchStatus::Aborted);
    std::vector<std::string> outputs;
    std::vector<std::pair<std::string, std::string>> failed;
    for (const BatchJobResult& r : batch.Results()) {
        if (r.outcome != BatchJobResult::Outcome::Converted) allGood = false;
        // A stopped job's shortened file is written: it is listed there, once.
        if (HasPlayableOutput(r)) {
            outputs.push_back(r.strOutputFile + "  (" + JobOutcomeText(r) + ")");
            // Listed only when it exists, since a file can be converted without its thumbnail.
            if (r.bThumbnailExists) outputs.push_back(r.strThmFile);
        } else {
            failed.emplace_back(r.strSource, JobOutcomeText(r));
        }
    }
    if (jobs.items.empty()) allGood = false;

    if (!outputs.empty()) {
        std::printf("Written:\n");
        for (const std::string& f : outputs) std::printf("  %s\n", f.c_str());
    }
    if (!jobs.skipped.empty()) {
        std::printf("Skipped:\n");
        for (const auto& [file, reason] : jobs.skipped) std::printf("  %s: %s\n", file.c_str(), reason.c_str());
    }
    if (!failed.empty()) {
        std::printf("Not converted:\n");
        for (const auto& [file, reason] : failed) std::printf("  %s: %s\n", file.c_str(), reason.c_str());
    }
    switch (status) {
        case BatchStatus::NoJobs:
            std::printf("No file to convert.\n");
            break;
        case BatchStatus::NoFolder:
        case BatchStatus::InvalidFolder:
        case BatchStatus::Declined:
        case BatchStatus::NumberNotSaved:
        case BatchStatus::NumberOutOfRange:
            std::printf("Nothing was converted.\n");
            break;
        case BatchStatus::Finished:
        case BatchStatus::Aborted:
            // The batch was given these settings by reference, so this is the number as the run
            // left it.
            std::printf("Next file number: %d\n", settings.nVideoFileNumber);
            break;
        default:
            break;
    }
    // Empty with --verbose or when the log could not be opened; there is nothing to point to then.
    if (!logPath.empty()) std::printf("Messages of the engine: %s\n", logPath.c_str());
    std::fflush(stdout);
    return allGood;
}

// The finished pairs go to the PSP, as "Transfer to PSP" would take them;
// false when the copy failed.
bool TransferConverted(const CBatchConversion& batch, const ConvertOptions& options) {
    std::vector<std::string> converted;
    for (const BatchJobResult& r : batch.Results()) {
        // Stricter than the summary: a file that was stopped early may be listed there as written,
        // but only results marked Converted are copied.
        if (r.outcome != BatchJobResult::Outcome::Converted) continue;
        converted.push_back(r.strOutputFile);
        if (r.bThumbnailExists) converted.push_back(r.strThmFile);
    }
    std::printf("\nTransfer to PSP\n");
    std::fflush(stdout);
    // Having nothing to copy is not a failed copy; the missing conversions already count in
    // PrintSummary.
    if (converted.empty()) {
        std::printf("Nothing to copy.\n");
    } else if (TransferToPsp(converted, options.strDevice, {}, options.bForce) != 0) {
        return false;
    }
    return true;
}

}  // namespace

// Returns 0 when everything went well, 1 when a file or the copy did not, and 2 for wrong usage,
// in which case no settings have been loaded and nothing was touched.
int RunConvertCommand(const std::vector<std::string>& args) {
    // Looked for before parsing, so help also appears beside options that would be refused. The
    // search stops at "--", after which "-h" is a file name.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s%s", UsageText(), kHelpText, TransferHelpText());
            return 0;
        }
    }
    ConvertOptions options;
    std::string error;
    if (!ParseConvertOptions(args, &options, &error)) {
        std::fprintf(stderr, "tavelo-psp convert: %s\n%s", error.c_str(), UsageText());
        return 2;
    }

    ConversionSettings settings;
    LoadSettings(settings);
    // Printed before stderr is redirected, so it reaches the user. With --number the saved number
    // is not used, and the warning is dropped.
    if (const std::string warning = TakeSettingsWarning(); !warning.empty() && !options.nVideoFileNumber)
        std::fprintf(stderr, "tavelo-psp: %s\n", warning.c_str());
    ApplyConvertOptions(options, &settings);

    // Asks about stdout because the progress bar is drawn there; stderr may lead elsewhere.
    const bool terminal = isatty(STDOUT_FILENO) != 0;

    // The user sees a progress bar (on a terminal) or one line per job; the
    // engine's messages and the developer log go to a file unless --verbose.
    StderrToLog log;
    if (!options.bVerbose) {
        const std::string path = LogPathForThisRun();
        // The result can be ignored: if the log cannot be opened, the messages just appear on the
        // terminal.
        if (!path.empty()) log.Redirect(path);
    }

    // Comes after the redirection because probing the files can already make the engine write
    // messages, and after the options are applied because adding a file uses the settings.
    ConvertJobs jobs = CollectJobs(options, settings);
    // The observer and the converter are declared before the batch that works with them, so they
    // are destroyed after it.
    ConsoleObserver observer(terminal, options.bYes, options.nVideoFileNumber.has_value());
    CPspVideoConverter converter;
    CBatchConversion batch(converter, observer);
    // Tells the batch that the first number came from the command line and not from the saved
    // setting.
    batch.bFixedNumber = options.nVideoFileNumber.has_value();
    const BatchStatus status = RunBatch(batch, jobs.items, settings);
    // Undone before the summary and the copy, so their errors reach the terminal again.
    log.Restore();

    bool allGood = PrintSummary(batch, status, jobs, settings, log.Path());
    // The copy runs even when some files failed, and it can only make the result worse, never turn
    // a failure into success.
    if (options.bTransfer && !TransferConverted(batch, options)) allGood = false;
    return allGood ? 0 : 1;
}

int TaveloMain(int argc, char** argv) {
    // Skips the program's name. With argc of 0 there is none to skip, and the list is simply
    // empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::string command = args.empty() ? std::string("--help") : args[0];
    // Without a command the program window will open; until it exists, the
    // help text stands in for it.
    if (command == "--help" || command == "-h" || command == "help") {
        std::printf("%s\n%s%s", UsageText(), kHelpText, TransferHelpText());
        return 0;
    }
    if (command == "--version") {
        std::printf("%s\n", VersionText().c_str());
        return 0;
    }
    // Each command gets the arguments after its own name, so its parser never sees the command
    // word.
    if (command == "convert")
        return RunConvertCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    if (command == "transfer")
        return RunTransferCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    if (command == "list") return RunListCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    if (command == "delete") return RunDeleteCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    std::fprintf(stderr, "tavelo-psp: unknown command '%s'\n%s", command.c_str(), UsageText());
    // The same status as for wrong options to convert.
    return 2;
}
