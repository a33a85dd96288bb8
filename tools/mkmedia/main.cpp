// tavelo-mkmedia: writes one test media file from a preset and/or options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/mkmedia/mkmedia.h"

namespace {

// Turns the command line into a MediaRecipe, has make_media build the file from it and then works
// on the result. The arguments are read in two passes over one recipe: a preset replaces it whole,
// then the other options change single fields. Each value is checked as it is read, and the first
// bad one ends the program with status 2, before anything is written; a failure while producing
// the file gives 1. The later steps run in a fixed order, subtitle file, truncation, damage,
// whatever the order of their options.
const char kUsage[] =
    "usage: tavelo-mkmedia [--preset NAME] [--container C] [--vcodec X] [--size WxH] [--rate N/D]\n"
    "                      [--sar N:D] [--acodec Y] [--ar HZ] [--ac N] [--duration S]\n"
    "                      [--audio-start S] [--jump AT:SEC] [--title T] [--truncate F]\n"
    "                      [--damage F[:BYTES[:SEED]]] [--rotate DEG] [--mirror 0|1]\n"
    "                      [--corner-mark 0|1] [--bars T:B:L:R] [--black-until S]\n"
    "                      [--corner-mark 0|1] [--pix-fmt F] [--color-bars 0|1] [--hdr hlg|pq|none]\n"
    "                      [--interlace-motion 0|1] [--stored-progressive 0|1] [--vopt KEY=VALUE]...\n"
    "                      [--audio-language L] [--extra-audio HZ:L]...\n"
    "                      [--subtitles CODEC:L[:forced]]... [--subtitle-file srt|ass] OUT\n"
    "       tavelo-mkmedia --list-presets\n"
    "  --vcodec \"\" / --acodec \"\" leave that stream out; --truncate keeps fraction F of the\n"
    "  file; --damage overwrites BYTES (default 1024) at fraction F of the file.\n"
    "  --rotate (0, 90, 180, 270 clockwise) and --mirror write a display matrix and store the\n"
    "  picture turned so that a player applying it shows it upright; --corner-mark 1 draws a\n"
    "  grey picture with a white bar from the upright picture's top-left corner.\n"
    "  --bars draws the picture inside black bars of T, B rows and L, R columns (even counts);\n"
    "  --black-until makes every picture before S seconds black.\n"
    "  --extra-audio adds an audio stream with its own tone and language; --subtitles adds a\n"
    "  subtitle stream (ass, subrip, mov_text, or dvdsub pictures) with one cue from 1 to 3 s;\n"
    "  --subtitle-file writes that cue beside OUT (OUT's name with .srt or .ass).\n";

// `fmt` must hold exactly one %s for `arg`. The status is returned rather than used to exit, so
// that main can write `return usage_error(...)`.
int usage_error(const char* fmt, const char* arg) {
    fprintf(stderr, "tavelo-mkmedia: ");
    fprintf(stderr, fmt, arg);
    fprintf(stderr, "\n%s", kUsage);
    return 2;
}

// The whole text must be a number: "1.5x" leaves a rest and "" converts nothing, and both give
// false. *out is written even then, so a caller must look at the result first.
bool parse_double(const char* s, double* out) {
    char* end = nullptr;
    *out = strtod(s, &end);
    return end != s && *end == '\0';
}

// Unlike parse_double, this leaves *out alone on failure. strtol pins a number too large for long
// to the type's limit, which also lies beyond the one billion allowed here, so the cast to int
// cannot overflow.
bool parse_int(const char* s, int* out) {
    char* end = nullptr;
    const long v = strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
    *out = static_cast<int>(v);
    return true;
}

// "A<sep>B" with two positive integers.
bool parse_pair(const char* s, char sep, int* a, int* b) {
    // Splits at the first separator. *a may already be changed when the second half fails, as with
    // "640x".
    const char* mid = strchr(s, sep);
    if (!mid) return false;
    const std::string first(s, mid);
    return parse_int(first.c_str(), a) && parse_int(mid + 1, b) && *a > 0 && *b > 0;
}

}  // namespace

int main(int argc, char** argv) {
    mkmedia::MediaRecipe recipe;
    std::string out;
    std::string subtitle_file;  // "srt" or "ass": a subtitle file beside OUT
    // -1 means the option was not given; 0 cannot serve for that, since it is a valid fraction.
    double truncate = -1, damage = -1;
    int damage_bytes = 1024, damage_seed = 1;

    // The preset is applied first so that the other options change it wherever they stand.
    for (int i = 1; i + 1 < argc; ++i) {
        if (!strcmp(argv[i], "--preset")) {
            auto p = mkmedia::find_preset(argv[i + 1]);
            if (!p) return usage_error("unknown preset '%s' (see --list-presets)", argv[i + 1]);
            // The whole recipe is replaced, so with several presets the last one wins and nothing
            // of the earlier ones stays.
            recipe = *p;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!strcmp(a, "--list-presets")) {
            for (const std::string& n : mkmedia::preset_names())
                printf("%-24s %s\n", n.c_str(), mkmedia::preset_description(n).c_str());
            return 0;
        }
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            printf("%s", kUsage);
            return 0;
        }
        if (strncmp(a, "--", 2) != 0) {
            if (!out.empty()) return usage_error("more than one output path ('%s')", a);
            out = a;
            continue;
        }
        // From here on each option takes exactly one value, and it is taken as it stands, even
        // when it starts with dashes or is empty. The empty case is how --vcodec "" drops the
        // stream.
        if (i + 1 >= argc) return usage_error("option %s needs a value", a);
        const char* v = argv[++i];
        // Branches that accept any text leave this true. A branch may store a bad value before it
        // is set to false; the check after the chain returns before the recipe is used.
        bool ok = true;
        if (!strcmp(a, "--preset")) {
            // already applied
        } else if (!strcmp(a, "--container")) {
            recipe.container = v;
        } else if (!strcmp(a, "--vcodec")) {
            recipe.video_codec = v;
        } else if (!strcmp(a, "--acodec")) {
            recipe.audio_codec = v;
        } else if (!strcmp(a, "--size")) {
            ok = parse_pair(v, 'x', &recipe.width, &recipe.height) || parse_pair(v, 'X', &recipe.width, &recipe.height);
        } else if (!strcmp(a, "--rate")) {
            // A rate without a slash keeps the denominator 1: "25" becomes 25/1, while
            // "30000/1001" fills both numbers.
            int n = 0, d = 1;
            ok = strchr(v, '/') ? parse_pair(v, '/', &n, &d) : (parse_int(v, &n) && n > 0);
            recipe.frame_rate = AVRational{n, d};
        } else if (!strcmp(a, "--sar")) {
            ok = parse_pair(v, ':', &recipe.sample_aspect.num, &recipe.sample_aspect.den);
        } else if (!strcmp(a, "--ar")) {
            ok = parse_int(v, &recipe.sample_rate) && recipe.sample_rate > 0;
        } else if (!strcmp(a, "--ac")) {
            ok = parse_int(v, &recipe.channels) && recipe.channels > 0;
        } else if (!strcmp(a, "--duration")) {
            ok = parse_double(v, &recipe.duration) && recipe.duration > 0;
        } else if (!strcmp(a, "--audio-start")) {
            ok = parse_double(v, &recipe.audio_start) && recipe.audio_start >= 0;
        } else if (!strcmp(a, "--jump")) {
            // Only the moment must not be negative. The step itself may be, so "5:-2" sends the
            // timestamps back by two seconds from second 5 on.
            const char* colon = strchr(v, ':');
            ok = colon && parse_double(std::string(v, colon).c_str(), &recipe.timestamp_jump_at) &&
                 parse_double(colon + 1, &recipe.timestamp_jump) && recipe.timestamp_jump_at >= 0;
        } else if (!strcmp(a, "--rotate")) {
            ok = parse_int(v, &recipe.display_rotation) && recipe.display_rotation >= 0 &&
                 recipe.display_rotation < 360 && recipe.display_rotation % 90 == 0;
            // Set for 0 as well, so --rotate 0 writes a matrix that changes nothing, which differs
            // from writing none.
            recipe.display_matrix = true;
        } else if (!strcmp(a, "--mirror")) {
            int on = 0;
            ok = parse_int(v, &on) && (on == 0 || on == 1);
            recipe.display_mirror = on == 1;
            recipe.display_matrix = true;
        } else if (!strcmp(a, "--corner-mark")) {
            int on = 0;
            ok = parse_int(v, &on) && (on == 0 || on == 1);
            recipe.corner_mark = on == 1;
        } else if (!strcmp(a, "--bars")) {
            int b[4] = {0, 0, 0, 0};
            ok = sscanf(v, "%d:%d:%d:%d", &b[0], &b[1], &b[2], &b[3]) == 4;
            // Even counts let the inner picture start on a whole chroma sample in 4:2:0, where one
            // sample covers two rows and two columns.
            for (int x : b) ok = ok && x >= 0 && x % 2 == 0;
            recipe.bars_top = b[0];
            recipe.bars_bottom = b[1];
            recipe.bars_left = b[2];
            recipe.bars_right = b[3];
        } else if (!strcmp(a, "--black-until")) {
            ok = parse_double(v, &recipe.black_until) && recipe.black_until >= 0;
        } else if (!strcmp(a, "--pix-fmt")) {
            recipe.pix_fmt = v;
        } else if (!strcmp(a, "--color-bars")) {
            int on = 0;
            ok = parse_int(v, &on) && (on == 0 || on == 1);
            recipe.color_bars = on == 1;
        } else if (!strcmp(a, "--hdr")) {
            ok = !strcmp(v, "hlg") || !strcmp(v, "pq") || !strcmp(v, "none");
            recipe.hdr = !strcmp(v, "hlg") ? mkmedia::MediaRecipe::Hdr::hlg
                         : !strcmp(v, "pq") ? mkmedia::MediaRecipe::Hdr::pq
                                            : mkmedia::MediaRecipe::Hdr::none;
        } else if (!strcmp(a, "--interlace-motion")) {
            // This alone does not make the video interlaced: the second field is drawn only when
            // the recipe's `interlaced` is set too, and of the options here only --preset can
            // bring that.
            int on = 0;
            ok = parse_int(v, &on) && (on == 0 || on == 1);
            recipe.field_motion = on == 1;
        } else if (!strcmp(a, "--stored-progressive")) {
            int on = 0;
            ok = parse_int(v, &on) && (on == 0 || on == 1);
            recipe.flagged_progressive = on == 1;
        } else if (!strcmp(a, "--vopt")) {
            const char* eq = strchr(v, '=');
            ok = eq != nullptr;
            // The split is at the first '=', so the value may hold more of them:
            // "x264-params=keyint=25" sets x264-params to "keyint=25". Giving a key again replaces
            // its value.
            if (ok) recipe.video_options[std::string(v, eq)] = eq + 1;
        } else if (!strcmp(a, "--audio-language")) {
            recipe.audio_language = v;
        } else if (!strcmp(a, "--extra-audio")) {
            const std::string s = v;
            const size_t colon = s.find(':');
            double hz = 0;
            // Without a colon substr takes the whole text, so "880" is a tone with no language.
            // Each use adds one more stream after those of the preset.
            ok = parse_double(s.substr(0, colon).c_str(), &hz) && hz > 0;
            recipe.extra_audio.push_back({hz, colon == std::string::npos ? "" : s.substr(colon + 1), false});
        } else if (!strcmp(a, "--subtitles")) {
            const std::string s = v;
            mkmedia::SubtitleTrackRecipe t;
            const size_t c1 = s.find(':');
            // "ass:eng:forced" gives codec ass, language eng and the forced mark. A third part
            // other than "forced" leaves the mark off.
            t.codec = s.substr(0, c1);
            if (c1 != std::string::npos) {
                const size_t c2 = s.find(':', c1 + 1);
                t.language = s.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
                t.forced = c2 != std::string::npos && s.substr(c2 + 1) == "forced";
            }
            mkmedia::SubtitleCue cue;
            cue.start = 1.0;
            cue.end = 3.0;
            // The box is worked out from the size the recipe has at this point, so a --size counts
            // here only when it comes first. At 1280x720 it is 640 x 90 at (320, 540).
            cue.box_w = recipe.width / 2;
            cue.box_h = recipe.height / 8;
            cue.box_x = recipe.width / 4;
            cue.box_y = recipe.height - recipe.height / 4;
            t.cues = {cue};
            recipe.subtitles.push_back(t);
        } else if (!strcmp(a, "--subtitle-file")) {
            subtitle_file = v;
            ok = subtitle_file == "srt" || subtitle_file == "ass";
        } else if (!strcmp(a, "--title")) {
            recipe.title = v;
        } else if (!strcmp(a, "--truncate")) {
            ok = parse_double(v, &truncate) && truncate >= 0 && truncate <= 1;
        } else if (!strcmp(a, "--damage")) {
            // F[:BYTES[:SEED]]
            std::string s = v;
            const size_t c1 = s.find(':');
            // Each further part is read only when the one before was good, and a missing one keeps
            // its default: "0.5" damages 1024 bytes with seed 1, "0.5:4096:7" sets all three.
            ok = parse_double(s.substr(0, c1).c_str(), &damage) && damage >= 0 && damage <= 1;
            if (ok && c1 != std::string::npos) {
                const size_t c2 = s.find(':', c1 + 1);
                ok = parse_int(s.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1).c_str(),
                               &damage_bytes) &&
                     damage_bytes > 0;
                if (ok && c2 != std::string::npos) ok = parse_int(s.substr(c2 + 1).c_str(), &damage_seed);
            }
        } else {
            return usage_error("unknown option %s", a);
        }
        if (!ok) return usage_error("bad value '%s'", v);
    }
    if (out.empty()) return usage_error("%s", "no output path");

    mkmedia::Result r = mkmedia::make_media(recipe, out);
    if (r.ok && !subtitle_file.empty()) {
        mkmedia::SubtitleCue cue;
        cue.start = 1.0;
        cue.end = 3.0;
        const size_t slash = out.rfind('/');
        const size_t dot = out.rfind('.');
        // A dot counts as the start of an extension only after the last slash: "dir/clip.mkv"
        // gives "dir/clip", but "a.b/clip" stays whole.
        const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? out.substr(0, dot) : out;
        r = mkmedia::write_subtitle_file(base + "." + subtitle_file, subtitle_file, {cue});
    }
    // Each step runs only while r is still good, so the message below belongs to the first
    // failure. The cut comes before the damage, which therefore works on the shortened file.
    if (r.ok && truncate >= 0) r = mkmedia::truncate_file(out, truncate);
    if (r.ok && damage >= 0)
        r = mkmedia::damage_file(out, damage, static_cast<size_t>(damage_bytes), static_cast<unsigned>(damage_seed));
    if (!r.ok) {
        fprintf(stderr, "tavelo-mkmedia: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}
