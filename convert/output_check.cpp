/*
 * Decides whether a finished file is one a PSP plays, and words the first reason against it. The
 * video check goes from cheap questions to dear ones: the file on disk, its top-level boxes, the
 * streams as libavformat reports them, and last, for H.264, the parameter sets and slice headers.
 * Those are parsed bit by bit into an AvcStreamFacts, which AvcProblem turns into a reason and
 * ReadAvcStreamFacts hands out unjudged. The thumbnail check stands apart and reads the JPEG's
 * bytes itself. In the helpers that return text, an empty string means no objection.
 */
#include "convert/output_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

#include "app/model.h"
#include "engine/av_fields.h"
#include "engine/av_ptr.h"

namespace {

// Whole seconds, rounded: a file of 2.98 s ends at 00:00:03.
std::string TimeText(double seconds) {
    // The cast cuts off the fraction, so adding 0.5 first makes it round: 2.4 gives 2 and 2.5
    // gives 3. Zero and negative lengths give 0.
    return FormatTimeText(static_cast<int64_t>(seconds > 0 ? seconds + 0.5 : 0));
}

// The attribute lets the compiler check the arguments against the format string. It stands on a
// declaration of its own because GCC does not take it on a function definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    // A longer text is cut to 511 characters and still ends in a zero byte.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return text;
}

// What a regular file at path looks like: "" when it is there and not
// empty, else the reason.
std::string FileState(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file is judged by its target.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "the file is missing";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_size == 0) return "the file is empty";
    return {};
}

// Turns a time stamp into seconds: 90000 in a time base of 1/30000 is 3.0. A missing, zero or
// negative value gives 0.0, which the callers take as "not known".
double Seconds(int64_t value, AVRational tb) {
    if (value == AV_NOPTS_VALUE || value <= 0 || tb.den == 0) return 0.0;
    return static_cast<double>(value) * av_q2d(tb);
}

// The length the file holds: the container's duration, or the longest
// stream when the container does not say.
double FileLength(const AVFormatContext* ic) {
    double length = Seconds(ic->duration, AV_TIME_BASE_Q);
    // The largest value wins even when the container does give a duration: a container of 10.0 s
    // with a sound stream of 10.4 s counts as 10.4 s.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        length = std::max(length, Seconds(ic->streams[i]->duration, ic->streams[i]->time_base));
    return length;
}

// The stream's frame rate as the container records it (from its sample
// timing table), without decoding.
double StreamFramerate(const AVStream* st) {
    // Three sources in order of preference: the average rate, the base rate, then frames divided
    // by length, where 300 frames in 10 s give 30. With none of them the result is 0.0, which
    // fails the frame rate check whenever a rate is expected.
    if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) return av_q2d(st->avg_frame_rate);
    if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) return av_q2d(st->r_frame_rate);
    if (st->nb_frames > 0) {
        const double length = Seconds(st->duration, st->time_base);
        if (length > 0) return static_cast<double>(st->nb_frames) / length;
    }
    return 0.0;
}

// Reads big-endian 16 bits.
int Be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

// ---------------------------------------------------------------------------
// H.264 syntax: parameter sets and slice headers, read bit by bit.

// The payload of one NAL unit without its emulation prevention bytes
// (00 00 03 -> 00 00), header byte included.
std::vector<uint8_t> Unescape(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        // The 3 is dropped and the run of zeros starts again, so 00 00 03 01 becomes 00 00 01.
        // Without the restart, a 3 that follows directly as real data would be dropped too.
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

// Reads a NAL unit from the highest bit of each byte down. Reading past the end does not throw: it
// yields zeros and sets a flag that stays set, so a parser can read a whole run of fields and ask
// Ok() once at the end. The bytes are held by reference, so the vector must outlive the reader. By
// default reading starts at byte 1, behind the NAL header.
class BitReader {
  public:
    explicit BitReader(const std::vector<uint8_t>& bytes, size_t firstByte = 1) : m_bytes(bytes), m_pos(firstByte * 8) {}
    bool Ok() const { return !m_bad; }
    unsigned Bit() {
        if (m_pos >= m_bytes.size() * 8) {
            m_bad = true;
            return 0;
        }
        const unsigned b = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1u;
        ++m_pos;
        return b;
    }
    unsigned Bits(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }
    // Exp-Golomb codes.
    unsigned Ue() {
        int zeros = 0;
        // The zeros before the first 1 tell how many bits follow it. For 00101 there are two
        // zeros, then the 1, then 01, which gives (4 - 1) + 1 = 4.
        while (Bit() == 0) {
            // Past the end Bit() returns 0 for ever, so the flag has to end this loop. The limit
            // of 31 zeros keeps the shift below within 32 bits.
            if (m_bad || ++zeros > 31) {
                m_bad = true;
                return 0;
            }
        }
        return zeros == 0 ? 0 : ((1u << zeros) - 1) + Bits(zeros);
    }
    int Se() {
        const unsigned k = Ue();
        // Odd codes are positive and even ones negative: 1, 2, 3, 4 stand for 1, -1, 2, -2.
        return (k & 1) ? static_cast<int>((k + 1) / 2) : -static_cast<int>(k / 2);
    }

  private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_pos;
    bool m_bad = false;
};

// The sequence parameter set of a profile without the high-profile
// extension fields (Baseline, Main, Extended); false for others.
bool ReadSps(const std::vector<uint8_t>& nal, AvcStreamFacts* facts) {
    BitReader r(nal);
    facts->nProfileIdc = static_cast<int>(r.Bits(8));
    r.Bits(8);  // constraint flags
    facts->nLevelIdc = static_cast<int>(r.Bits(8));
    r.Ue();  // seq_parameter_set_id
    // For any other profile the reading stops here and still succeeds if the bits sufficed. The
    // fields after the level are then not filled in, and AvcProblem refuses the file by its
    // profile before it looks at them.
    if (facts->nProfileIdc != 66 && facts->nProfileIdc != 77 && facts->nProfileIdc != 88) return r.Ok();
    r.Ue();  // log2_max_frame_num_minus4
    const unsigned pocType = r.Ue();
    // The fields here depend on the type. Their values are not wanted, but they must be consumed
    // exactly, or every later field would be read from the wrong bit.
    if (pocType == 0) {
        r.Ue();
    } else if (pocType == 1) {
        r.Bit();
        r.Se();
        r.Se();
        const unsigned cycle = r.Ue();
        // The count comes from the file, so a damaged one could be huge; the loop ends when the
        // data runs out or after 256 entries.
        for (unsigned i = 0; i < cycle && r.Ok() && i < 256; ++i) r.Se();
    }
    facts->nMaxRefFrames = static_cast<int>(r.Ue());
    r.Bit();  // gaps_in_frame_num_value_allowed_flag
    r.Ue();   // pic_width_in_mbs_minus1
    r.Ue();   // pic_height_in_map_units_minus1
    facts->bFramesOnly = r.Bit() == 1;
    // Nothing behind the frames-only flag is needed, so the rest of the set stays unread.
    return r.Ok();
}

// Takes the entropy coding mode and the weighted prediction flags from a picture parameter set.
// The fields lie one behind the other without markers, so the unused ones are read in their order
// to reach these.
bool ReadPps(const std::vector<uint8_t>& nal, AvcStreamFacts* facts) {
    BitReader r(nal);
    r.Ue();  // pic_parameter_set_id
    r.Ue();  // seq_parameter_set_id
    facts->nCabac = static_cast<int>(r.Bit());
    r.Bit();  // bottom_field_pic_order_in_frame_present_flag
    // Slice groups bring further fields that are not parsed here. Returning false leaves bRead
    // false, and the stream is reported as one whose parameter sets cannot be read.
    if (r.Ue() != 0) return false;  // slice groups: not in Main profile
    r.Ue();  // num_ref_idx_l0_default_active_minus1
    r.Ue();  // num_ref_idx_l1_default_active_minus1
    const unsigned weightedPred = r.Bit();
    const unsigned weightedBipred = r.Bits(2);
    // The two-bit field has more than one weighted mode, so any value but 0 counts.
    facts->bWeightedPrediction = weightedPred != 0 || weightedBipred != 0;
    return r.Ok();
}

// Looks at one coded slice NAL: B slices, and those kept as references.
void ReadSliceHeader(const uint8_t* data, size_t size, AvcStreamFacts* facts) {
    if (size < 2) return;
    const int type = data[0] & 0x1f;
    // Types 1 and 5 are slices that carry a whole slice header at their front; parameter sets, SEI
    // and the like are passed over.
    if (type != 1 && type != 5) return;
    // These two bits are 0 when no other picture refers to this one.
    const int refIdc = (data[0] >> 5) & 3;
    // Both wanted codes stand at the front, so 16 bytes are unescaped instead of a slice that may
    // be many kilobytes long. Should the codes run past them, Ok() is false and the slice is not
    // counted.
    std::vector<uint8_t> nal = Unescape(data, std::min<size_t>(size, 16));
    BitReader r(nal);
    r.Ue();  // first_mb_in_slice
    const unsigned sliceType = r.Ue();
    // Slice types 5 to 9 repeat 0 to 4 and promise that the whole picture is of that type, so 1
    // and 6 both mean B.
    if (!r.Ok() || sliceType % 5 != 1) return;
    ++facts->nBPictures;
    if (refIdc != 0) ++facts->nReferenceBPictures;
}

// The parameter sets from the stream's "avcC" record, then the slices of
// the first video packets.
AvcStreamFacts ReadAvcFacts(AVFormatContext* ic, int videoIndex) {
    // Bounds the work on a long film. Video packets alone count towards it; sound packets in
    // between are read and dropped.
    constexpr int kPacketsLooked = 600;
    AvcStreamFacts facts;
    const AVCodecParameters* par = ic->streams[videoIndex]->codecpar;
    const uint8_t* x = par->extradata;
    const int n = par->extradata_size;
    // Byte 0 is the record's version, which must be 1. A stream with start codes instead of this
    // record has no such byte and comes back with bRead not set.
    if (!x || n < 7 || x[0] != 1) return facts;
    // The low two bits hold the size of the length field before each NAL unit, less one: 3 means 4
    // bytes.
    const int lengthSize = (x[4] & 3) + 1;
    int pos = 5;
    bool sps = false, pps = false;
    // The first round walks the sequence sets and the second the picture sets, which follow
    // directly. The first count shares its byte with reserved bits, hence the mask; the second
    // fills its byte.
    for (int set = 0; set < 2; ++set) {
        if (pos >= n) return facts;
        const int count = set == 0 ? (x[pos] & 0x1f) : x[pos];
        ++pos;
        for (int i = 0; i < count; ++i) {
            if (pos + 2 > n) return facts;
            const int len = Be16(x + pos);
            pos += 2;
            // Lengths come from the file, so each one is held against the record's end before its
            // bytes are touched.
            if (len < 1 || pos + len > n) return facts;
            const std::vector<uint8_t> nal = Unescape(x + pos, static_cast<size_t>(len));
            // The first set that parses is used; later ones are stepped over.
            if (set == 0 && !sps) sps = ReadSps(nal, &facts);
            if (set == 1 && !pps) pps = ReadPps(nal, &facts);
            pos += len;
        }
    }
    facts.bRead = sps && pps;
    av::PacketPtr pkt = av::make_packet();
    if (!pkt) return facts;
    int packets = 0;
    while (packets < kPacketsLooked && av_read_frame(ic, pkt.get()) >= 0) {
        if (pkt->stream_index == videoIndex) {
            ++packets;
            const uint8_t* p = pkt->data;
            size_t left = static_cast<size_t>(pkt->size);
            // A packet holds several NAL units, each behind a big-endian length: 00 00 00 05 is
            // followed by 5 bytes. The loop needs at least one byte behind the length field, and a
            // length of 0 or beyond the packet ends this packet, since the next unit cannot be
            // found.
            while (left > static_cast<size_t>(lengthSize)) {
                size_t len = 0;
                for (int i = 0; i < lengthSize; ++i) len = (len << 8) | p[i];
                p += lengthSize;
                left -= static_cast<size_t>(lengthSize);
                if (len == 0 || len > left) break;
                ReadSliceHeader(p, len, &facts);
                p += len;
                left -= len;
            }
        }
        // av_read_frame hands over a reference to the data, which must be given up before the next
        // read, for packets of other streams too.
        av_packet_unref(pkt.get());
    }
    return facts;
}

// What a PSP does not play in an H.264 stream; "" when it plays it.
std::string AvcProblem(const AvcStreamFacts& f, const AVCodecParameters* v) {
    constexpr int kMainProfile = 77, kHighestLevel = 30, kMostReferences = 3;
    // The order matters: without both parameter sets the other fields mean nothing, and the fields
    // after the level are filled in for a few profiles, so the profile is judged before them.
    if (!f.bRead) return "the H.264 parameter sets cannot be read";
    if (f.nProfileIdc != kMainProfile) return Format("the H.264 profile is %d, not Main (77)", f.nProfileIdc);
    if (f.nLevelIdc <= 0 || f.nLevelIdc > kHighestLevel)
        return Format("the H.264 level is %d.%d, above 3.0", f.nLevelIdc / 10, f.nLevelIdc % 10);
    if (!f.bFramesOnly) return "the H.264 stream is coded in fields (interlaced)";
    if (f.bWeightedPrediction) return "the H.264 stream uses weighted prediction";
    // Before the count: a B-pyramid needs more reference pictures too.
    if (f.nReferenceBPictures > 0) return "the H.264 stream uses B pictures as references (B-pyramid)";
    if (f.nMaxRefFrames > kMostReferences)
        return Format("the H.264 stream uses %d reference pictures, more than %d", f.nMaxRefFrames, kMostReferences);
    // Full range (a "J" format, or the range flagged) is 4:2:0 8-bit, but a
    // PSP shows it in the video range: its blacks grey and whites dull.
    if (v->format == AV_PIX_FMT_YUVJ420P || (v->format == AV_PIX_FMT_YUV420P && av::raw_value(v->color_range) == AVCOL_RANGE_JPEG))
        return "the pictures are in full range (0-255), not the video range (16-235) a PSP shows";
    // A format that libavformat could not tell is let through. The full range test must come
    // first, or a yuvj420p file would be refused here with a misleading reason.
    if (v->format != AV_PIX_FMT_NONE && v->format != AV_PIX_FMT_YUV420P)
        return Format("the pictures are %s, not 4:2:0 8-bit",
                      av_get_pix_fmt_name(static_cast<AVPixelFormat>(v->format)));
    return {};
}

}  // namespace

// Walks the outermost boxes of an MP4 file from header to header, without reading their contents,
// and asks for ftyp first, a whole moov and an mdat. Boxes inside others are not looked at.
std::string CheckTopLevelBoxes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "the file cannot be read";
    in.seekg(0, std::ios::end);
    const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    auto printable = [](const unsigned char* t) {
        for (int i = 0; i < 4; ++i)
            if (t[i] < 0x20 || t[i] > 0x7E) return false;
        return true;
    };
    bool ftyp = false, moov = false, mdat = false;
    uint64_t pos = 0;
    // A box may be as small as 8 bytes, so the count keeps a large file of tiny boxes from taking
    // for ever.
    for (int count = 0; pos + 8 <= fileSize && count < 100000; ++count) {
        unsigned char head[16];
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(head), 8)) break;
        uint64_t size = (uint64_t{head[0]} << 24) | (uint64_t{head[1]} << 16) | (uint64_t{head[2]} << 8) | head[3];
        uint64_t headSize = 8;
        // A 32-bit size of 1 says that the real size follows as 64 bits, which makes the header 16
        // bytes long. Files with more than 4 GB of media data need this form.
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(head + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | head[i];
            headSize = 16;
        } else if (size == 0) {
            size = fileSize - pos;  // to the end of the file
        }
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        // The first box names the file's type; a file that does not begin
        // with a box at all is no video.
        if (count == 0 && (!printable(head + 4) || size < headSize || type != "ftyp")) return "not a video file";
        // A size below the header's own, 0 included, could also keep the walk from moving forward.
        if (size < headSize) break;  // damaged: nothing after it can be found
        // Written as a subtraction because pos + size could overflow with a 64-bit size from the
        // file; pos never exceeds fileSize here. A moov that runs past the end does not count,
        // while an mdat is noted as soon as its header is seen.
        const bool complete = size <= fileSize - pos;
        if (type == "ftyp") ftyp = true;
        if (type == "moov" && complete) moov = true;
        if (type == "mdat") mdat = true;
        if (!complete) break;
        pos += size;
    }
    if (!ftyp) return "not a video file";
    if (!moov) return "not playable on a PSP: the index box is missing";
    if (!mdat) return "not playable on a PSP: the media data box is missing";
    return {};
}

// Runs the checks in turn and stops at the first that fails, leaving its reason in the report; bOk
// is set once, after all have passed. An expected width, frame rate, channel count or length of 0
// switches that comparison off or loosens it. The length is filled in as soon as the streams are
// known, so a report that fails later still carries it.
PspOutputReport CheckPspVideoFile(const std::string& path, const PspOutputExpectation& expected) {
    PspOutputReport report;
    if (std::string state = FileState(path); !state.empty()) {
        report.strReason = state;
        return report;
    }
    // The libraries find streams in files a PSP cannot play (an index box
    // under another name, one cut short): the boxes are read here first.
    if (std::string boxes = CheckTopLevelBoxes(path); !boxes.empty()) {
        report.strReason = boxes;
        return report;
    }
    AVFormatContext* raw = nullptr;
    // Naming the demuxer keeps libavformat from guessing the format from the contents.
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    const int opened = avformat_open_input(&raw, path.c_str(), mp4, nullptr);  // frees raw on failure
    if (opened < 0) {
        char reason[AV_ERROR_MAX_STRING_SIZE] = "";
        av_strerror(opened, reason, sizeof reason);
        // A file cut short has no index at its end.
        report.strReason = opened == AVERROR_INVALIDDATA ? "the file is incomplete (it has no index)"
                                                         : std::string("the file cannot be read: ") + reason;
        return report;
    }
    // From here on the context is closed on every return.
    av::InputFormatPtr ic(raw);
    // The index gives the streams and their lengths; the picture size needs
    // the first picture's header (a few packets are read, nothing more).
    ic->probesize = 1 << 20;
    ic->max_analyze_duration = AV_TIME_BASE;
    if (avformat_find_stream_info(ic.get(), nullptr) < 0) {
        report.strReason = "the file's streams cannot be read";
        return report;
    }
    report.dLength = FileLength(ic.get());

    // The MP4 demuxer puts the main brand from the ftyp box into the metadata under this key.
    const AVDictionaryEntry* brand = av_dict_get(ic->metadata, "major_brand", nullptr, 0);
    if (!brand || std::string(brand->value) != "MSNV") {
        report.strReason = Format("the file is not a PSP video (brand %s, not MSNV)", brand ? brand->value : "none");
        return report;
    }

    const AVStream* video = nullptr;
    const AVStream* audio = nullptr;
    int videos = 0, audios = 0;
    // The pointers keep the last stream of their kind, which is the sole one once the counts below
    // have proved to be 1. Streams of other kinds are ignored.
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++videos;
            video = st;
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++audios;
            audio = st;
        }
    }
    if (videos != 1) {
        report.strReason = videos == 0 ? "the file has no video" : Format("the file has %d video streams", videos);
        return report;
    }
    if (audios != 1) {
        report.strReason = audios == 0 ? "the file has no sound" : Format("the file has %d sound streams", audios);
        return report;
    }
    const AVCodecParameters* v = video->codecpar;
    const AVCodecParameters* a = audio->codecpar;
    // Format 1 asks for H.264; every other value asks for MPEG-4.
    const bool avc = expected.nVideoFormat == 1;
    if (!avc && v->codec_id != AV_CODEC_ID_MPEG4) {
        report.strReason = Format("the video is %s, not MPEG-4", avcodec_get_name(v->codec_id));
        return report;
    }
    if (avc && v->codec_id != AV_CODEC_ID_H264) {
        report.strReason = Format("the video is %s, not H.264", avcodec_get_name(v->codec_id));
        return report;
    }
    // The width alone switches this check on, so an expected width needs its height with it.
    if (expected.nWidth > 0 && (v->width != expected.nWidth || v->height != expected.nHeight)) {
        report.strReason = Format("the picture is %d x %d, not %d x %d", v->width, v->height, expected.nWidth,
                                  expected.nHeight);
        return report;
    }
    const double rate = StreamFramerate(video);
    // One percent of play: for 29.97 the limit is about 0.3, so 30 passes and 25 does not.
    if (expected.dFramerate > 0 && std::fabs(rate - expected.dFramerate) > expected.dFramerate * 0.01) {
        report.strReason = Format("the frame rate is %.3f, not %.3f", rate, expected.dFramerate);
        return report;
    }
    if (a->codec_id != AV_CODEC_ID_AAC) {
        report.strReason = Format("the sound is %s, not AAC", avcodec_get_name(a->codec_id));
        return report;
    }
    if (a->sample_rate != 24000) {
        report.strReason = Format("the sound is at %d Hz, not 24000 Hz", a->sample_rate);
        return report;
    }
    // With no expected count, mono and stereo both pass.
    if (expected.nChannels > 0 ? a->ch_layout.nb_channels != expected.nChannels
                               : a->ch_layout.nb_channels < 1 || a->ch_layout.nb_channels > 2) {
        report.strReason = expected.nChannels > 0 ? Format("the sound has %d channels, not %d",
                                                           a->ch_layout.nb_channels, expected.nChannels)
                                                  : Format("the sound has %d channels", a->ch_layout.nb_channels);
        return report;
    }
    // One second of play either way: for 60 s, 59.0 and 61.0 pass while 58.9 and 61.1 do not.
    if (expected.dLength > 0) {
        if (report.dLength < expected.dLength - 1.0) {
            report.strReason = "the file ends at " + TimeText(report.dLength) + " of " + TimeText(expected.dLength);
            return report;
        }
        if (report.dLength > expected.dLength + 1.0) {
            report.strReason =
                "the file is " + TimeText(report.dLength) + " long instead of " + TimeText(expected.dLength);
            return report;
        }
    }
    if (avc) {
        // Last: it reads packets.
        const AvcStreamFacts facts = ReadAvcFacts(ic.get(), video->index);
        if (std::string problem = AvcProblem(facts, v); !problem.empty()) {
            report.strReason = problem;
            return report;
        }
    }
    report.bOk = true;
    return report;
}

// Gives the facts without judging them, for a file in whatever container libavformat recognises. A
// file that cannot be opened, or whose best video stream is not H.264, gives default facts, so a
// caller should look at bRead first.
AvcStreamFacts ReadAvcStreamFacts(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return {};
    av::InputFormatPtr ic(raw);
    if (avformat_find_stream_info(ic.get(), nullptr) < 0) return {};
    const int video = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0 || ic->streams[video]->codecpar->codec_id != AV_CODEC_ID_H264) return {};
    return ReadAvcFacts(ic.get(), video);
}

std::string CheckPspThumbnail(const std::string& path) {
    if (std::string state = FileState(path); !state.empty()) {
        // Compares with FileState's wording, so the two texts must be changed together.
        return state == "the file is missing" ? "the thumbnail is missing" : "the thumbnail: " + state;
    }
    // The picture size stands in the JPEG's frame header; the segments
    // before it are stepped over by their lengths.
    std::ifstream in(path, std::ios::binary);
    // The frame header must lie within the first 64 KiB; behind that the picture counts as no
    // JPEG.
    std::vector<unsigned char> head(65536);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    const std::string notJpeg = "the thumbnail is not a JPEG picture";
    if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) return notJpeg;
    size_t pos = 2;
    while (pos + 4 <= head.size()) {
        if (head[pos] != 0xFF) return notJpeg;
        const unsigned char marker = head[pos + 1];
        // Any number of FF bytes may stand before a marker, so one is skipped and the next is
        // looked at again.
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        const int length = Be16(&head[pos + 2]);
        if (length < 2) return notJpeg;
        // C0 to CF are frame headers except for three: C4 holds Huffman tables, C8 is reserved and
        // CC sets up arithmetic coding.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The marker takes 2 bytes, the length 2 and the sample precision 1, so the height
            // stands at offset 5 and the width at 7, ending at 9.
            if (pos + 9 > head.size()) return notJpeg;
            const int height = Be16(&head[pos + 5]);
            const int width = Be16(&head[pos + 7]);
            if (width != 160 || height != 120)
                return Format("the thumbnail is %d x %d, not 160 x 120", width, height);
            return {};
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // end, or picture data before any frame header
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // is followed by one at 20.
        pos += 2 + static_cast<size_t>(length);
    }
    return notJpeg;
}
