// The fonts the set-up installs cover every script subtitles come in: one
// line of each, rendered by libass the way the burner sets it up (the
// system's fonts through fontconfig, "sans-serif" by default), draws every
// character from a font that has it, never the missing-glyph box.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <ass/ass.h>
}

namespace {

// Receives libass's messages through the callback below, so it has to outlive the library object
// that holds its address.
struct Messages {
    std::vector<std::string> lines;
};

void collect(int level, const char* fmt, va_list args, void* data) {
    // Longer messages are cut to 511 characters. Messages of every level are kept, as the level is
    // not looked at.
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    static_cast<Messages*>(data)->lines.emplace_back(text);
}

// These deleters let unique_ptr release libass objects through the library's own functions on
// every return path.
struct LibraryDeleter {
    void operator()(ASS_Library* l) const { ass_library_done(l); }
};
struct RendererDeleter {
    void operator()(ASS_Renderer* r) const { ass_renderer_done(r); }
};
struct TrackDeleter {
    void operator()(ASS_Track* t) const { ass_free_track(t); }
};

struct Script {
    const char* name;
    const char* line;
};

// The name only labels a failure; the line is what gets drawn.
const Script kScripts[] = {
    {"Latin", "Sixty zippers were quickly picked"},
    {"Greek", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5"},
    {"Cyrillic", "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"},
    {"Japanese", "\u65e5\u672c\u8a9e\u306e\u5b57\u5e55\u3001\u30ab\u30bf\u30ab\u30ca"},
    {"ChineseSimplified", "\u8fd9\u662f\u4e2d\u6587\u5b57\u5e55"},
    {"ChineseTraditional", "\u9019\u662f\u7e41\u9ad4\u4e2d\u6587"},
    {"Korean", "\ud55c\uad6d\uc5b4 \uc790\ub9c9"},
    {"Thai", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e0a\u0e32\u0e27\u0e42\u0e25\u0e01"},
    {"Hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"},
    {"Arabic", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
    {"Devanagari", "\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e"},
};

// Draws `line` as a SubRip cue would be, and returns libass's messages and
// how many pixels it covered.
int Render(const std::string& line, Messages* messages) {
    // A failed set-up gives -1, which also fails the caller's check for more than 50 pixels.
    std::unique_ptr<ASS_Library, LibraryDeleter> library(ass_library_init());
    if (!library) return -1;
    // Set before the renderer exists, so that messages from the font set-up are collected too.
    ass_set_message_cb(library.get(), &collect, messages);
    // Declared after the library, so the renderer and the track are destroyed before the library
    // they came from.
    std::unique_ptr<ASS_Renderer, RendererDeleter> renderer(ass_renderer_init(library.get()));
    std::unique_ptr<ASS_Track, TrackDeleter> track(ass_new_track(library.get()));
    if (!renderer || !track) return -1;
    ass_set_frame_size(renderer.get(), 480, 272);
    ass_set_storage_size(renderer.get(), 480, 272);
    ass_set_fonts(renderer.get(), nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    const std::string header =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
        "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
        "MarginR, MarginV, Encoding\n"
        "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n"
        "[Events]\nFormat: ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    std::string text = header;
    // The header has to be read first, because it defines the style that the event refers to.
    ass_process_codec_private(track.get(), text.data(), static_cast<int>(text.size()));
    // The fields follow the header's Format line, starting with ReadOrder and Layer. Times are not
    // among them: they are passed to the next call as start 0 and duration 1000 ms, so the frame
    // taken at 500 falls inside the cue.
    std::string chunk = "0,0,Default,,0,0,0,," + line;
    ass_process_chunk(track.get(), chunk.data(), static_cast<int>(chunk.size()), 0, 1000);
    int change = 0;
    int covered = 0;
    // Walks the linked list of bitmaps and counts pixels above half opacity. Overlapping layers
    // such as text and outline each add to the sum, so it shows that something was drawn rather
    // than an exact area.
    for (const ASS_Image* img = ass_render_frame(renderer.get(), track.get(), 500, &change); img; img = img->next)
        for (int y = 0; y < img->h; ++y)
            for (int x = 0; x < img->w; ++x) covered += img->bitmap[y * img->stride + x] > 128;
    return covered;
}

// Depends on the wording of libass's messages. If that wording changed, this would quietly return
// false, which the last test guards against.
bool MissingGlyph(const Messages& m) {
    for (const std::string& line : m.lines)
        if (line.find("not found in font") != std::string::npos || line.find("failed to find any fallback") != std::string::npos)
            return true;
    return false;
}

TEST(SubtitleFonts, EveryScriptHasItsGlyphs) {
    for (const Script& s : kScripts) {
        SCOPED_TRACE(s.name);
        Messages messages;
        // The pixel count catches a line that draws nothing, but a missing-glyph box covers pixels
        // too, so the messages have to be checked as well.
        EXPECT_GT(Render(s.line, &messages), 50);
        // The lambda runs only when the check fails, and then lists all the collected messages.
        EXPECT_FALSE(MissingGlyph(messages)) << [&] {
            std::string all;
            for (const std::string& l : messages.lines) all += l + "\n";
            return all;
        }();
    }
}

// The check itself: a character no font has is caught.
TEST(SubtitleFonts, AMissingGlyphIsCaught) {
    Messages messages;
    // The pixel count is ignored, since only the messages matter here.
    Render("\U0010fffd", &messages);
    EXPECT_TRUE(MissingGlyph(messages));
}

}  // namespace
