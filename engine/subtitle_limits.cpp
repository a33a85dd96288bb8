/*
 * Bounds what a subtitle script can ask of the renderer, and recognises cues that cannot or need
 * not be shown. The script's height gives the limits; these are applied in place to the track's
 * styles, then to each chunk, whose text is rewritten into a new string. A chunk's style is looked
 * up in the track to learn the font size its text starts from, so the styles should be clamped
 * before the chunks. Nothing is kept between calls: the size in force starts afresh with each cue.
 */
#include "subtitle_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <ass/ass.h>
}

namespace engine {

namespace {

// The renderer's script height when the script states none.
constexpr int kDefaultPlayResY = 288;

bool is_space(char c) { return c == ' ' || c == '\t'; }

// A number in the C form whatever the locale; false when there is none.
bool parse_number(const std::string& s, size_t from, size_t to, double* value, bool* relative) {
    while (from < to && is_space(s[from])) ++from;
    *relative = from < to && (s[from] == '+' || s[from] == '-');
    // The sign is taken off by hand because std::from_chars refuses a leading '+'. "+2" gives 2
    // and "-2" gives -2, both with *relative set; whether a sign really means a relative value is
    // left to the caller.
    const bool negative = from < to && s[from] == '-';
    if (*relative) ++from;
    while (to > from && is_space(s[to - 1])) --to;
    if (from >= to) return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data() + from, s.data() + to, v);
    // from_chars also reads "inf" and "nan", hence the finite check. What follows the number is
    // ignored: "20abc" gives 20.
    if (ec != std::errc() || end == s.data() + from || !std::isfinite(v)) return false;
    *value = negative ? -v : v;
    return true;
}

// Rounds to hundredths, so 33.333 becomes "33.33". Like from_chars, to_chars ignores the locale,
// so the decimal separator stays a point.
std::string format_number(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::round(v * 100) / 100);
    return ec == std::errc() ? std::string(buf, end) : "0";
}

enum class Tag { font_size, scale, border, shadow };

struct TagName {
    const char* name;
    Tag tag;
};

// Longer names first, so that \fscx is not taken for \fs, nor \fsp for
// anything clamped here.
constexpr TagName kTags[] = {
    {"fscx", Tag::scale},   {"fscy", Tag::scale},   {"fsp", Tag::font_size},  // \fsp: left alone below
    {"fs", Tag::font_size}, {"xbord", Tag::border}, {"ybord", Tag::border},
    {"bord", Tag::border},  {"xshad", Tag::shadow}, {"yshad", Tag::shadow},
    {"shad", Tag::shadow},
};

// Searches from the end, so the last of several styles with the same name wins. An unknown name
// gets the track's default style, or the first style when that index is out of range; null means
// the track has no styles at all.
const ASS_Style* find_style(const ASS_Track* track, const std::string& name) {
    if (!track || track->n_styles <= 0) return nullptr;
    std::string wanted = name;
    while (!wanted.empty() && wanted.front() == '*') wanted.erase(0, 1);  // the renderer ignores leading '*'
    for (int i = track->n_styles - 1; i >= 0; --i)
        if (track->styles[i].Name && wanted == track->styles[i].Name) return &track->styles[i];
    const int fallback = track->default_style >= 0 && track->default_style < track->n_styles ? track->default_style : 0;
    return &track->styles[fallback];
}

}  // namespace

// A height of 1080 gives fonts up to 1080 and borders up to 135. The height used is at least 1, so
// the range from 1 to max_font that the clamps below rely on is never inverted.
SubtitleLimits subtitle_limits_for(int play_res_y) {
    const int height = play_res_y > 0 ? play_res_y : kDefaultPlayResY;
    SubtitleLimits l;
    l.max_font = height;
    l.max_scale = 4.0;
    l.max_border = height / 8.0;
    return l;
}

void clamp_subtitle_styles(ASS_Track* track, const SubtitleLimits& limits) {
    if (!track) return;
    for (int i = 0; i < track->n_styles; ++i) {
        ASS_Style& st = track->styles[i];
        // NaN fails every comparison and would slip through a plain clamp, so non-finite values
        // are replaced first, here and in the fields below.
        if (!std::isfinite(st.FontSize) || st.FontSize > limits.max_font) st.FontSize = limits.max_font;
        if (st.FontSize < 1) st.FontSize = 1;
        // Styles hold scales as fractions, 1.0 being 100 %, while the override tags give
        // percentages.
        st.ScaleX = std::isfinite(st.ScaleX) ? std::clamp(st.ScaleX, 0.0, limits.max_scale) : 1.0;
        st.ScaleY = std::isfinite(st.ScaleY) ? std::clamp(st.ScaleY, 0.0, limits.max_scale) : 1.0;
        st.Outline = std::isfinite(st.Outline) ? std::clamp(st.Outline, 0.0, limits.max_border) : 0.0;
        st.Shadow = std::isfinite(st.Shadow) ? std::clamp(st.Shadow, -limits.max_border, limits.max_border) : 0.0;
    }
}

std::string clamp_subtitle_text(const std::string& text, const SubtitleLimits& limits, double style_font) {
    const double base = std::clamp(style_font, 1.0, limits.max_font);
    double size = base;  // the size in force, for relative sizes
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '{') {
            out += text[i++];
            continue;
        }
        const size_t close = text.find('}', i);
        // A block that is never closed runs to the end of the text; its tags are clamped all the
        // same and no '}' is added.
        const size_t end = close == std::string::npos ? text.size() : close;
        // One override block: copy it, rewriting the clamped tags.
        out += '{';
        size_t k = i + 1;
        while (k < end) {
            if (text[k] != '\\') {
                out += text[k++];
                continue;
            }
            out += '\\';
            ++k;
            const TagName* found = nullptr;
            for (const TagName& t : kTags)
                if (text.compare(k, std::strlen(t.name), t.name) == 0) {
                    found = &t;
                    break;
                }
            if (!found && text[k] == 'r') size = base;  // \r: back to the style (or another one: its size is clamped)
            // The backslash is already copied, so the loop goes on to copy an unlisted tag
            // character by character. \fsp is in the table just to end up here rather than match
            // \fs.
            if (!found || std::strcmp(found->name, "fsp") == 0) continue;
            const size_t arg = k + std::strlen(found->name);
            // Stopping at a parenthesis keeps tags inside \t working: in "\t(\fs900)" the argument
            // is "900" and the ')' is copied afterwards.
            size_t arg_end = arg;
            while (arg_end < end && text[arg_end] != '\\' && text[arg_end] != ')' && text[arg_end] != '(') ++arg_end;
            double v = 0;
            bool relative = false;
            out.append(text, k, arg - k);
            if (!parse_number(text, arg, arg_end, &v, &relative)) {
                if (found->tag == Tag::font_size) size = base;  // "\fs" alone: the style's size
                out.append(text, arg, arg_end - arg);
                k = arg_end;
                continue;
            }
            switch (found->tag) {
                case Tag::font_size:
                    // Each step is a tenth of the size in force: at size 20, \fs+2 gives 24 and
                    // \fs-5 gives 10. The result is written without a sign, so the renderer does
                    // not apply the step again to a size that was clamped.
                    if (relative) v = size * (1 + v / 10);
                    if (v <= 0) v = base;
                    v = std::clamp(v, 1.0, limits.max_font);
                    size = v;
                    break;
                // The tag's value is in percent, so a limit of 4.0 allows 400 here.
                case Tag::scale: v = std::clamp(v, 0.0, limits.max_scale * 100); break;
                case Tag::border: v = std::clamp(v, 0.0, limits.max_border); break;
                case Tag::shadow: v = std::clamp(v, -limits.max_border, limits.max_border); break;
            }
            out += format_number(v);
            k = arg_end;
        }
        if (close != std::string::npos) out += '}';
        i = close == std::string::npos ? text.size() : close + 1;
    }
    return out;
}

namespace {

// Where the text of a chunk begins: after its eighth comma.
size_t chunk_text_start(const std::string& chunk, size_t* style_from, size_t* style_to) {
    size_t at = 0;
    // In "0,0,Default,,0,0,0,,Hi, you" the style is found at 4 to 11 and the text starts at 20;
    // the comma after "Hi" belongs to the text.
    for (int comma = 0; comma < 8; ++comma) {
        const size_t next = chunk.find(',', at);
        if (next == std::string::npos) return std::string::npos;
        if (comma == 2) {
            *style_from = at;
            *style_to = next;
        }
        at = next + 1;
    }
    return at;
}

}  // namespace

std::string clamp_subtitle_chunk(const std::string& chunk, const ASS_Track* track, const SubtitleLimits& limits) {
    size_t style_from = 0, style_to = 0;
    const size_t text = chunk_text_start(chunk, &style_from, &style_to);
    // With fewer than eight commas there is no text part to find, and the chunk is returned
    // unchanged.
    if (text == std::string::npos) return chunk;
    const ASS_Style* style = find_style(track, chunk.substr(style_from, style_to - style_from));
    const double font = style ? style->FontSize : limits.max_font;
    return chunk.substr(0, text) + clamp_subtitle_text(chunk.substr(text), limits, font);
}

std::string bad_cue_times(int64_t start_ms, bool has_length, int64_t length_ms) {
    if (start_ms < 0) return "a cue starts before 0:00:00";
    if (start_ms > kLatestCueMs) return "a cue starts after 100 hours";
    if (!has_length) return "";
    if (length_ms < 0) return "a cue ends before it starts";
    // Compared by subtraction so that a huge length cannot overflow a sum; start_ms is already
    // known to be within 0 and the limit. A start 1000 ms before the limit with a length of 2000
    // is refused, while a length of 0 passes.
    if (length_ms > kLatestCueMs - start_ms) return "a cue ends after 100 hours";
    return "";
}

bool cue_text_is_empty(const std::string& chunk) {
    size_t style_from = 0, style_to = 0;
    size_t at = chunk_text_start(chunk, &style_from, &style_to);
    // Without eight commas it is plain text, examined from its first character.
    if (at == std::string::npos) at = 0;
    while (at < chunk.size()) {
        const char c = chunk[at];
        if (c == '{') {
            const size_t close = chunk.find('}', at);
            if (close == std::string::npos) return false;  // shown as it is
            at = close + 1;
        } else if (c == '\\' && at + 1 < chunk.size() &&
                   (chunk[at + 1] == 'N' || chunk[at + 1] == 'n' || chunk[at + 1] == 'h')) {
            at += 2;
        } else if (is_space(c) || c == '\r' || c == '\n') {
            ++at;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace engine
