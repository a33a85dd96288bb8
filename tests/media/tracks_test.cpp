// What a source offers for the track choice (audio and subtitle streams,
// subtitle files beside it), the default choice from the preferred
// languages and forced subtitles, and the text describing a choice.
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "media/tracks.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

using media::AudioTrack;
using media::MediaTracks;
using media::SubtitleTrack;

// Writes one valid SubRip cue whatever the extension, which is enough where only the file's name
// matters. A failed open ends this function alone, and the calling test goes on; the assertion
// also needs the void return type.
void Touch(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("1\n00:00:01,000 --> 00:00:02,000\nHello\n", f);
    std::fclose(f);
}

TEST(Tracks, ProbeListsStreamsAndSubtitleFilesBeside) {
    mkmedia::TempDir dir("tracks");
    mkmedia::MediaRecipe r;
    r.container = "matroska";
    r.audio_codec = "mp2";
    r.audio_language = "eng";
    // The second audio stream carries the default flag and the first does not, so a probe that
    // took the first stream as the default would be caught.
    r.extra_audio = {{1000.0, "jpn", true}};
    mkmedia::SubtitleTrackRecipe text;
    text.codec = "ass";
    text.language = "eng";
    text.forced = true;
    text.cues = {mkmedia::SubtitleCue{}};
    mkmedia::SubtitleTrackRecipe pictures;
    pictures.codec = "dvdsub";
    pictures.language = "fre";
    pictures.is_default = true;
    mkmedia::SubtitleCue box;
    box.box_w = 40;
    box.box_h = 10;
    pictures.cues = {box};
    // This order fixes the stream indexes expected below: video 0, audio 1 and 2, then the text
    // track 3 and the picture track 4.
    r.subtitles = {text, pictures};
    const std::string film = dir.file("film.mkv");
    ASSERT_TRUE(mkmedia::make_media(r, film).ok);
    // Four of these eight belong to the film. The others each break one rule: "notes" is no
    // language code, .txt is no subtitle extension, and filmx and other are different base names.
    for (const char* name : {"film.srt", "film.en.srt", "film.ger.ass", "film.vtt", "film.notes.srt", "film.en.txt",
                             "filmx.srt", "other.srt"})
        Touch(dir.file(name));

    const MediaTracks t = media::ProbeTracks(film);
    ASSERT_EQ(t.status, 0);
    EXPECT_EQ(t.nVideoStream, 0);
    ASSERT_EQ(t.audio.size(), 2u);
    EXPECT_EQ(t.audio[0].nIndex, 1);
    EXPECT_EQ(t.audio[0].strLanguage, "eng");
    EXPECT_EQ(t.audio[0].strCodec, "MP2");
    EXPECT_EQ(t.audio[0].nChannels, 2);
    EXPECT_FALSE(t.audio[0].bDefault);
    EXPECT_EQ(t.audio[1].nIndex, 2);
    EXPECT_EQ(t.audio[1].strLanguage, "jpn");
    EXPECT_TRUE(t.audio[1].bDefault);
    ASSERT_EQ(t.subtitles.size(), 2u);
    EXPECT_EQ(t.subtitles[0].nIndex, 3);
    EXPECT_FALSE(t.subtitles[0].bPicture);
    EXPECT_TRUE(t.subtitles[0].bForced);
    EXPECT_EQ(t.subtitles[1].nIndex, 4);
    EXPECT_TRUE(t.subtitles[1].bPicture);
    EXPECT_EQ(t.subtitles[1].strLanguage, "fre");
    EXPECT_TRUE(t.subtitles[1].bDefault);
    ASSERT_EQ(t.files.size(), 4u);
    // The files come sorted by path, not in the order they were created: film.en.srt,
    // film.ger.ass, film.srt, film.vtt. A name without a language part gives an empty language.
    EXPECT_EQ(t.files[0].strPath, dir.file("film.en.srt"));
    EXPECT_EQ(t.files[0].strLanguage, "en");
    EXPECT_EQ(t.files[1].strLanguage, "ger");
    EXPECT_EQ(t.files[2].strPath, dir.file("film.srt"));
    EXPECT_EQ(t.files[2].strLanguage, "");
    EXPECT_EQ(t.files[3].strPath, dir.file("film.vtt"));

    const std::vector<std::string> lines = media::TrackSummaryLines(t);
    // Two audio lines, two subtitle lines and four file lines, in that order.
    ASSERT_EQ(lines.size(), 8u);
    // Numbered within their kind, from 1, whatever their place in the file.
    EXPECT_EQ(lines[0], "audio #1: eng, MP2 2ch");
    EXPECT_EQ(lines[1], "audio #2: jpn, MP2 2ch, default");
    EXPECT_EQ(lines[2], "subtitles #1: eng, ASS text, forced");
    EXPECT_EQ(lines[3], "subtitles #2: fre, DVD picture, default");
}

TEST(Tracks, LanguagesCompareAcrossTheirCodes) {
    EXPECT_TRUE(media::SameLanguage("en", "ENG"));
    // Some languages have two three-letter codes, and files use either one. German is both "ger"
    // and "deu", with "de" as its two-letter form, so all of these have to match.
    EXPECT_TRUE(media::SameLanguage("ger", "deu"));
    EXPECT_TRUE(media::SameLanguage("de", "ger"));
    // A code that no table knows still equals itself, ignoring case.
    EXPECT_TRUE(media::SameLanguage("xyz", "XYZ"));
    EXPECT_FALSE(media::SameLanguage("en", "fr"));
    // Two empty codes do not match. Otherwise an unset preference would select every track that
    // has no language tag.
    EXPECT_FALSE(media::SameLanguage("", ""));
    EXPECT_EQ(media::LanguageName("jpn"), "Japanese");
    EXPECT_EQ(media::LanguageName(""), "Unknown");
    EXPECT_TRUE(media::IsLanguageCode("pt"));
    // Only the form of a code is accepted here, not a language's full name. The probe needs this
    // to tell film.en.srt from film.notes.srt.
    EXPECT_FALSE(media::IsLanguageCode("english"));
    EXPECT_FALSE(media::IsLanguageCode("e1"));
}

// An in-memory film with video as stream 0, audio 1 and 2, and subtitles 3 to 6. The last flag
// means default for audio and forced for subtitles, so Japanese is the default audio, and both
// English and Japanese have forced subtitles. It returns a new value on each call, so tests may
// change their copy freely.
MediaTracks Film() {
    MediaTracks t;
    t.status = 0;
    t.nVideoStream = 0;
    t.audio = {AudioTrack{1, "eng", "", "AAC", 6, false}, AudioTrack{2, "jpn", "", "AAC", 2, true}};
    t.subtitles = {SubtitleTrack{3, "eng", "", "ASS", false, false, true},
                   SubtitleTrack{4, "eng", "", "SubRip", false, false, false},
                   SubtitleTrack{5, "fre", "", "DVD", true, true, false},
                   SubtitleTrack{6, "jpn", "Signs", "ASS", false, false, true}};
    t.files = {{"/v/film.de.srt", "de"}};
    return t;
}

TEST(Tracks, DefaultChoice) {
    struct Case {
        const char* name;
        const char* audio;
        const char* subtitles;
        int audio_stream, subtitle_stream;
        const char* file;
        const char* text;
    };
    // Audio is settled first: the preferred language, else the default flag. Forced subtitles in
    // that audio's language then win over any subtitle preference. In the second row French is
    // preferred and stream 5 is French, yet the forced English stream 3 is taken; in the last two
    // a German file exists and still loses to forced stream 6.
    const Case cases[] = {
        {"no preference: the default-flagged audio, its forced subtitles", "", "", 2, 6, "",
         "Audio: #2 Japanese (AAC 2ch) \u00b7 Subtitles: #4 Japanese forced, burned in"},
        {"English audio: forced English subtitles", "en", "fr", 1, 3, "",
         "Audio: #1 English (AAC 6ch) \u00b7 Subtitles: #1 English forced, burned in"},
        {"preferred subtitle file", "jpn", "ger", 2, 6, "",
         "Audio: #2 Japanese (AAC 2ch) \u00b7 Subtitles: #4 Japanese forced, burned in"},
        {"unknown audio language falls back to the default flag", "kor", "de", 2, 6, "",
         "Audio: #2 Japanese (AAC 2ch) \u00b7 Subtitles: #4 Japanese forced, burned in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackChoice choice = media::DefaultTrackChoice(Film(), c.audio, c.subtitles);
        EXPECT_EQ(choice.nAudioStream, c.audio_stream);
        EXPECT_EQ(choice.nVideoStream, 0);
        EXPECT_EQ(choice.nSubtitleStream, c.subtitle_stream);
        EXPECT_EQ(choice.strSubtitleFile, c.file);
        EXPECT_EQ(media::TrackChoiceText(Film(), choice), c.text);
    }

    // Without forced subtitles the preferred language decides: a file first,
    // then a stream (the default-flagged one among several).
    MediaTracks t = Film();
    // Removes stream 6, the forced Japanese one. With the flag on stream 3 cleared next, no forced
    // track is left, and streams 3, 4 and 5 remain at positions 0 to 2.
    t.subtitles.erase(t.subtitles.begin() + 3);
    t.subtitles[0].bForced = false;
    TrackChoice c = media::DefaultTrackChoice(t, "jpn", "de");
    EXPECT_EQ(c.strSubtitleFile, "/v/film.de.srt");
    // A file and a stream exclude each other: choosing a file leaves the stream at -1.
    EXPECT_EQ(c.nSubtitleStream, -1);
    EXPECT_EQ(media::TrackChoiceText(t, c), "Audio: #2 Japanese (AAC 2ch) \u00b7 Subtitles: German, burned in");
    c = media::DefaultTrackChoice(t, "jpn", "fra");
    // "fra" is asked for and the stream is tagged "fre", so the choice has to compare languages
    // and not strings.
    EXPECT_EQ(c.nSubtitleStream, 5);
    c = media::DefaultTrackChoice(t, "jpn", "en");
    // Streams 3 and 4 are both English and neither is flagged, so the first one wins. Flagging
    // stream 4 below turns this round.
    EXPECT_EQ(c.nSubtitleStream, 3);
    t.subtitles[1].bDefault = true;
    EXPECT_EQ(media::DefaultTrackChoice(t, "jpn", "en").nSubtitleStream, 4);
    // Subtitles in the language heard are taken too when they are the
    // preferred ones.
    c = media::DefaultTrackChoice(t, "en", "en");
    EXPECT_EQ(c.nSubtitleStream, 4);
    EXPECT_EQ(media::TrackChoiceText(t, c), "Audio: #1 English (AAC 6ch) \u00b7 Subtitles: #2 English, burned in");
    // Nothing preferred, nothing forced: none.
    EXPECT_FALSE(media::DefaultTrackChoice(t, "", "").HasSubtitles());
}

// A subtitle file with the video's own name and no language part is what
// players load by themselves: taken when nothing in the preferred language
// (or forced in the language heard) is there.
TEST(Tracks, FileOfTheVideosOwnNameIsTakenLast) {
    MediaTracks t = Film();
    t.subtitles.erase(t.subtitles.begin() + 3);  // no forced Japanese
    // Two files have no language part, so the first listed, film.ass, has to win over film.srt.
    // The German file between them must be passed over unless German is preferred.
    t.files = {{"/v/film.ass", ""}, {"/v/film.de.srt", "de"}, {"/v/film.srt", ""}};
    struct Case {
        const char* name;
        const char* audio;
        const char* subtitles;
        int subtitle_stream;
        const char* file;
        const char* text;
    };
    // The rows go from the last resort upwards: the file of the video's own name gives way to a
    // file or stream in the preferred language, and to forced subtitles in the audio's language.
    // "ko" matches nothing here and so acts like no preference.
    const Case cases[] = {
        {"no preferred language: the first file of its own name", "jpn", "", -1, "/v/film.ass",
         "Audio: #2 Japanese (AAC 2ch) \u00b7 Subtitles: film.ass, burned in"},
        {"a language with nothing in it: the same", "jpn", "ko", -1, "/v/film.ass",
         "Audio: #2 Japanese (AAC 2ch) \u00b7 Subtitles: film.ass, burned in"},
        {"the preferred language's file wins", "jpn", "de", -1, "/v/film.de.srt",
         "Audio: #2 Japanese (AAC 2ch) \u00b7 Subtitles: German, burned in"},
        {"the preferred language's stream wins", "jpn", "fr", 5, "",
         "Audio: #2 Japanese (AAC 2ch) \u00b7 Subtitles: #3 French, burned in"},
        {"forced subtitles in the language heard win", "en", "", 3, "",
         "Audio: #1 English (AAC 6ch) \u00b7 Subtitles: #1 English forced, burned in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackChoice choice = media::DefaultTrackChoice(t, c.audio, c.subtitles);
        EXPECT_EQ(choice.nSubtitleStream, c.subtitle_stream);
        EXPECT_EQ(choice.strSubtitleFile, c.file);
        // The choice already carries its description, so callers need not build the text in a
        // second step.
        EXPECT_EQ(choice.strText, c.text);
    }
    // Only files with a language part: none of them is taken unasked.
    t.files = {{"/v/film.de.srt", "de"}};
    EXPECT_FALSE(media::DefaultTrackChoice(t, "jpn", "").HasSubtitles());
    // "none", once chosen, stays none.
    t.files = {{"/v/film.srt", ""}};
    // An audio stream is set and subtitles are not, which makes this a real choice of no
    // subtitles. The default passed below would take film.srt, and it must not fill the gap.
    TrackChoice none;
    none.nAudioStream = 2;
    EXPECT_FALSE(media::KeptTrackChoice(t, none, media::DefaultTrackChoice(t, "jpn", "")).HasSubtitles());
}

// The files beside a video name the encoding they are written in, and the
// probe's line says it.
TEST(Tracks, SubtitleFilesNameTheirEncoding) {
    mkmedia::TempDir dir("subenc");
    const std::string video = dir.file("film.mkv");
    // The content does not matter, because the search goes by the video's name. The temporary
    // stream closes at the end of the statement.
    std::ofstream(video) << "x";
    mkmedia::SubtitleCue cue;
    cue.text = "\u65e5\u672c\u8a9e\u306e\u5b57\u5e55\u3067\u3059\u3002\u3053\u3093\u306b\u3061\u306f\u3002";
    ASSERT_TRUE(mkmedia::write_subtitle_file(dir.file("film.ja.srt"), "srt", {cue}, "SHIFT_JIS").ok);
    cue.text = "\u4e2d\u6587\u5b57\u5e55";  // too little to tell Big5 by
    ASSERT_TRUE(mkmedia::write_subtitle_file(dir.file("film.zh.srt"), "srt", {cue}, "BIG5").ok);
    cue.text = "Hello";
    ASSERT_TRUE(mkmedia::write_subtitle_file(dir.file("film.en.srt"), "srt", {cue}).ok);
    MediaTracks t;
    t.files = media::FindSubtitleFiles(video);
    ASSERT_EQ(t.files.size(), 3u);
    // Plain ASCII text is also valid UTF-8, so "Hello" is reported as UTF-8.
    EXPECT_EQ(t.files[0].strEncoding, "UTF-8");
    EXPECT_EQ(t.files[1].strEncoding, "SHIFT_JIS");
    EXPECT_EQ(t.files[1].strEncodingLabel, "Japanese (Shift-JIS)");
    // An empty encoding means that detection gave no answer. The summary line says so openly
    // instead of presenting a guess.
    EXPECT_EQ(t.files[2].strEncoding, "");
    const std::vector<std::string> lines = media::TrackSummaryLines(t);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "subtitle file: " + dir.file("film.en.srt") + " (en), Unicode (UTF-8)");
    EXPECT_EQ(lines[1], "subtitle file: " + dir.file("film.ja.srt") + " (ja), Japanese (Shift-JIS)");
    EXPECT_EQ(lines[2], "subtitle file: " + dir.file("film.zh.srt") + " (zh), encoding not recognised");
}

// A choice kept from the last session holds where it still fits the file;
// what the file no longer offers falls back to the default's part.
TEST(Tracks, KeptChoiceFallsBackWhereTheFileChanged) {
    mkmedia::TempDir dir("kept");
    const std::string srt = dir.file("film.en.srt");
    // The file has to exist on disk, since the track list does not mention it: Film() lists only a
    // German file. A kept file is thus accepted because it is there, and gone.srt below is refused
    // because it is not.
    std::ofstream(srt) << "1\n00:00:01,000 --> 00:00:02,000\nHi\n";
    MediaTracks t = Film();
    TrackChoice defaults = media::DefaultTrackChoice(t, "", "");  // Japanese, its forced signs
    struct Case {
        const char* name;
        int audio, subtitle;
        std::string file;
        int want_audio, want_subtitle;
        std::string want_file;
        // The default value lets the rows that do not test an encoding leave it out.
        std::string encoding = "";
    };
    // Audio and subtitles fall back separately. With the gone file, audio 1 is kept while the
    // subtitles become the default's stream 6; with streams 9 and 8, which the film lacks, both
    // parts come from the default.
    const Case cases[] = {
        {"both still there", 1, 4, "", 1, 4, ""},
        {"none chosen stays none", 1, -1, "", 1, -1, ""},
        {"the subtitle file", 2, -1, srt, 2, -1, srt},
        {"the subtitle file in an encoding chosen by hand", 2, -1, srt, 2, -1, srt, "KOI8-R"},
        {"a gone file: the default", 1, -1, dir.file("gone.srt"), 1, 6, ""},
        {"streams the file lost: the default", 9, 8, "", 2, 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackChoice kept;
        kept.nAudioStream = c.audio;
        kept.nSubtitleStream = c.subtitle;
        kept.strSubtitleFile = c.file;
        kept.strSubtitleEncoding = c.encoding;
        const TrackChoice got = media::KeptTrackChoice(t, kept, defaults);
        // An encoding belongs to a subtitle file. It survives only together with the file and is
        // dropped when the choice ends up on a stream or on none.
        EXPECT_EQ(got.strSubtitleEncoding, c.want_file.empty() ? "" : c.encoding);
        EXPECT_EQ(got.nAudioStream, c.want_audio);
        EXPECT_EQ(got.nVideoStream, 0);
        EXPECT_EQ(got.nSubtitleStream, c.want_subtitle);
        EXPECT_EQ(got.strSubtitleFile, c.want_file);
        EXPECT_EQ(got.strText, media::TrackChoiceText(t, got));
    }
}

// The numbers a user sees count each kind from 1; the file's stream indexes
// count every stream (here audio 1-2, subtitles 3-6).
TEST(Tracks, StreamsAreNumberedWithinTheirKind) {
    const MediaTracks t = Film();
    struct Case {
        bool audio;
        int number, stream;
    };
    // Subtitle number 1 is stream 3 and number 4 is stream 6. Zero, negative numbers and numbers
    // past the last track give -1, never a neighbouring stream.
    const Case cases[] = {{true, 1, 1}, {true, 2, 2},  {true, 3, -1},  {true, 0, -1},  {false, 1, 3},
                          {false, 4, 6}, {false, 5, -1}, {false, 0, -1}, {false, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + (c.audio ? " audio" : " subtitles"));
        EXPECT_EQ(media::StreamOfTrackNumber(t, c.number, c.audio), c.stream);
        // The way back is checked only for streams that exist, as -1 has no number to return to.
        if (c.stream >= 0) {
            EXPECT_EQ(media::TrackNumber(t, c.stream, c.audio), c.number);
        }
    }
    // Numbers start at 1, so 0 is free to mean that the stream is not of this kind.
    EXPECT_EQ(media::TrackNumber(t, 3, true), 0);  // not an audio stream
    // A choice carries its numbers with its text.
    TrackChoice c;
    c.nVideoStream = 0;
    c.nAudioStream = 2;
    c.nSubtitleStream = 4;
    media::DescribeTrackChoice(t, &c);
    EXPECT_EQ(c.nAudioNumber, 2);
    EXPECT_EQ(c.nSubtitleNumber, 2);
    EXPECT_EQ(c.strText, "Audio: #2 Japanese (AAC 2ch) \u00b7 Subtitles: #2 English, burned in");
    c.nSubtitleStream = -1;
    c.strSubtitleFile = "/v/film.de.srt";
    media::DescribeTrackChoice(t, &c);
    // A subtitle file is not a numbered stream, so describing the choice again has to clear the 2
    // left from before.
    EXPECT_EQ(c.nSubtitleNumber, 0);
}

TEST(Tracks, OneAudioStreamAndNoSubtitlesChooseNothing) {
    MediaTracks t;
    t.status = 0;
    t.nVideoStream = 0;
    t.audio = {AudioTrack{1, "eng", "", "AAC", 2, true}};
    const TrackChoice c = media::DefaultTrackChoice(t, "jpn", "en");
    // With a single audio stream and no subtitles there is nothing to decide. The result equals an
    // untouched TrackChoice, even though languages were preferred, and its text is empty.
    EXPECT_EQ(c, TrackChoice{});
    EXPECT_EQ(media::TrackChoiceText(t, c), "");
    // With two streams the first is taken when nothing else decides.
    t.audio.push_back(AudioTrack{2, "", "", "MP3", 1, false});
    // Clearing the flag removes the last hint, so only the order of the streams can decide.
    t.audio[0].bDefault = false;
    EXPECT_EQ(media::DefaultTrackChoice(t, "", "").nAudioStream, 1);
    EXPECT_EQ(media::DefaultTrackChoice(t, "", "").nVideoStream, 0);
}

}  // namespace
