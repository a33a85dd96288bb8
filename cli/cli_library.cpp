/*
 * Implements the command line's list and delete commands for PSP videos. Each command parses its
 * arguments in one pass, stops at the first error and returns 2 before touching the device. A
 * named mount point must then pass the same folder check in both. Listing gathers rows from a
 * folder or from the PSP and prints each through one line formatter, while deleting checks every
 * name first and then hands the whole batch over at once. Results go to standard output and errors
 * to standard error, so tab-separated output can be piped.
 */
#include "cli/cli_library.h"

#include <cstdio>
#include <optional>

#include "app/model.h"
#include "app/settings.h"
#include "cli/cli_transfer.h"
#include "platform/free_space.h"
#include "transfer/psp_copier.h"

namespace {

// Ends in a line break because it is printed both as the last line of an error and ahead of the
// help text.
constexpr char kListUsage[] = "usage: tavelo-psp list [--device MOUNTPOINT] [--tsv] [FOLDER]\n";
constexpr char kDeleteUsage[] = "usage: tavelo-psp delete --device MOUNTPOINT NAME...\n";

// A field of a line: control characters (tabs, line breaks, a terminal's
// escape sequences in a title read from a file) become spaces.
std::string TsvField(std::string text) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 letters, would be
    // negative, pass the test below 0x20 and be turned into spaces.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

// Reads the mount point from either spelling of the option. The caller must already have matched
// "--device" or the "--device=" prefix at args[i]. Callers may ignore the result, since a failure
// also fills *error, which ends their loops. A repeated option replaces the earlier value.
bool TakeDevice(const std::vector<std::string>& args, size_t& i, std::optional<std::string>& device,
                std::string* error) {
    const std::string& a = args[i];
    if (a == "--device") {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            *error = "option --device needs a mount point";
            return false;
        }
        // Moves the caller's index onto the value, so its loop does not read the mount point again
        // as a folder or a video name.
        device = args[++i];
        return true;
    }
    // "--device=" is 9 characters long, so "--device=/mnt/psp" leaves "/mnt/psp".
    device = a.substr(9);
    if (device->empty()) {
        *error = "option --device needs a mount point";
        return false;
    }
    return true;
}

// The device must be a folder holding a PSP folder.
bool CheckDevice(const std::string& device, const char* command) {
    // Tested first so that a mistyped path gets its own message instead of being reported as a
    // folder that isn't a PSP.
    if (GetPathKind(device) != 2) {
        std::fprintf(stderr, "tavelo-psp %s: %s is not a folder\n", command, device.c_str());
        return false;
    }
    if (!LooksLikePspRoot(device)) {
        std::fprintf(stderr, "tavelo-psp %s: %s does not look like a PSP: it holds no PSP or MP_ROOT folder.\n",
                     command, device.c_str());
        return false;
    }
    return true;
}

}  // namespace

const char* LibraryHelpText() {
    return "list: prints the videos of FOLDER (the PSP's videos without it: those of\n"
           "MP_ROOT/100MNV01 and MP_ROOT/100ANV01 of the detected PSP or of MOUNTPOINT),\n"
           "one per line: the file name, length, size, format (MPEG-4 or H.264), title\n"
           "(from the video's title box) and marks in brackets: \"thumbnail without its\n"
           "video\", \"video without its thumbnail\", \"stopped at hh:mm:ss\" (a conversion\n"
           "stopped before its end, as the saved job list records it) and, for a FOLDER\n"
           "while a PSP is connected or named, \"on the PSP\" (the same bytes are there).\n"
           "  --device MOUNTPOINT    the PSP's mount point (else it is detected)\n"
           "  --tsv                  tab-separated fields with a heading line: name,\n"
           "                         thumbnail, title, length, size in bytes, format,\n"
           "                         marks, folder\n"
           "Exit status: 0 listed, 1 the folder cannot be read, 2 usage error or no PSP\n"
           "found.\n"
           "\n"
           "delete: deletes videos from the PSP mounted at MOUNTPOINT: each NAME\n"
           "(M4Vnnnnn or MAQnnnnn, with .MP4 or .THM or without) takes the video and its\n"
           "thumbnail out of MP_ROOT/100MNV01 or MP_ROOT/100ANV01; nothing else is\n"
           "touched. Prints each file deleted and the space freed.\n"
           "Exit status: 0 all deleted, 1 a video was not on the PSP or could not be\n"
           "deleted, 2 usage error (no --device, a NAME that is no PSP video name, a\n"
           "device without a PSP folder); nothing is deleted then.\n";
}

// Formats one row without a line break. A row with no MP4 name stands for a thumbnail alone: it
// shows the thumbnail's size and no length.
std::string LibraryLine(const LibraryRow& row, bool tsv) {
    const bool video = !row.strMp4Name.empty();
    const std::string length = video && row.dLength > 0 ? FormatLibraryLength(row.dLength) : std::string();
    const std::string format = LibraryFormatText(row.format);
    const uint64_t size = video ? row.ullMp4Size : row.ullThmSize;
    const std::string marks = LibraryMarksText(row);
    if (tsv) {
        // The order must match the heading line. Unknown lengths and formats stay empty here, not
        // "--", and the size is a plain byte count, which suits scripts.
        return TsvField(row.Name()) + "\t" + TsvField(row.strThmName) + "\t" + TsvField(row.strTitle) + "\t" +
               length + "\t" + std::to_string(size) + "\t" + format + "\t" + marks + "\t" + TsvField(row.strFolder);
    }
    char fields[256];
    // The widths align the columns: a name such as M4V00012.MP4 fills the 12 exactly. Title and
    // marks are appended afterwards, so a long title is neither cut by the buffer nor able to
    // shift a column.
    std::snprintf(fields, sizeof fields, "%-12s  %8s  %10s  %-6s", row.Name().c_str(),
                  length.empty() ? "--" : length.c_str(), FormatByteSize(size).c_str(),
                  format.empty() ? "--" : format.c_str());
    std::string line = fields;
    if (!row.strTitle.empty()) line += "  " + TsvField(row.strTitle);
    if (!marks.empty()) line += "  [" + marks + "]";
    return line;
}

int RunListCommand(const std::vector<std::string>& args, const platform::DriveEnvironment& env) {
    std::optional<std::string> device;
    std::optional<std::string> folder;
    bool tsv = false;
    bool optionsEnded = false;
    std::string error;
    // The loop condition ends parsing once any branch sets the error, so the first mistake is the
    // one reported.
    for (size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && (a == "--help" || a == "-h")) {
            std::printf("%s\n%s", kListUsage, LibraryHelpText());
            return 0;
        }
        // After "--" everything is a folder, even a name starting with a dash. A lone "-" is too
        // short to be an option and also counts as one.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            if (folder)
                error = "only one FOLDER can be listed";
            else
                folder = a;
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--device" || a.rfind("--device=", 0) == 0) {
            TakeDevice(args, i, device, &error);
        } else if (a == "--tsv") {
            tsv = true;
        } else {
            error = "unknown option " + a;
        }
    }
    if (!error.empty()) {
        std::fprintf(stderr, "tavelo-psp list: %s\n%s", error.c_str(), kListUsage);
        return 2;
    }
    // Checked even when a FOLDER is given, because the device then serves to mark which of its
    // videos are on the PSP.
    if (device && !CheckDevice(*device, "list")) return 2;

    const LibraryLinesToLog libraryLines;
    std::vector<LibraryRow> rows;
    if (folder) {
        if (GetPathKind(*folder) != 2) {
            std::fprintf(stderr, "tavelo-psp list: %s is not a folder\n", folder->c_str());
            return 1;
        }
        LibraryContext context;
        // An empty root is no error here: the folder is listed whether or not a PSP is found.
        context.strPspRoot = PspRootFor(device, env);
        rows = ListVideoFolder(*folder, context);
    } else {
        const std::string root = PspRootFor(device, env);
        if (root.empty()) {
            std::fprintf(stderr,
                         "tavelo-psp list: no PSP found: no removable drive holds %s.\n"
                         "Connect the PSP in USB mode, name its mount point with --device, or name a FOLDER.\n",
                         kPspVideoSubfolder);
            return 2;
        }
        // Copies of the output folder's stopped videos are stopped too.
        ConversionSettings settings;
        LoadSettings(settings);
        TakeSettingsWarning();
        LibraryContext context;
        context.strOutputFolder = settings.strOutputFolder;
        rows = ListPspVideos(root, context);
    }
    // Printed even when there are no rows; an empty listing still returns 0.
    if (tsv) std::printf("%s\n", kLibraryTsvHeader);
    for (const LibraryRow& row : rows) std::printf("%s\n", LibraryLine(row, tsv).c_str());
    return 0;
}

// Deletes only from a device named explicitly; unlike listing, it does not fall back to a detected
// PSP.
int RunDeleteCommand(const std::vector<std::string>& args, const platform::DriveEnvironment& env) {
    std::optional<std::string> device;
    std::vector<std::string> names;
    bool optionsEnded = false;
    std::string error;
    for (size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && (a == "--help" || a == "-h")) {
            std::printf("%s\n%s", kDeleteUsage, LibraryHelpText());
            return 0;
        }
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            names.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--device" || a.rfind("--device=", 0) == 0) {
            TakeDevice(args, i, device, &error);
        } else {
            error = "unknown option " + a;
        }
    }
    if (error.empty() && !device) error = "--device MOUNTPOINT is needed: name the PSP's mount point";
    if (error.empty() && names.empty()) error = "no videos to delete";
    for (const std::string& name : names) {
        if (!error.empty()) break;
        // The extension is added for this check only: M4V00012 has 8 characters and is tested as
        // M4V00012.MP4, while M4V00012.THM is tested as it stands. The names are passed on as
        // typed. One bad name, or one containing a slash, rejects the whole command before
        // anything is deleted.
        const std::string withExtension = name.size() == 8 ? name + ".MP4" : name;
        if (name.find('/') != std::string::npos || !PspFileNumber(withExtension))
            error = "'" + name + "' is not a PSP video name (M4Vnnnnn or MAQnnnnn, with .MP4 or .THM or without)";
    }
    if (!error.empty()) {
        std::fprintf(stderr, "tavelo-psp delete: %s\n%s", error.c_str(), kDeleteUsage);
        return 2;
    }
    if (!CheckDevice(*device, "delete")) return 2;

    // When the allocation unit can't be read, 1 stands in, a unit that every file size is a
    // multiple of.
    const uint64_t cluster = platform::AllocationUnitBytes(*device).value_or(1);
    const LibraryDeleteOutcome outcome = DeleteFromPsp(*device, names, cluster);
    for (const std::string& path : outcome.deleted) std::printf("deleted %s\n", path.c_str());
    for (const auto& [name, reason] : outcome.failed)
        std::fprintf(stderr, "tavelo-psp delete: %s: %s\n", name.c_str(), reason.c_str());
    // The total counts names as typed, so a video named twice counts twice in it.
    std::printf("%d of %zu videos deleted, %s freed\n", outcome.nDeleted, names.size(),
                FormatByteSize(outcome.ullFreedBytes).c_str());
    // One failed name is enough for status 1, even though other videos may have been deleted.
    return outcome.failed.empty() ? 0 : 1;
}
