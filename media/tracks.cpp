/*
 * Lists a video's audio and subtitle tracks, finds subtitle files lying beside it, and works out
 * which of them to use. ProbeTracks builds the MediaTracks that the choosing, numbering and
 * describing functions then read without changing it. DefaultTrackChoice picks by language, while
 * KeptTrackChoice lays an earlier choice over such defaults as far as it still applies. Both end
 * in DescribeTrackChoice, because the text and the track numbers are derived from the chosen
 * streams. Two ways of counting meet here: stream indexes are positions in the container, track
 * numbers start at 1 within the audio or the subtitle list.
 */
#include "media/tracks.h"

#include <dirent.h>
#include <unistd.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

extern "C" {
#include <libavutil/dict.h>
}

#include "app/log.h"
#include "engine/text_encoding.h"
#include "media/media_file.h"

namespace media {

namespace {

// One row for a language under its different codes. The strings must not be null: FindLanguage
// reads the first character of other to see whether it is in use.
struct Language {
    const char* two;    // ISO 639-1
    const char* three;  // ISO 639-2/T
    const char* other;  // ISO 639-2/B when it differs, else ""
    const char* name;
};

// Searched from the top, and the address of a row serves as the identity of its language, so a
// language must have one row. A code without a row still works: SameLanguage then compares the
// text, and LanguageName shows the code itself.
constexpr Language kLanguages[] = {
    {"ar", "ara", "", "Arabic"},      {"bg", "bul", "", "Bulgarian"},   {"ca", "cat", "", "Catalan"},
    {"cs", "ces", "cze", "Czech"},    {"da", "dan", "", "Danish"},      {"de", "deu", "ger", "German"},
    {"el", "ell", "gre", "Greek"},    {"en", "eng", "", "English"},     {"es", "spa", "", "Spanish"},
    {"et", "est", "", "Estonian"},    {"fa", "fas", "per", "Persian"},  {"fi", "fin", "", "Finnish"},
    {"fr", "fra", "fre", "French"},   {"he", "heb", "", "Hebrew"},      {"hi", "hin", "", "Hindi"},
    {"hr", "hrv", "", "Croatian"},    {"hu", "hun", "", "Hungarian"},   {"id", "ind", "", "Indonesian"},
    {"is", "isl", "ice", "Icelandic"}, {"it", "ita", "", "Italian"},    {"ja", "jpn", "", "Japanese"},
    {"ko", "kor", "", "Korean"},      {"lt", "lit", "", "Lithuanian"},  {"lv", "lav", "", "Latvian"},
    {"ms", "msa", "may", "Malay"},    {"nl", "nld", "dut", "Dutch"},    {"no", "nor", "", "Norwegian"},
    {"pl", "pol", "", "Polish"},      {"pt", "por", "", "Portuguese"},  {"ro", "ron", "rum", "Romanian"},
    {"ru", "rus", "", "Russian"},     {"sk", "slk", "slo", "Slovak"},   {"sl", "slv", "", "Slovenian"},
    {"sr", "srp", "", "Serbian"},     {"sv", "swe", "", "Swedish"},     {"th", "tha", "", "Thai"},
    {"tr", "tur", "", "Turkish"},     {"uk", "ukr", "", "Ukrainian"},   {"vi", "vie", "", "Vietnamese"},
    {"zh", "zho", "chi", "Chinese"},
};

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 0x7f give where char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "de", "GER" and "deu" lead to the same row. The test of l.other[0] keeps an empty code from
// matching the rows whose other is "".
const Language* FindLanguage(const std::string& code) {
    const std::string c = Lower(code);
    for (const Language& l : kLanguages)
        if (c == l.two || c == l.three || (l.other[0] && c == l.other)) return &l;
    return nullptr;
}

// With flags 0, av_dict_get compares the whole key and ignores case. A missing tag becomes an
// empty string, which the callers treat as "not stated".
std::string Tag(const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
    return e && e->value ? e->value : "";
}

std::string CodecText(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_AAC: return "AAC";
        case AV_CODEC_ID_MP3: return "MP3";
        case AV_CODEC_ID_MP2: return "MP2";
        case AV_CODEC_ID_AC3: return "AC-3";
        case AV_CODEC_ID_EAC3: return "E-AC-3";
        case AV_CODEC_ID_DTS: return "DTS";
        case AV_CODEC_ID_FLAC: return "FLAC";
        case AV_CODEC_ID_OPUS: return "Opus";
        case AV_CODEC_ID_VORBIS: return "Vorbis";
        case AV_CODEC_ID_SUBRIP: return "SubRip";
        case AV_CODEC_ID_ASS: return "ASS";
        case AV_CODEC_ID_SSA: return "SSA";
        case AV_CODEC_ID_WEBVTT: return "WebVTT";
        case AV_CODEC_ID_MOV_TEXT: return "timed text";
        case AV_CODEC_ID_DVD_SUBTITLE: return "DVD";
        case AV_CODEC_ID_HDMV_PGS_SUBTITLE: return "Blu-ray";
        case AV_CODEC_ID_DVB_SUBTITLE: return "DVB";
        default: break;
    }
    // Codecs without a fixed text show FFmpeg's own name in capitals. The many PCM variants share
    // one text, so pcm_s16le becomes PCM_S16LE and then "PCM". An id without a descriptor ends as
    // "unknown".
    if (const AVCodecDescriptor* d = avcodec_descriptor_get(id)) {
        std::string name = d->name;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name.rfind("PCM_", 0) == 0) return "PCM";
        return name;
    }
    return "unknown";
}

bool HasSubtitleExtension(const std::string& ext) {
    for (const char* e : {"srt", "ass", "ssa", "vtt"})
        if (strcasecmp(ext.c_str(), e) == 0) return true;
    return false;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Tests the shape, not the meaning: two or three letters pass, even if no language has that code.
// IsIso639Code adds the lookup.
bool IsLanguageCode(const std::string& code) {
    if (code.size() != 2 && code.size() != 3) return false;
    return std::all_of(code.begin(), code.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

namespace {

// Every ISO 639-1 code, and the ISO 639-2 codes (both forms where they
// differ) of those languages, with the special codes und, mul, zxx and mis.
constexpr const char* kIso639TwoLetter =
    "aa ab ae af ak am an ar as av ay az ba be bg bh bi bm bn bo br bs ca ce "
    "ch co cr cs cu cv cy da de dv dz ee el en eo es et eu fa ff fi fj fo fr "
    "fy ga gd gl gn gu gv ha he hi ho hr ht hu hy hz ia id ie ig ii ik io is "
    "it iu ja jv ka kg ki kj kk kl km kn ko kr ks ku kv kw ky la lb lg li ln "
    "lo lt lu lv mg mh mi mk ml mn mr ms mt my na nb nd ne ng nl nn no nr nv "
    "ny oc oj om or os pa pi pl ps pt qu rm rn ro ru rw sa sc sd se sg si sk "
    "sl sm sn so sq sr ss st su sv sw ta te tg th ti tk tl tn to tr ts tt tw "
    "ty ug uk ur uz ve vi vo wa wo xh yi yo za zh zu ";
// The pieces are joined into one string, so the space at the end of a row keeps its last code
// apart from the first of the next. The final space is needed too, because IsIso639Code searches
// for a code with a space on both sides.
constexpr const char* kIso639ThreeLetter =
    "aar abk ave afr aka amh arg ara asm ava aym aze bak bel bul bih bis bam "
    "ben bod tib bre bos cat che cha cos cre ces cze chu chv cym wel dan deu "
    "ger div dzo ewe ell gre eng epo spa est eus baq fas per ful fin fij fao "
    "fra fre fry gle gla glg grn guj glv hau heb hin hmo hrv hat hun hye arm "
    "her ina ind ile ibo iii ipk ido isl ice ita iku jpn jav kat geo kon kik "
    "kua kaz kal khm kan kor kau kas kur kom cor kir lat ltz lug lim lin lao "
    "lit lub lav mlg mah mri mao mkd mac mal mon mar msa may mlt mya bur nau "
    "nob nde nep ndo nld dut nno nor nbl nav nya oci oji orm ori oss pan pli "
    "pol pus por que roh run ron rum rus kin san srd snd sme sag sin slk slo "
    "slv smo sna som sqi alb srp ssw sot sun swe swa tam tel tgk tha tir tuk "
    "tgl tsn ton tur tso tat twi tah uig ukr urd uzb ven vie vol wln wol xho "
    "yid yor zha zho chi zul und mul zxx mis yue cmn fil haw ";

}  // namespace

bool IsIso639Code(const std::string& code) {
    if (!IsLanguageCode(code)) return false;
    // "DE" is searched as " de ". The space put before the list lets its first code match like the
    // others. The shape test above has made sure that the code holds letters alone and that its
    // length selects the right list.
    const std::string key = " " + Lower(code) + " ";
    const std::string list = std::string(" ") + (code.size() == 2 ? kIso639TwoLetter : kIso639ThreeLetter);
    return list.find(key) != std::string::npos;
}

// An unstated language matches nothing, not even another unstated one; ChooseTracks relies on this
// for tracks without a tag. "en" and "eng" are the same through their common row. If one code has
// a row and the other has none, they differ; if neither has one, the text decides, ignoring case.
bool SameLanguage(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    const Language* la = FindLanguage(a);
    const Language* lb = FindLanguage(b);
    if (la || lb) return la == lb;
    return Lower(a) == Lower(b);
}

std::string LanguageName(const std::string& code) {
    if (code.empty() || Lower(code) == "und") return "Unknown";
    if (const Language* l = FindLanguage(code)) return l->name;
    return code;
}

// For "/v/Movie.mkv" this accepts "Movie.srt" and "Movie.en.srt". It passes over "Movie 2.srt",
// where no dot follows the base name, and "Movie.en.forced.srt", whose middle part "en.forced" is
// not shaped like a language code. The base name is compared with case, the extension without. A
// folder that cannot be read gives an empty list.
std::vector<SubtitleFile> FindSubtitleFiles(const std::string& path) {
    std::vector<SubtitleFile> files;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = FileName(path);
    const size_t dot = base.rfind('.');
    // A dot in first place begins a hidden file's name, not an extension, so ".clip" stays whole.
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    if (base.empty()) return files;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return files;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // The length test comes first: it makes name[base.size()] a real character and leaves at
        // least one character for rest, which rules out "Movie.".
        if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.')
            continue;
        const std::string rest = name.substr(base.size() + 1);  // "srt" or "en.srt"
        const size_t last = rest.rfind('.');
        const std::string ext = last == std::string::npos ? rest : rest.substr(last + 1);
        if (!HasSubtitleExtension(ext)) continue;
        std::string language = last == std::string::npos ? "" : rest.substr(0, last);
        if (!language.empty() && !IsLanguageCode(language)) continue;
        // For a video given without a folder, "." serves to open the directory but is left out of
        // the result, so the subtitle path has the same form as the video's.
        const std::string full = (slash == std::string::npos ? "" : folder) + name;
        const engine::TextEncoding encoding = engine::detect_file_encoding(full);
        files.push_back({full, Lower(language), encoding.name, encoding.label});
    }
    closedir(dir);
    // readdir promises no order. ChooseTracks takes the first file that fits, so sorting makes the
    // choice repeatable: "Movie.en.srt" comes before "Movie.eng.srt".
    std::sort(files.begin(), files.end(),
              [](const SubtitleFile& a, const SubtitleFile& b) { return a.strPath < b.strPath; });
    return files;
}

// When the file cannot be opened, status holds the negative code, the lists stay empty and the
// folder is not searched.
MediaTracks ProbeTracks(const std::string& path) {
    MediaTracks tracks;
    av::InputFormatPtr fmt;
    tracks.status = OpenMediaFile(path, "ProbeTracks", &fmt);
    if (tracks.status < 0) return tracks;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (IsVideoStream(st)) {
            // The first video stream is kept, and later ones do not replace it.
            if (tracks.nVideoStream < 0) tracks.nVideoStream = static_cast<int>(i);
        } else if (IsAudioStream(st)) {
            AudioTrack a;
            a.nIndex = static_cast<int>(i);
            a.strLanguage = Tag(st->metadata, "language");
            a.strTitle = Tag(st->metadata, "title");
            a.strCodec = CodecText(par->codec_id);
            a.nChannels = par->ch_layout.nb_channels;
            a.bDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
            tracks.audio.push_back(a);
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            SubtitleTrack t;
            t.nIndex = static_cast<int>(i);
            t.strLanguage = Tag(st->metadata, "language");
            t.strTitle = Tag(st->metadata, "title");
            t.strCodec = CodecText(par->codec_id);
            const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
            // Picture subtitles are told from text ones by the codec's properties. A codec without
            // a descriptor counts as text.
            t.bPicture = d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
            t.bDefault = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
            t.bForced = (st->disposition & AV_DISPOSITION_FORCED) != 0;
            tracks.subtitles.push_back(t);
        }
    }
    tracks.files = FindSubtitleFiles(path);
    LogMessage(kLogDebug, "ret=%d, %zu audio, %zu subtitle streams, %zu subtitle files in ProbeTracks", 0,
               tracks.audio.size(), tracks.subtitles.size(), tracks.files.size());
    return tracks;
}

namespace {

// Settles the audio first, since its language decides about forced subtitles. Subtitles then go by
// rank: a forced track in the language heard, a file in the preferred language, a track in that
// language, a file without a language, none. The first hit returns, so a file and a subtitle
// stream are not both set.
TrackChoice ChooseTracks(const MediaTracks& tracks, const std::string& audioLanguage,
                         const std::string& subtitleLanguage) {
    TrackChoice choice;
    const AudioTrack* audio = nullptr;
    // Three passes of falling rank: wanted language, default flag, first track. The test of !audio
    // keeps the earliest match within a pass and turns the later passes into no-ops once a track
    // is found.
    for (const AudioTrack& a : tracks.audio)
        if (!audio && SameLanguage(a.strLanguage, audioLanguage)) audio = &a;
    for (const AudioTrack& a : tracks.audio)
        if (!audio && a.bDefault) audio = &a;
    if (!audio && !tracks.audio.empty()) audio = &tracks.audio.front();
    // With a single audio track, or without a video stream, there is nothing to select and the
    // stream fields keep their initial values. The track found still supplies the language heard
    // below.
    if (audio && tracks.audio.size() > 1 && tracks.nVideoStream >= 0) {
        choice.nAudioStream = audio->nIndex;
        choice.nVideoStream = tracks.nVideoStream;
    }
    // If the chosen track has no language tag, this is empty and matches no track, so forced
    // subtitles are not picked on a guess.
    const std::string heard = audio ? audio->strLanguage : "";

    // Forced subtitles translate what the audio does not (signs, a foreign
    // line); they go with the language heard.
    for (const SubtitleTrack& t : tracks.subtitles)
        if (t.bForced && SameLanguage(t.strLanguage, heard)) {
            choice.nSubtitleStream = t.nIndex;
            return choice;
        }
    // Otherwise the preferred subtitle language, even when it is the one
    // heard (subtitles for the hard of hearing).
    if (!subtitleLanguage.empty()) {
        // Files beside the video go before tracks inside it: with "Movie.en.srt" present, an
        // embedded English track is not considered.
        for (const SubtitleFile& f : tracks.files)
            if (SameLanguage(f.strLanguage, subtitleLanguage)) {
                choice.strSubtitleFile = f.strPath;
                return choice;
            }
        const SubtitleTrack* best = nullptr;
        for (const SubtitleTrack& t : tracks.subtitles) {
            if (t.bForced || !SameLanguage(t.strLanguage, subtitleLanguage)) continue;
            // The first match stands unless a later one has the default flag and it does not. Of
            // English tracks 3 (plain), 4 (default) and 5 (default), track 4 is taken.
            if (!best || (t.bDefault && !best->bDefault)) best = &t;
        }
        if (best) {
            choice.nSubtitleStream = best->nIndex;
            return choice;
        }
    }
    // Otherwise a file named like the video with no language part, which
    // players load by themselves.
    for (const SubtitleFile& f : tracks.files)
        if (f.strLanguage.empty()) {
            choice.strSubtitleFile = f.strPath;
            return choice;
        }
    return choice;
}

}  // namespace

TrackChoice DefaultTrackChoice(const MediaTracks& tracks, const std::string& audioLanguage,
                               const std::string& subtitleLanguage) {
    TrackChoice choice = ChooseTracks(tracks, audioLanguage, subtitleLanguage);
    DescribeTrackChoice(tracks, &choice);
    return choice;
}

// Audio and subtitles are judged separately, so one can be kept while the other falls back to
// defaults.
TrackChoice KeptTrackChoice(const MediaTracks& tracks, const TrackChoice& kept, const TrackChoice& defaults) {
    TrackChoice choice = defaults;
    const auto hasAudio = [&](int index) {
        return std::any_of(tracks.audio.begin(), tracks.audio.end(), [&](const AudioTrack& a) { return a.nIndex == index; });
    };
    const auto hasSubtitles = [&](int index) {
        return std::any_of(tracks.subtitles.begin(), tracks.subtitles.end(),
                           [&](const SubtitleTrack& t) { return t.nIndex == index; });
    };
    // A kept value below 0 means that no audio stream was selected, and it is taken over as it is.
    // A real index must be an audio track of this file and meet the same conditions as in
    // ChooseTracks; otherwise the defaults stand. The video index comes from this file's tracks,
    // not from the kept choice.
    if (kept.nAudioStream < 0 || (hasAudio(kept.nAudioStream) && tracks.audio.size() > 1 && tracks.nVideoStream >= 0)) {
        choice.nAudioStream = kept.nAudioStream;
        choice.nVideoStream = kept.nAudioStream >= 0 ? tracks.nVideoStream : -1;
    }
    // Asks the file system, not tracks.files, so a subtitle file from another folder or with an
    // unrelated name can be kept as long as it is readable.
    const bool fileThere = !kept.strSubtitleFile.empty() && ::access(kept.strSubtitleFile.c_str(), R_OK) == 0;
    if (fileThere) {
        choice.strSubtitleFile = kept.strSubtitleFile;
        choice.strSubtitleEncoding = kept.strSubtitleEncoding;
        // The defaults may have named an embedded track; without this reset the choice would hold
        // a file and a stream at once. The next branch clears the file fields for the same reason.
        choice.nSubtitleStream = -1;
    } else if (kept.nSubtitleStream >= 0 && hasSubtitles(kept.nSubtitleStream)) {
        choice.nSubtitleStream = kept.nSubtitleStream;
        choice.strSubtitleFile.clear();
        choice.strSubtitleEncoding.clear();
    } else if (kept.strSubtitleFile.empty() && kept.nSubtitleStream < 0) {
        choice.nSubtitleStream = -1;  // none, as chosen
        choice.strSubtitleFile.clear();
        choice.strSubtitleEncoding.clear();
    }
    // The copied text and numbers still describe the defaults, so they are worked out again from
    // the final fields.
    DescribeTrackChoice(tracks, &choice);
    return choice;
}

namespace {

// Gives for example "English (AC-3 6ch)". snprintf cuts the text at 255 bytes, which bounds an
// overlong language tag.
std::string AudioText(const AudioTrack& a) {
    char text[256];
    std::snprintf(text, sizeof text, "%s (%s %dch)", LanguageName(a.strLanguage).c_str(), a.strCodec.c_str(),
                  a.nChannels);
    return text;
}

}  // namespace

// Empty when there is nothing to tell: at most one audio track, no subtitles found and none
// chosen. Otherwise it reads like "Audio: #2 German (AAC 2ch) · Subtitles: #1 English forced,
// burned in".
std::string TrackChoiceText(const MediaTracks& tracks, const TrackChoice& choice) {
    if (tracks.audio.size() <= 1 && tracks.subtitles.empty() && tracks.files.empty() && !choice.HasSubtitles())
        return "";
    std::string text = "Audio: ";
    // Starts from the first track, so that one is shown when no audio stream was selected or the
    // index is not in the list.
    const AudioTrack* audio = tracks.audio.empty() ? nullptr : &tracks.audio.front();
    for (const AudioTrack& a : tracks.audio)
        if (a.nIndex == choice.nAudioStream) audio = &a;
    if (audio) text += "#" + std::to_string(TrackNumber(tracks, audio->nIndex, true)) + " ";
    text += audio ? AudioText(*audio) : "none";
    text += " \u00b7 Subtitles: ";
    if (!choice.strSubtitleFile.empty()) {
        std::string language;
        // A chosen file that is not in the list, or is there without a language, leaves this empty
        // and is shown by its file name.
        for (const SubtitleFile& f : tracks.files)
            if (f.strPath == choice.strSubtitleFile) language = f.strLanguage;
        text += language.empty() ? FileName(choice.strSubtitleFile) : LanguageName(language);
        text += ", burned in";
    } else if (choice.nSubtitleStream >= 0) {
        std::string language;
        bool forced = false;
        for (const SubtitleTrack& t : tracks.subtitles)
            if (t.nIndex == choice.nSubtitleStream) {
                language = t.strLanguage;
                forced = t.bForced;
            }
        const int number = TrackNumber(tracks, choice.nSubtitleStream, false);
        if (number > 0) text += "#" + std::to_string(number) + " ";
        text += LanguageName(language);
        if (forced) text += " forced";
        text += ", burned in";
    } else {
        text += "none";
    }
    return text;
}

// Must run after any change to the chosen streams or file, since these three fields are copies
// derived from them. A number of 0 means no stream was selected; the text may still name audio #1
// then, because it falls back to the first track.
void DescribeTrackChoice(const MediaTracks& tracks, TrackChoice* choice) {
    choice->strText = TrackChoiceText(tracks, *choice);
    choice->nAudioNumber = choice->nAudioStream >= 0 ? TrackNumber(tracks, choice->nAudioStream, true) : 0;
    choice->nSubtitleNumber = choice->nSubtitleStream >= 0 ? TrackNumber(tracks, choice->nSubtitleStream, false) : 0;
}

// With streams 0 video, 1 audio, 2 subtitles and 3 audio, stream 3 is audio number 2 and stream 2
// is subtitle number 1. An index not in the list asked for gives 0.
int TrackNumber(const MediaTracks& tracks, int streamIndex, bool audio) {
    int id = 0;
    if (audio) {
        for (const AudioTrack& a : tracks.audio) {
            ++id;
            if (a.nIndex == streamIndex) return id;
        }
    } else {
        for (const SubtitleTrack& t : tracks.subtitles) {
            ++id;
            if (t.nIndex == streamIndex) return id;
        }
    }
    return 0;
}

// The inverse of TrackNumber: in the example there, audio number 2 looks at position 1 and gives
// stream 3. A number outside the list gives -1.
int StreamOfTrackNumber(const MediaTracks& tracks, int number, bool audio) {
    if (number < 1) return -1;
    const size_t at = static_cast<size_t>(number) - 1;
    if (audio) return at < tracks.audio.size() ? tracks.audio[at].nIndex : -1;
    return at < tracks.subtitles.size() ? tracks.subtitles[at].nIndex : -1;
}

// Tracks come in the order of their lists, so the numbers printed agree with TrackNumber and can
// be handed to StreamOfTrackNumber. A line longer than the buffer, for instance through a long
// title, is cut by snprintf.
std::vector<std::string> TrackSummaryLines(const MediaTracks& tracks) {
    std::vector<std::string> lines;
    char line[512];
    int number = 0;
    for (const AudioTrack& a : tracks.audio) {
        // Yields for example "audio #1: eng, AC-3 6ch, default, Commentary". The separate ", "
        // argument drops the comma together with an empty title.
        std::snprintf(line, sizeof line, "audio #%d: %s, %s %dch%s%s%s", ++number,
                      a.strLanguage.empty() ? "und" : a.strLanguage.c_str(), a.strCodec.c_str(), a.nChannels,
                      a.bDefault ? ", default" : "", a.strTitle.empty() ? "" : ", ", a.strTitle.c_str());
        lines.push_back(line);
    }
    // Subtitles are counted on their own, so the count starts over.
    number = 0;
    for (const SubtitleTrack& t : tracks.subtitles) {
        std::snprintf(line, sizeof line, "subtitles #%d: %s, %s %s%s%s%s%s", ++number,
                      t.strLanguage.empty() ? "und" : t.strLanguage.c_str(), t.strCodec.c_str(),
                      t.bPicture ? "picture" : "text", t.bDefault ? ", default" : "", t.bForced ? ", forced" : "",
                      t.strTitle.empty() ? "" : ", ", t.strTitle.c_str());
        lines.push_back(line);
    }
    for (const SubtitleFile& f : tracks.files) {
        std::snprintf(line, sizeof line, "subtitle file: %s (%s), %s", f.strPath.c_str(),
                      f.strLanguage.empty() ? "und" : f.strLanguage.c_str(),
                      f.strEncoding.empty() ? "encoding not recognised" : f.strEncodingLabel.c_str());
        lines.push_back(line);
    }
    return lines;
}

}  // namespace media
