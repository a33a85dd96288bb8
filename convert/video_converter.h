// The converter: turns one job and the output settings into an engine command
// line and runs the engine on it, on the caller's thread. Two command lines:
// the conversion into a PSP MP4 file (CPspVideoConverter::Convert) and the
// one-frame run that writes the 160 x 120 JPEG thumbnail (MakeThumbnail).
#pragma once

#include <optional>
#include <string>

#include "app/model.h"
#include "convert/argument_list.h"
#include "engine/engine.h"
#include "media/black_bars.h"

class CVideoConverter {
  public:
    // The engine's entry routine; tests put a fake in its place.
    using EngineEntry = int (*)(int argc, char** argv);
    // The private temporary folder (ending in '/'), or nothing when it is not
    // available; tests put a fixed folder in its place.
    using TempFolderQuery = std::optional<std::string> (*)();

    CVideoConverter();
    virtual ~CVideoConverter();
    CVideoConverter(const CVideoConverter&) = delete;
    CVideoConverter& operator=(const CVideoConverter&) = delete;

    // Output settings and the job, filled by the batch run before every job.
    int nOutputWidth = 0, nOutputHeight = 0;
    double dOutputFramerate = 0;
    int nVideoBitrate = 0;  // kbit/s
    int nAudioBitrate = 0;  // kbit/s
    int nVolume = 100;      // percent
    double dStartTime = 0;  // seconds
    double dEndTime = 0;    // seconds; 0 or less: up to the end of the source
    bool bFixAspect = false;
    bool b2PassEncode = false;
    int nDeinterlace = 0;  // 0 automatic (the engine's default), 1 always, 2 never
    std::string strOutputPath;
    std::string strInputFile;
    // Rows and columns cut off the source's picture before it is scaled:
    // in the conversion only with the aspect kept (bFixAspect), in the
    // thumbnail (whose aspect is always kept) always. Empty: the whole picture.
    media::CropBands crop;
    // The title the output shows on the PSP (UTF-8); empty: TitleOf the
    // source. The engine cuts it to what the PSP shows.
    std::string strTitle;
    // The date the PSP shows for the output, "YYYY/MM/DD hh:mm:ss"; empty:
    // none given (the writer's own). The batch always gives one, so that the
    // same job gives the same bytes whenever it is converted with that date.
    std::string strPspDate;

    bool SetInputFile(const std::string& path);
    void SetOutputFile(const std::string& path) { strOutputPath = path; }
    void SetSize(int width, int height) {
        nOutputWidth = width;
        nOutputHeight = height;
    }
    void SetVolume(int percent) { nVolume = percent; }

    // Hands the routine and its context to the engine; they stay installed
    // across runs until replaced.
    void SetProgressHook(EngineProgressHook hook, void* context);

    // Writes the script file (the source path, no line end) into the private
    // temporary folder and returns its path. The conversion and the
    // thumbnail give the engine the source itself, by its absolute path. The path is returned even when
    // the file could not be created; it is empty when the temporary folder is
    // not available.
    std::string WriteScript();

    // Runs the engine on the current argument list and returns its result:
    // 0 nothing run, 1 stopped on request, 2 any other end.
    int Run();

    // Asks the running engine to stop, then clears the argument list. While a
    // run is in progress the texts stay until the engine call has returned.
    void Stop();

    // One-frame run writing a JPEG picture of the source at `seconds`, the
    // crop's bands cut off.
    // True when the engine's result was not 0.
    bool MakeThumbnail(const std::string& thumbnailPath, double seconds, int width, int height);

    // The title the conversion gives the output: the source's file name
    // without its extension.
    static std::string TitleOf(const std::string& inputFile);
    // The source types a script would stand in for (kept for callers that
    // write one; the converter itself no longer does).
    static bool UsesScript(const std::string& inputFile);

    const CArgumentList& Arguments() const { return m_args; }
    bool IsRunning() const { return m_nRunDepth > 0; }

    void SetEngineEntry(EngineEntry entry) { m_engineEntry = entry ? entry : &engine_main; }
    void SetTempFolderQuery(TempFolderQuery query);
    std::optional<std::string> TempFolder() const { return m_tempFolder(); }

  protected:
    // The crop's bands as engine options; they go after the input (whose
    // size they are measured against) and before the size (whose letterbox
    // follows the picture that is left).
    void AddCropBands();

    CArgumentList m_args;

  private:
    EngineEntry m_engineEntry = &engine_main;
    TempFolderQuery m_tempFolder;
    int m_nRunDepth = 0;
    bool m_bClearPending = false;
};

// The H.264 level a PSP file is coded at, with the bit rate and the
// buffer the level allows (kbit/s and kbit, Main profile).
struct AvcLevel {
    int nLevelIdc = 0;  // 21 for level 2.1
    int nMaxKbps = 0;
    int nBufferKbits = 0;
};

class CPspVideoConverter : public CVideoConverter {
  public:
    CPspVideoConverter();
    ~CPspVideoConverter() override;

    int nChannels = 2;
    // Row of VideoFormatTable (app/model.h): 0 MPEG-4, 1 H.264 AVC.
    int nVideoFormat = 0;
    // The H.264 encoder's speed preset ("ultrafast" ... "placebo"). The
    // default is the fastest one that keeps the H.264 file clearly better
    // than the MPEG-4 one at the same size (bench/bench_avc.cpp): ultrafast
    // falls below MPEG-4 on a 720p source.
    std::string strAvcPreset = kDefaultAvcPreset;
    static constexpr const char* kDefaultAvcPreset = "superfast";
    // The H.264 encoder's thread count: fixed, so that the bytes written do
    // not depend on the machine. One: with more, the encoder's rate control
    // under the level's buffer limit gives different bytes from run to run.
    static constexpr int kAvcEncoderThreads = 1;

    // The lowest level (never above 3.0) whose frame size, macroblock rate
    // and reference picture store hold the picture, and whose bit rate lets
    // the peaks of the stream reach twice the average.
    static AvcLevel AvcLevelFor(int width, int height, double framerate, int videoKbps);
    // The H.264 encoder settings a PSP plays: at most 3 reference pictures,
    // no B-pyramid, no weighted prediction, no interlaced coding, the
    // level's rate and buffer limits, a fixed thread count.
    static std::string AvcEncoderParams(const AvcLevel& level);
    // The audio stream and the subtitles of the job; the empty choice adds
    // nothing to the command line.
    TrackChoice tracks;

    // Builds and runs the conversion command line; returns the engine's
    // result (0 also when there is no input or output file to work with).
    int Convert();
};
