// Helpers shared by the transcode tests: running the engine on an argument
// vector and reading back what it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/rational.h>
}

namespace transcode_test {

// Runs engine_main with "tavelo-engine" as argv[0] followed by `args`.
int run_engine(const std::vector<std::string>& args);

// The converter's vector for a PSP file (no trim, 29.97 fps, 320 × 240,
// letterbox, 600 kbit/s video, stereo 64 kbit/s audio).
std::vector<std::string> psp_vector(const std::string& in, const std::string& out, const std::string& start = "0.00",
                                    const std::string& length = "");

struct OutputInfo {
    std::string error;  // empty when the file opened and was read to its end
    std::string brand;  // major brand of the ftyp box
    std::string format;
    // First video stream.
    AVCodecID video_codec = AV_CODEC_ID_NONE;
    int video_profile = -99;
    int width = 0, height = 0;
    AVRational frame_rate{0, 1};
    int video_packets = 0;
    double video_start = 0.0, video_end = 0.0;  // seconds
    // First audio stream.
    AVCodecID audio_codec = AV_CODEC_ID_NONE;
    int audio_profile = -99;
    int sample_rate = 0, channels = 0;
    int audio_packets = 0;
    double audio_end = 0.0;
};

// Opens a written file with libavformat and reads every packet.
OutputInfo inspect_output(const std::string& path);

// Decodes the n-th picture (0-based) of the first video stream as 8-bit luma
// rows (width × height bytes); empty on failure.
std::vector<uint8_t> decode_luma(const std::string& path, int n, int* width, int* height);

// Whole file contents (empty on failure).
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace transcode_test
