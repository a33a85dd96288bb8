// Interlaced pictures in a stream that says it is progressive: a sample of
// its first pictures is looked at for combing by the libraries' interlace
// detector.
#pragma once

#include <string>

struct AVCodecParameters;

namespace engine {

struct CombingSample {
    int pictures = 0;     // pictures the detector judged
    int interlaced = 0;   // of them, top or bottom field first
    int bottom_first = 0;  // of those, bottom field first
    int progressive = 0;  // of them, progressive
    // Enough pictures were judged, and three in four of them showed combing
    // with one field order. Sharp moving edges in progressive pictures may
    // look combed to the detector now and then, but with either field
    // order, among pictures judged progressive.
    bool combed() const {
        const int bottom = bottom_first, top = interlaced - bottom_first;
        const int one = top > bottom ? top : bottom, rest = progressive + (top > bottom ? bottom : top);
        return one >= 8 && one >= 3 * rest;
    }
};

// Decodes up to `pictures` pictures of video stream `stream` of the local
// file `path` on one thread, from its start, and counts what the detector
// says of them. `known`, when given, is the stream's description as the
// caller read it (the file is then not read ahead for it where its header
// names the stream). The libraries' messages are not shown. A file that
// cannot be read gives an empty sample.
CombingSample sample_combing(const std::string& path, int stream, int pictures = 36,
                             const AVCodecParameters* known = nullptr);

// Whether a stream is worth sampling: not flagged interlaced, and of a
// height that interlaced video comes in (SD television, 1080-line HD).
bool may_hide_fields(int height);

}  // namespace engine
