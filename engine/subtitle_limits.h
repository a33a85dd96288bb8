// Bounds on what a subtitle file can ask of the text renderer. The output is
// at most 480 x 272 pixels, so nothing larger than the screen can show:
//   - font sizes: at most the script's height (a glyph as tall as the
//     screen), at least 1;
//   - horizontal and vertical scales: 0 to 400 %;
//   - outlines: 0 to an eighth of the script's height, shadows -1/8 to +1/8
//     of it (34 pixels on a 272-line picture).
// The script's height is its PlayResY (288 when it states none, as the
// renderer assumes). Styles and the override tags of every cue (\fs, \fscx,
// \fscy, \bord, \xbord, \ybord, \shad, \xshad, \yshad, also inside \t) are
// clamped; a relative size (\fs+2) becomes the absolute size it gives.
// SubRip's <font size> reaches the renderer as \fs and is clamped with it.
//
// Besides those: the cues of a file are checked one by one; a cue with
// impossible times or no text is left out and the reason of the first one
// is kept.
#pragma once

#include <cstdint>
#include <string>

struct ass_track;

namespace engine {

struct SubtitleLimits {
    double max_font = 288;
    double max_scale = 4.0;     // 400 %
    double max_border = 36;     // outline and shadow, script units
};

// The limits for a script whose height is `play_res_y` (0: not stated).
SubtitleLimits subtitle_limits_for(int play_res_y);

// Clamps the font size, scales, outline and shadow of every style of the
// track to `limits`.
void clamp_subtitle_styles(ass_track* track, const SubtitleLimits& limits);

// The text of one cue with its override tags clamped. `style_font` is the
// (clamped) font size of the cue's style, for relative sizes and \r.
std::string clamp_subtitle_text(const std::string& text, const SubtitleLimits& limits, double style_font);

// A whole chunk as the decoders give it ("ReadOrder,Layer,Style,Name,
// MarginL,MarginR,MarginV,Effect,Text"): the text part clamped, the style's
// size looked up in `track`.
std::string clamp_subtitle_chunk(const std::string& chunk, const ass_track* track, const SubtitleLimits& limits);

// Cues starting or ending later than this are impossible.
constexpr int64_t kLatestCueMs = 100LL * 3600 * 1000;

// Why a cue at `start_ms` lasting `length_ms` (when `has_length`) cannot be
// shown; empty when its times are fine.
std::string bad_cue_times(int64_t start_ms, bool has_length, int64_t length_ms);

// True when the cue's text (a chunk or plain text) shows nothing: only
// override blocks, line breaks (\N, \n, \h) and blanks.
bool cue_text_is_empty(const std::string& chunk);

}  // namespace engine
