#include "convert/video_converter.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/temp_folder.h"

namespace {

constexpr char kScriptName[] = "tavpsp.avs";
constexpr char kPassLogPrefix[] = "tav2pass";
constexpr int kAvcProfileMain = 77;  // profile_idc of the Main profile

// The H.264 levels a PSP may be given, lowest first (Main profile limits).
struct AvcLevelRow {
    int nLevelIdc;
    int nMaxMbPerSecond;
    int nMaxFrameMbs;
    int nMaxDpbMbs;
    int nMaxKbps;
    int nBufferKbits;
};
constexpr AvcLevelRow kAvcLevels[] = {
    {10, 1485, 99, 396, 64, 175},        {11, 3000, 396, 900, 192, 500},
    {12, 6000, 396, 2376, 384, 1000},    {13, 11880, 396, 2376, 768, 2000},
    {20, 11880, 396, 2376, 2000, 2000},  {21, 19800, 792, 4752, 4000, 4000},
    {22, 20250, 1620, 8100, 4000, 4000}, {30, 40500, 1620, 8100, 10000, 10000},
};
constexpr int kAvcMaxRefs = 3;

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string FormatInt(int value) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string FormatSize(int width, int height) {
    char text[64];
    std::snprintf(text, sizeof text, "%dX%d", width, height);
    return text;
}

std::optional<std::string> PrivateTempFolder() {
    std::string folder = platform::TempFolder();
    if (folder.empty()) return std::nullopt;
    return folder;
}

// The path as an absolute one: the engine must not read a source or write
// an output relative to whatever its working folder is.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// The folder part of a path, with its trailing '/'; empty when there is none.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// ---------------------------------------------------------------------------

CVideoConverter::CVideoConverter() : m_tempFolder(&PrivateTempFolder) {}

CVideoConverter::~CVideoConverter() = default;

void CVideoConverter::SetTempFolderQuery(TempFolderQuery query) {
    m_tempFolder = query ? query : &PrivateTempFolder;
}

bool CVideoConverter::SetInputFile(const std::string& path) {
    strInputFile = path;
    return !path.empty();
}

void CVideoConverter::SetProgressHook(EngineProgressHook hook, void* context) {
    engine_set_progress_hook(hook, context);
}

std::string CVideoConverter::WriteScript() {
    std::optional<std::string> folder = m_tempFolder();
    if (!folder || folder->empty()) return std::string();
    // The folder already ends in a separator; the name is joined with one
    // more, which the file system reads as one.
    std::string path = *folder + "/" + kScriptName;
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "%s", strInputFile.c_str());
        std::fclose(f);
    }
    return path;
}

int CVideoConverter::Run() {
    ++m_nRunDepth;
    int result = m_engineEntry(m_args.Count(), m_args.Argv());
    --m_nRunDepth;
    if (m_nRunDepth == 0 && m_bClearPending) {
        m_bClearPending = false;
        m_args.Clear();
    }
    return result;
}

void CVideoConverter::Stop() {
    engine_request_stop();
    // The engine may be using the texts right now (Stop is called from a
    // handler the engine's message pump runs); release them once it returns.
    if (m_nRunDepth > 0)
        m_bClearPending = true;
    else
        m_args.Clear();
}

void CVideoConverter::AddCropBands() {
    const std::pair<const char*, int> bands[] = {
        {"-croptop", crop.nTop}, {"-cropbottom", crop.nBottom}, {"-cropleft", crop.nLeft}, {"-cropright", crop.nRight}};
    for (const auto& [option, pixels] : bands)
        if (pixels > 0) m_args.Add(option, FormatInt(pixels));
}

std::string CVideoConverter::TitleOf(const std::string& inputFile) {
    size_t slash = inputFile.rfind('/');
    std::string name = slash == std::string::npos ? inputFile : inputFile.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool CVideoConverter::UsesScript(const std::string& inputFile) {
    size_t dot = inputFile.rfind('.');
    if (dot == std::string::npos) return false;
    const char* ext = inputFile.c_str() + dot + 1;
    for (const char* kind : {"avi", "mov", "wmv", "asf", "rm", "rmvb"})
        if (strcasecmp(ext, kind) == 0) return true;
    return false;
}

bool CVideoConverter::MakeThumbnail(const std::string& thumbnailPath, double seconds, int width, int height) {
    if (strInputFile.empty() || thumbnailPath.empty()) return false;
    m_args.Clear();
    m_args.Add("-ss", Format("%.2f", seconds));
    // The engine reads every kind of source itself: a script would only name
    // the same file, and could not carry every name a file may have.
    m_args.Add("-i", Absolute(strInputFile));
    AddCropBands();
    m_args.Add("-r", "25");
    m_args.Add("-an");
    m_args.Add("-vframes", "1");
    // The picture keeps the video's shape, with bands where it is narrower
    // or wider than the thumbnail (a portrait video gets them at its sides).
    m_args.Add("-fixaspect");
    m_args.Add("-s", FormatSize(width, height));
    m_args.Add("-ss", "0");
    m_args.Add("-f", "singlejpeg");
    m_args.Add(Absolute(thumbnailPath));
    return Run() != 0;
}

// ---------------------------------------------------------------------------

CPspVideoConverter::CPspVideoConverter() {
    nOutputWidth = 320;
    nOutputHeight = 240;
    dOutputFramerate = 14.985;
    nVideoBitrate = 768;
    nAudioBitrate = 64;
    nChannels = 2;
    b2PassEncode = false;
}

CPspVideoConverter::~CPspVideoConverter() = default;

AvcLevel CPspVideoConverter::AvcLevelFor(int width, int height, double framerate, int videoKbps) {
    const int64_t frameMbs = int64_t{(width + 15) / 16} * ((height + 15) / 16);
    const double mbPerSecond = static_cast<double>(frameMbs) * framerate;
    const AvcLevelRow* chosen = &kAvcLevels[std::size(kAvcLevels) - 1];
    for (const AvcLevelRow& row : kAvcLevels) {
        if (frameMbs <= row.nMaxFrameMbs && mbPerSecond <= row.nMaxMbPerSecond &&
            frameMbs * kAvcMaxRefs <= row.nMaxDpbMbs && int64_t{videoKbps} * 2 <= row.nMaxKbps) {
            chosen = &row;
            break;
        }
    }
    return {chosen->nLevelIdc, chosen->nMaxKbps, chosen->nBufferKbits};
}

std::string CPspVideoConverter::AvcEncoderParams(const AvcLevel& level) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "ref=%d:b-pyramid=none:weightp=0:weightb=0:interlaced=0:8x8dct=0:threads=%d:"
                  "vbv-maxrate=%d:vbv-bufsize=%d",
                  kAvcMaxRefs, kAvcEncoderThreads, level.nMaxKbps, level.nBufferKbits);
    return text;
}

int CPspVideoConverter::Convert() {
    // Without a source or an output file there is nothing to run; an empty
    // text would also shift every later argument into the wrong place.
    if (strInputFile.empty() || strOutputPath.empty()) return 0;

    m_args.Clear();
    m_args.Add("-ss", Format("%.2f", dStartTime));
    // Every kind of source goes to the engine by its own absolute path: the
    // script file adds nothing here (the engine reads what it names), and a
    // name with a line break or quotes would not survive it.
    const std::string input = Absolute(strInputFile);
    const std::string output = Absolute(strOutputPath);
    m_args.Add("-i", input);

    // The chosen audio stream, with the picture stream it goes with.
    if (tracks.nAudioStream >= 0 && tracks.nVideoStream >= 0) {
        m_args.Add("-map", "0:" + FormatInt(tracks.nVideoStream));
        m_args.Add("-map", "0:" + FormatInt(tracks.nAudioStream));
    }
    // Black bars are cut off only from a picture whose aspect is kept; a
    // stretched one fills the screen anyway.
    if (bFixAspect) AddCropBands();

    if (b2PassEncode) {
        m_args.Add("-pass", "1");
        // The engine appends its own suffix to this prefix. Without the
        // private temporary folder the log goes beside the output file.
        std::optional<std::string> folder = TempFolder();
        std::string prefix = (folder && !folder->empty()) ? *folder + kPassLogPrefix
                                                          : FolderOf(output) + kPassLogPrefix;
        m_args.Add("-passlogfile", prefix);
    }

    // A file named only by its extension has no title; "-title" without a
    // value would take the next option as its value.
    std::string title = strTitle.empty() ? TitleOf(input) : strTitle;
    if (!title.empty()) m_args.Add("-title", title);
    m_args.Add("-f", "psp");
    m_args.Add("-bitexact");
    if (nVideoFormat == 1) {
        // H.264 Main profile at the lowest level that holds the picture.
        const AvcLevel level = AvcLevelFor(nOutputWidth, nOutputHeight, dOutputFramerate, nVideoBitrate);
        m_args.Add("-vcodec", "libx264");
        m_args.Add("-preset", strAvcPreset.empty() ? kDefaultAvcPreset : strAvcPreset);
        m_args.Add("-vprofile", FormatInt(kAvcProfileMain));
        m_args.Add("-vlevel", FormatInt(level.nLevelIdc));
        m_args.Add("-x264params", AvcEncoderParams(level));
    }
    // Automatic is the engine's own default: its jobs keep their vectors.
    if (nDeinterlace == 1) m_args.Add("-deint", "on");
    if (nDeinterlace == 2) m_args.Add("-deint", "off");
    m_args.Add("-r", Format("%f", dOutputFramerate));
    if (bFixAspect) m_args.Add("-fixaspect");
    m_args.Add("-s", FormatSize(nOutputWidth, nOutputHeight));
    m_args.Add("-vol", FormatInt(nVolume));
    m_args.Add("-b", FormatInt(nVideoBitrate));
    m_args.Add("-ac", FormatInt(nChannels));
    m_args.Add("-ar", "24000");
    m_args.Add("-ab", FormatInt(nAudioBitrate));
    if (nVideoBitrate >= 768) m_args.Add("-muxvb", "768");
    m_args.Add("-ss", Format("%.2f", dStartTime));
    if (dEndTime > 0) m_args.Add("-t", Format("%.2f", dEndTime - dStartTime));
    if (tracks.nSubtitleStream >= 0)
        m_args.Add("-substream", "0:" + FormatInt(tracks.nSubtitleStream));
    else if (!tracks.strSubtitleFile.empty()) {
        m_args.Add("-subfile", Absolute(tracks.strSubtitleFile));
        if (!tracks.strSubtitleEncoding.empty()) m_args.Add("-subcharenc", tracks.strSubtitleEncoding);
    }
    if (!strPspDate.empty()) m_args.Add("-pspdate", strPspDate);
    m_args.Add(output);
    return Run();
}
