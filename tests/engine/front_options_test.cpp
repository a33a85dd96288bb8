// Option table, argument walk, value checks and conversions, per-run reset,
// and the engine's log routine. No media files are needed here.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/engine_log.h"
#include "engine/option_table.h"
#include "front_util.h"

using front_test::Args;
using front_test::Parsed;

namespace {

// Row order is part of the interface.
const char* const kNames =
    "L h version formats f img i y map map_meta_data t fs ss itsoffset title timestamp author copyright comment "
    "debug vismv benchmark dump hex bitexact re loop v target threads vsync async copyts shortest b vframes "
    "aframes dframes r s aspect fixaspect pix_fmt croptop cropbottom cropleft cropright padtop padbottom padleft "
    "padright padcolor g intra vn qscale qmin qmax lmin lmax mblmin mblmax qdiff qblur qsquish qcomp rc_init_cplx "
    "b_qfactor i_qfactor b_qoffset i_qoffset ibias pbias rc_eq rc_override bt maxrate minrate bufsize vcodec me "
    "dct_algo idct_algo me_threshold mb_threshold er ec bf hq mbd mbcmp ildctcmp subcmp cmp precmp preme lelim "
    "celim lumi_mask dark_mask scplx_mask tcplx_mask p_mask 4mv obmc lf part bug ps error strict sameq pass "
    "passlogfile deinterlace ildct ilme psnr vstats vhook aic aiv umv ssm alt qprd cbp trell mv0 naq cgop sgop "
    "noout scan_offset qpel intra_matrix inter_matrix top nr qns sc_threshold me_range dc coder context pred "
    "vprofile vlevel nssew subq lowres vtag skip_threshold skip_factor skip_exp skip_cmp ab ar ac an acodec atag "
    "vol vd vc tvstd ad grab gd muxrate packetsize muxdelay muxpreload muxab muxvb preset x264params substream "
    "subfile subcharenc tonemap deint pspdate";

// The key is the whole flags word, compared for equality, so a row with one extra bit belongs in
// another group: 0x11 and 0x15 are separate entries. A new option has to be added both here and in
// kNames.
const std::map<uint32_t, const char*> kFlagGroups = {
    {0x0, "L h version formats"},
    {0x1, "f img i t ss itsoffset timestamp v target pspdate"},
    {0x2, "y hq"},
    {0x4, "bitexact"},
    {0x5, "map map_meta_data debug vismv threads ps error muxab muxvb"},
    {0x6, "benchmark dump hex re loop copyts shortest"},
    {0x9, "title author copyright comment"},
    {0x11, "b r s aspect croptop cropbottom cropleft cropright padtop padbottom padleft padright padcolor bt "
           "maxrate minrate bufsize vcodec pass substream"},
    {0x12, "fixaspect vn sameq"},
    {0x15, "pix_fmt g qscale qmin qmax lmin lmax mblmin mblmax qdiff qblur qsquish qcomp rc_init_cplx b_qfactor "
           "i_qfactor b_qoffset i_qoffset ibias pbias rc_eq rc_override me dct_algo idct_algo me_threshold "
           "mb_threshold er ec bf mbd mbcmp ildctcmp subcmp cmp precmp preme lelim celim lumi_mask dark_mask "
           "scplx_mask tcplx_mask p_mask bug strict vhook intra_matrix inter_matrix top nr qns sc_threshold "
           "me_range vtag"},
    {0x16, "intra 4mv obmc lf part deinterlace ildct ilme psnr vstats aic aiv umv ssm alt qprd cbp trell mv0 naq "
           "cgop sgop noout scan_offset qpel"},
    {0x19, "passlogfile subfile subcharenc"},
    {0x1d, "preset x264params deint"},
    {0x21, "ab ar ac acodec"},
    {0x22, "an"},
    {0x25, "atag"},
    {0x45, "grab"},
    {0x55, "vd vc tvstd gd"},
    {0x65, "ad"},
    {0x81, "fs dframes"},
    {0x85, "vsync async muxrate packetsize"},
    {0x91, "vframes"},
    {0x95, "dc coder context pred vprofile vlevel nssew subq lowres skip_threshold skip_factor skip_exp skip_cmp "
           "tonemap"},
    {0xa1, "aframes vol"},
    {0x105, "muxdelay muxpreload"},
};

// Splits on runs of whitespace. Adjacent literals in the tables above are joined by the compiler,
// so each continued literal must end in a space; without it "comment" and "debug" would fuse into
// one word and the counts below would be off by one.
std::vector<std::string> split(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

// Checks the table twice: by position against kNames, then by lookup against kFlagGroups. A moved
// row fails the first pass, a changed flags word the second.
TEST(FrontTable, RowsInOrderWithTheirFlags) {
    const auto names = split(kNames);
    const auto table = engine::option_table();
    ASSERT_EQ(table.size(), 183u);
    // Both sizes are asserted, not just expected, because the loop below indexes names with the
    // table's range.
    ASSERT_EQ(names.size(), 183u);
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(names[i], table[i].name) << "row " << i;

    // Counts the looked-up names, so that a row left out of kFlagGroups is noticed even though
    // every listed name matches.
    size_t counted = 0;
    for (const auto& [flags, group] : kFlagGroups) {
        for (const std::string& n : split(group)) {
            const engine::EngineOption* o = engine::find_option(n);
            // Stops the test here, since the next line dereferences the result.
            ASSERT_NE(o, nullptr) << n;
            EXPECT_EQ(o->flags, flags) << n;
            ++counted;
        }
    }
    EXPECT_EQ(counted, 183u);

    // These rows carry an empty help text rather than a null pointer; EXPECT_STREQ would tell the
    // two apart.
    for (const char* empty_help : {"qprd", "cbp", "subq", "lowres"})
        EXPECT_STREQ(engine::find_option(empty_help)->help, "") << empty_help;
    // Lookup takes the bare name. The leading dash has to be stripped before the call.
    EXPECT_EQ(engine::find_option("-s"), nullptr);
    EXPECT_EQ(engine::find_option("S"), nullptr);  // case-sensitive
}

// An unknown option ends the walk without a fatal status, so the result is still 0 and only the
// last error text tells what happened. That text keeps the dash as typed.
TEST(FrontWalk, UnknownOptionBeforeOutputDeclaresNothing) {
    Args args{"-bogus", "out.psp"};
    EXPECT_EQ(engine_main(args.argc(), args.argv()), 0);
    EXPECT_EQ(engine_last_error(), "tavelo-engine: unrecognized option '-bogus'");
}

// "-t" is the last word and has nothing to consume. The walk stops without a status, the earlier
// "-vol 50" stays applied and the recording time keeps its 0.
TEST(FrontWalk, MissingArgumentStopsTheWalk) {
    Parsed p(Args{"-vol", "50", "-t"});
    EXPECT_FALSE(p.status());
    EXPECT_EQ(engine_last_error(), "tavelo-engine: missing argument for option '-t'");
    EXPECT_EQ(p.s().audio_volume, 50);
    EXPECT_EQ(p.s().recording_time, 0);
}

TEST(FrontWalk, WordsAfterABadWordAreIgnored) {
    Parsed p(Args{"-b", "300", "-nope", "-b", "900"});
    EXPECT_FALSE(p.status());
    // 300 becomes 300000 because the option counts in thousands. A value of 900000 would mean that
    // the walk went on past "-nope".
    EXPECT_EQ(p.s().video_bit_rate, 300000);
}

TEST(FrontWalk, NoInputMeansResultZero) {
    // The output is never opened for writing without a file: "-f null".
    Args args{"-f", "null", "-"};
    // A missing input is recorded as an error text but does not change the result, unlike the
    // fatal cases below, which give status 1.
    EXPECT_EQ(engine_main(args.argc(), args.argv()), 0);
    EXPECT_EQ(engine_last_error(), "Must supply at least one input file");
}

// Fatal checks: the walk ends with status 1 and the first error text.
struct FatalCase {
    // The words without a program name; Args puts that in front.
    std::vector<std::string> words;
    // Compared for equality with the last error text, so it has neither the "A>" prefix nor the
    // final newline seen on stderr.
    const char* error;
};

TEST(FrontChecks, FatalValuesEndTheRunWithTheirMessage) {
    // Numeric rows sit on or just past a limit: qscale 0 and 256 around 0.01 to 255, bf 0 and 9
    // around 1 to 8. A crop of 240 on a height of 240 fails because nothing would be left. Rows
    // that start with "-s" do so because the crop is checked against the size already set. The
    // matrix "1,2,3" breaks at coeff 2, counted from 0, as no comma follows its last number.
    // "pal-laserdisc" is reported without its norm prefix.
    const std::vector<FatalCase> cases = {
        {{"-s", "321x240"}, "Frame size must be a multiple of 2"},
        {{"-s", "320x241"}, "Frame size must be a multiple of 2"},
        {{"-s", "320"}, "Incorrect frame size"},
        {{"-s", "abc"}, "Incorrect frame size"},
        {{"-s", "0x240"}, "Incorrect frame size"},
        {{"-aspect", "0"}, "Incorrect aspect ratio specification."},
        {{"-aspect", "4:0"}, "Incorrect aspect ratio specification."},
        {{"-aspect", "4/3:"}, "Incorrect aspect ratio specification."},
        {{"-aspect", "x"}, "Incorrect aspect ratio specification."},
        {{"-qscale", "0"}, "qscale must be >= 0.01 and <= 255"},
        {{"-qscale", "256"}, "qscale must be >= 0.01 and <= 255"},
        {{"-qsquish", "99.5"}, "qsquish must be >= 0.0 and <= 99.0"},
        {{"-lelim", "100"}, "lelim must be >= -99 and <= 99"},
        {{"-celim", "-100"}, "celim must be >= -99 and <= 99"},
        {{"-qmin", "0"}, "qmin must be >= 1 and <= 31"},
        {{"-qmax", "32"}, "qmax must be >= 1 and <= 31"},
        {{"-mblmin", "0"}, "mblmin must be >= 1 and <= 277"},
        {{"-mblmax", "278"}, "mblmax must be >= 1 and <= 277"},
        {{"-qdiff", "0"}, "qdiff must be >= 1 and <= 31"},
        {{"-bf", "0"}, "Number of B frames must be higher than 0"},
        {{"-bf", "9"}, "Cannot have more than 8 B frames, increase FF_MAX_B_FRAMES."},
        {{"-pass", "3"}, "pass number can be only 1 or 2"},
        {{"-me", "hex"}, "Unknown motion estimation method 'hex'"},
        {{"-vcodec", "nosuchcodec"}, "Unknown video codec 'nosuchcodec'"},
        {{"-vcodec", "aac"}, "Unknown video codec 'aac'"},
        {{"-acodec", "mpeg4"}, "Unknown audio codec 'mpeg4'"},
        {{"-intra_matrix", "1,2,3"}, "Syntax error in matrix \"1,2,3\" at coeff 2"},
        {{"-croptop", "-2"}, "Incorrect top crop size"},
        {{"-s", "320x240", "-croptop", "3"}, "Top crop size must be a multiple of 2"},
        {{"-s", "320x240", "-croptop", "240"},
         "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale second."},
        {{"-s", "320x240", "-cropleft", "320"},
         "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale second."},
        {{"-cropright", "1"}, "Right crop size must be a multiple of 2"},
        {{"-padbottom", "-2"}, "Incorrect bottom pad size"},
        {{"-padleft", "3"}, "Left pad size must be a multiple of 2"},
        {{"-padright", "5"}, "Right pad size must be a multiple of 2"},
        {{"-r", "10", "-target", "vcd"}, "Could not determine norm (PAL/NTSC/NTSC-Film) for target."},
        {{"-target", "pal-laserdisc"}, "Unknown target: laserdisc"},
        {{"-t", "soon"}, "Invalid duration: soon"},
        {{"-rc_override", "1,2", "-f", "null", "-"}, "error parsing rc_override"},
        {{"-f", "null", "-f", "null", "-an", "-vn", "-"}, "No audio or video streams available"},
        {{"nosuchformat.nosuchext"}, "Unable for find a suitable output format for 'nosuchformat.nosuchext'"},
    };
    for (const FatalCase& c : cases) {
        // Names the failing row in the output, as several rows share one message.
        std::string joined;
        for (const auto& w : c.words) joined += w + " ";
        // Built anew for each row: its destructor releases the run, so no setting of one row
        // reaches the next. Capturing keeps the expected messages off the terminal.
        Parsed p{Args(c.words), true};
        // An empty optional also fails here, so a check that merely logs and goes on is told apart
        // from a fatal one.
        EXPECT_EQ(p.status(), std::optional<int>(1)) << joined;
        EXPECT_EQ(engine_last_error(), c.error) << joined;
    }
}

// The counterpart of the fatal table: these bad values are logged, no status is set, and the
// trailing "-vol" shows that later words are still applied.
TEST(FrontChecks, NonFatalMessagesLetTheWalkGoOn) {
    {
        // -3 is both negative and odd, so it draws two messages. A bad bottom pad is fatal in the
        // table above, while the top pad is not.
        Parsed p(Args{"-r", "fast", "-padtop", "-3", "-vol", "7"}, true);
        EXPECT_FALSE(p.status());
        EXPECT_NE(p.err().find("A>Incorrect frame rate\n"), std::string::npos);
        EXPECT_NE(p.err().find("A>Incorrect top pad size\n"), std::string::npos);
        EXPECT_NE(p.err().find("A>Top pad size must be a multiple of 2\n"), std::string::npos);
        EXPECT_EQ(p.s().frame_padtop, -3);  // accepted after its messages
        // The rejected word leaves the rate at 25/1. av_cmp_q returns 0 for equal values, whatever
        // terms the fraction is stored in.
        EXPECT_EQ(av_cmp_q(p.s().frame_rate, AVRational{25, 1}), 0);
        EXPECT_EQ(p.s().audio_volume, 7);
    }
    {
        // An unknown name given to "-f" is only logged, whereas an output file whose format cannot
        // be found from its name is fatal.
        Parsed p(Args{"-f", "nosuchformat", "-img", "nosuchimage", "-vol", "8"}, true);
        EXPECT_FALSE(p.status());
        EXPECT_NE(p.err().find("A>Unknown input or output format: nosuchformat\n"), std::string::npos);
        EXPECT_NE(p.err().find("A>Unknown image format: 'nosuchimage'\n"), std::string::npos);
        EXPECT_EQ(p.s().audio_volume, 8);
    }
}

TEST(FrontValues, WordsAreConvertedIntoSettings) {
    // Builds 66 numbers separated by commas, two more than a matrix holds, to show that the
    // surplus is ignored: only 1 to 64 arrive below.
    std::string matrix;
    for (int i = 1; i <= 66; ++i) matrix += std::to_string(i) + (i < 66 ? "," : "");
    // One walk carries all the conversions, so each option here has to leave the others' settings
    // alone. "-v" and "-itsoffset" take the next word as their value even when it starts with a
    // dash.
    Parsed p(Args{"-b", "600", "-ab", "64", "-bt", "10", "-maxrate", "900", "-minrate", "1", "-bufsize", "10",
                  "-muxvb", "768", "-muxab", "0", "-lmin", "2.5", "-lmax", "3", "-mblmin", "1.5", "-qscale", "2.5",
                  "-vtag", "DIVX", "-atag", "0x55", "-map", "0:1", "-map", "1.0x2", "-map_meta_data", "0:0",
                  "-ss", "12.50", "-t", "1:00:59.5", "-itsoffset", "-0.5", "-r", "29.970000", "-aspect", "16:9",
                  "-intra_matrix", matrix, "-me", "x1", "-hq", "-vol", "200", "-muxdelay", "0.3", "-vframes", "1",
                  "-title", "Holiday", "-v", "-1", "-timestamp", "1970-01-02 00:00:00Z"});
    // A fatal value would end the walk early and make every comparison below misleading, so the
    // test stops here.
    ASSERT_FALSE(p.status());
    const engine::EngineSettings& s = p.s();
    EXPECT_EQ(s.video_bit_rate, 600000);
    EXPECT_EQ(s.audio_bit_rate, 64000);
    EXPECT_EQ(s.video_bit_rate_tolerance, 10000);
    EXPECT_EQ(s.video_rc_max_rate, 900000);
    EXPECT_EQ(s.video_rc_min_rate, 1000);
    // The buffer size is given in units of 1024 bytes and stored in bits: 10 * 1024 * 8 = 81920.
    // The rates above use a factor of 1000 instead.
    EXPECT_EQ(s.video_rc_buffer_size, 81920);
    EXPECT_EQ(s.mux_video_bit_rate, 768000);
    EXPECT_EQ(s.mux_audio_bit_rate, 0);
    // Quantiser limits are scaled by 118 to the lambda range: 2.5 * 118 = 295, 3 * 118 = 354 and
    // 1.5 * 118 = 177.
    EXPECT_EQ(s.video_lmin, 295);
    EXPECT_EQ(s.video_lmax, 354);
    EXPECT_EQ(s.video_mb_lmin, 177);
    EXPECT_FLOAT_EQ(s.video_qscale, 2.5f);
    // Four letters are packed with the first one in the lowest byte.
    EXPECT_EQ(s.video_codec_tag, 'D' | ('I' << 8) | ('V' << 16) | ('X' << 24));
    // A numeric word is taken as the tag's value, not packed as the four characters '0', 'x', '5',
    // '5'.
    EXPECT_EQ(s.audio_codec_tag, 0x55);
    ASSERT_EQ(s.stream_maps.size(), 2u);
    EXPECT_EQ(s.stream_maps[0].file_index, 0);
    EXPECT_EQ(s.stream_maps[0].stream_index, 1);
    // From "1.0x2": the separator need not be a colon, and the number after it may be hexadecimal,
    // giving file 1 and stream 2.
    EXPECT_EQ(s.stream_maps[1].file_index, 1);
    EXPECT_EQ(s.stream_maps[1].stream_index, 2);
    ASSERT_EQ(s.meta_data_maps.size(), 1u);
    EXPECT_EQ(s.start_time, 12500000);  // no input opened: stays set
    // Times are kept in microseconds: 1:00:59.5 is 3600 + 59.5 = 3659.5 seconds.
    EXPECT_EQ(s.recording_time, 3659500000LL);
    EXPECT_EQ(s.input_ts_offset, -500000);
    // The decimal text is reduced to its lowest terms, so the trailing zeros of 29.970000 vanish
    // and 2997/100 remains.
    EXPECT_EQ(s.frame_rate.num, 2997);
    EXPECT_EQ(s.frame_rate.den, 100);
    EXPECT_FLOAT_EQ(s.frame_aspect_ratio, 16.0f / 9.0f);
    ASSERT_EQ(s.intra_matrix.size(), 64u);
    EXPECT_EQ(s.intra_matrix[0], 1);
    EXPECT_EQ(s.intra_matrix[63], 64);
    EXPECT_EQ(s.me_method, 6);
    EXPECT_EQ(s.mb_decision, 1);
    EXPECT_EQ(s.audio_volume, 200);
    EXPECT_FLOAT_EQ(s.mux_max_delay, 0.3f);
    // Index 0 holds the limit set by "-vframes".
    EXPECT_EQ(s.max_frames[0], 1);
    EXPECT_EQ(s.str_title, "Holiday");
    EXPECT_EQ(s.verbose, -1);
    // A single "-v" sets both fields, so they have to be checked together.
    EXPECT_EQ(s.log_level, -1);
    // One day after the epoch in seconds, not microseconds. The trailing Z fixes the time to UTC,
    // which keeps the result independent of the machine's time zone.
    EXPECT_EQ(s.rec_timestamp, 86400);
}

TEST(FrontValues, FrameSizeWordsAndPadColour) {
    struct SizeCase {
        const char* word;
        int w, h;
    };
    // Width and height may be split by "x", "X" or ":", and a size name stands for a fixed pair.
    for (const SizeCase c : {SizeCase{"320x240", 320, 240}, SizeCase{"320X240", 320, 240}, SizeCase{"480:272", 480, 272},
                             SizeCase{"ntsc", 720, 480}, SizeCase{"qcif", 176, 144}}) {
        Parsed p(Args{"-s", c.word});
        ASSERT_FALSE(p.status()) << c.word;
        EXPECT_EQ(p.s().frame_width, c.w) << c.word;
        EXPECT_EQ(p.s().frame_height, c.h) << c.word;
    }
    struct ColourCase {
        const char* word;
        int y, u, v;
    };
    // The hex words are RGB and come out as full-range YUV: white gives luma 255, not 235. For
    // red, 0.299 * 255 = 76.2 gives 76, and the V value is held at 255.
    for (const ColourCase c : {ColourCase{"000000", 0, 128, 128}, ColourCase{"FFFFFF", 255, 128, 128},
                               ColourCase{"ff0000", 76, 85, 255}, ColourCase{"0000ff", 29, 255, 107}}) {
        Parsed p(Args{"-padcolor", c.word});
        EXPECT_EQ(p.s().padcolor[0], c.y) << c.word;
        EXPECT_EQ(p.s().padcolor[1], c.u) << c.word;
        EXPECT_EQ(p.s().padcolor[2], c.v) << c.word;
    }
    Parsed none(Args{});
    // Without the option the luma is 16, which differs from the 0 that "-padcolor 000000" gives.
    EXPECT_EQ(none.s().padcolor[0], 16);
}

TEST(FrontValues, FixAspectWithoutAPictureHasNoEffect) {
    // No size was set before "-fixaspect" and no input is open, so there is no shape to preserve
    // and the new size is taken as it is.
    Parsed p(Args{"-fixaspect", "-s", "320x240"});
    EXPECT_EQ(p.s().frame_width, 320);
    EXPECT_EQ(p.s().frame_height, 240);
    EXPECT_EQ(p.s().frame_padtop + p.s().frame_padbottom + p.s().frame_padleft + p.s().frame_padright, 0);
}

TEST(FrontValues, FixAspectGeometryAgainstAnEarlierSize) {
    struct Case {
        const char* from;
        const char* to;
        int w, h, top, bottom, left, right;
        const char* message;
    };
    // The picture keeps its shape inside the new size and the rest is padded, all in even numbers.
    // 720x480 into 320x240: 480 * 320 / 720 = 213.3 becomes 212, and the 28 rows left split into
    // 14 and 14. 320x240 into 480x272 is bound by height: 272 * 320 / 240 = 362.7 becomes 362, and
    // the 118 columns left split into 58 and 60, since 59 is odd. Equal shapes need no padding.
    const Case cases[] = {
        {"720x480", "320x240", 320, 212, 14, 14, 0, 0,
         "Frame width = 320 , Frame height = 212 ,pad top = 14 ,pad bottom = 14\n"},
        {"640x360", "320x240", 320, 180, 30, 30, 0, 0,
         "Frame width = 320 , Frame height = 180 ,pad top = 30 ,pad bottom = 30\n"},
        {"320x240", "480x272", 362, 272, 0, 0, 58, 60, "Frame width = 362 , height = 272\n"},
        {"320x240", "640x480", 640, 480, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // The order matters: the first "-s" supplies the shape, and "-fixaspect" has to come
        // before the second "-s" to act on it.
        Parsed p(Args{"-s", c.from, "-fixaspect", "-s", c.to}, true);
        const engine::EngineSettings& s = p.s();
        EXPECT_EQ(s.frame_width, c.w) << c.from << " " << c.to;
        EXPECT_EQ(s.frame_height, c.h);
        EXPECT_EQ(s.frame_padtop, c.top);
        EXPECT_EQ(s.frame_padbottom, c.bottom);
        EXPECT_EQ(s.frame_padleft, c.left);
        EXPECT_EQ(s.frame_padright, c.right);
        // An empty message means that no text is checked for that row, not that stderr must be
        // silent.
        if (*c.message) {
            EXPECT_NE(p.err().find(c.message), std::string::npos) << p.err();
        }
    }
}

TEST(FrontReset, EveryRunStartsFromTheInitialSettings) {
    {
        // Touches settings of many kinds: flags, limits, pointers, lists and strings. The 63
        // commas delimit 64 empty coefficients, a full matrix. The enclosing block ends this run
        // before the next one starts.
        Parsed p(Args{"-an", "-vframes", "1", "-f", "singlejpeg", "-s", "160x120", "-map", "0:0", "-v", "5",
                      "-rc_eq", "x", "-intra_matrix", std::string(63, ',')});
        // Shows that the first run really changed the settings; otherwise the checks after the
        // second run would pass without proving a reset.
        EXPECT_EQ(p.s().audio_disable, 1);
        EXPECT_NE(p.s().file_oformat, nullptr);
    }
    Parsed p(Args{});
    const engine::EngineSettings initial{};
    const engine::EngineSettings& s = p.s();
    EXPECT_EQ(s.audio_disable, 0);
    // The largest 32-bit int stands for no frame limit. The first run had lowered it to 1.
    EXPECT_EQ(s.max_frames[0], 2147483647);
    EXPECT_EQ(s.file_oformat, nullptr);
    EXPECT_EQ(s.single_jpeg, 0);
    EXPECT_EQ(s.frame_width, 0);
    EXPECT_TRUE(s.stream_maps.empty());
    EXPECT_TRUE(s.intra_matrix.empty());
    EXPECT_EQ(s.video_rc_eq, "tex^qComp");
    // Back at 2 after the first run's "-v 5", which also sets this field.
    EXPECT_EQ(s.log_level, 2);
    EXPECT_EQ(s.verbose, initial.verbose);
    EXPECT_TRUE(p.r().inputs.empty());
    EXPECT_TRUE(p.r().outputs.empty());
    EXPECT_EQ(engine_last_error(), "");
}

TEST(FrontLog, LibraryMessagesFollowTheEngineLevelAndPrefixRules) {
    // Fatal and error share level 0, so even "-v 0" lets both through. A message is shown when its
    // level is not above the run's.
    EXPECT_EQ(engine::engine_level_of(AV_LOG_FATAL), 0);
    EXPECT_EQ(engine::engine_level_of(AV_LOG_ERROR), 0);
    EXPECT_EQ(engine::engine_level_of(AV_LOG_WARNING), 1);
    EXPECT_EQ(engine::engine_level_of(AV_LOG_INFO), 2);
    EXPECT_EQ(engine::engine_level_of(AV_LOG_DEBUG), 4);

    // A real context is needed, because the prefix is built from the name that its AVClass
    // reports.
    AVFormatContext* ctx = avformat_alloc_context();
    ASSERT_NE(ctx, nullptr);
    {
        // Parsed without options, so the level is 2: warnings at 1 pass and debug messages at 4
        // are dropped. The stderr capture starts only after parsing, so it holds nothing but the
        // messages below.
        Parsed p(Args{});
        testing::internal::CaptureStderr();
        // Has no newline, so the next call continues the same line and must not get a second
        // prefix.
        av_log(ctx, AV_LOG_ERROR, "first part ");
        av_log(ctx, AV_LOG_ERROR, "second part\n");
        av_log(nullptr, AV_LOG_WARNING, "a warning\n");
        av_log(nullptr, AV_LOG_DEBUG, "not shown\n");
        const std::string err = testing::internal::GetCapturedStderr();
        char expected[128];
        // "A>" opens the error line but not the warning, and the bracketed part appears only for a
        // message with a context. The pointer is printed through %p here too, as its form depends
        // on the platform. An AVFormatContext starts with its AVClass pointer, which is what the
        // cast reads.
        snprintf(expected, sizeof expected, "A>[%s @ %p]first part second part\na warning\n",
                 (*reinterpret_cast<AVClass**>(ctx))->item_name(ctx), static_cast<void*>(ctx));
        EXPECT_EQ(err, expected);
        EXPECT_NE(engine_last_error().find("first part"), std::string::npos);
    }
    {
        // At level 0 the warning, level 1, is dropped and the error, level 0, still appears with
        // its prefix.
        Parsed p(Args{"-v", "0"});
        testing::internal::CaptureStderr();
        av_log(nullptr, AV_LOG_WARNING, "dropped at -v 0\n");
        av_log(nullptr, AV_LOG_ERROR, "kept\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "A>kept\n");
    }
    avformat_free_context(ctx);
}

TEST(FrontInfo, HelpListsEveryRowOnceInItsGroup) {
    // The words after "-h" are there to show that help ends the walk with status 1.
    Args args{"-h", "-vol", "5"};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Called directly instead of through Parsed because stdout has to be captured as well. The run
    // must therefore be released by hand below.
    const std::optional<int> status = engine::engine_parse_only(args.argc(), args.argv());
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    engine::engine_release_run();
    EXPECT_EQ(status, std::optional<int>(1));
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // output begins with the text.
    EXPECT_EQ(out.rfind("usage: ffmpeg [[infile options] -i infile]... {[outfile options] outfile}...\n"
                        "Hyper fast Audio and Video encoder\n\nMain options:\n",
                        0),
              0u);
    // Each search starts at the previous title, which makes the loop check the order of the groups
    // as well as their presence.
    size_t at = 0;
    for (const char* title : {"\nVideo options:\n", "\nAdvanced Video options:\n", "\nAudio options:\n",
                              "\nAdvanced Audio options:\n", "\nAudio/Video grab options:\n", "\nAdvanced options:\n"}) {
        const size_t found = out.find(title, at);
        EXPECT_NE(found, std::string::npos) << title;
        at = found;
    }
    size_t rows = 0;
    // Counts the lines that begin with a dash. A row printed in two groups, or in none, would move
    // the total away from 183.
    for (size_t p = out.find("\n-"); p != std::string::npos; p = out.find("\n-", p + 1)) ++rows;
    EXPECT_EQ(rows, 183u);
    char row[128];
    // The option and its argument label share one left-aligned field of 17 characters, with the
    // dash outside it; "s WxH" is padded by 12 spaces.
    snprintf(row, sizeof row, "\n-%-17s  %s\n", "s WxH", "picture size WxH or a named size");
    EXPECT_NE(out.find(row), std::string::npos) << row;
    // An option without an argument shows its name alone in the same field.
    snprintf(row, sizeof row, "\n-%-17s  %s\n", "an", "leave audio out");
    EXPECT_NE(out.find(row), std::string::npos) << row;
}
