#include "app/video_title.h"

#include <cctype>
#include <ctime>
#include <cstring>
#include <vector>

namespace {

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool IsYear(const std::string& s) {
    if (s.size() != 4 || !AllDigits(s)) return false;
    const int year = std::stoi(s);
    return year >= 1880 && year <= 2099;
}

// Words of release names that say how the file was made, never what it is
// called, compared in lower case.
const char* const kReleaseWords[] = {
    // resolution
    "4k", "uhd", "2k", "sd", "hd", "fhd", "hq",
    // video coding
    "x264", "x265", "h264", "h265", "hevc", "avc", "xvid", "divx", "av1", "vp9", "mpeg2", "10bit", "8bit", "hdr",
    "hdr10", "hdr10+", "dv", "dovi", "sdr", "hi10p",
    // source
    "bluray", "blu-ray", "bdrip", "brrip", "bdremux", "remux", "bd", "web", "web-dl", "webdl", "webrip", "web-rip",
    "hdtv", "hdrip", "dvdrip", "dvdscr", "dvd", "dvd5", "dvd9", "dvdr", "hdcam", "cam", "telesync", "hdts", "pdtv",
    "sdtv", "tvrip", "vhsrip", "r5", "amzn", "nf", "dsnp", "hmax", "atvp", "hulu", "pcok", "itunes",
    // audio
    "aac", "aac2", "ac3", "dts", "dts-hd", "dtshd", "dd", "dd2", "dd5", "ddp", "ddp2", "ddp5", "eac3", "truehd",
    "atmos", "mp3", "flac", "opus", "5.1", "2.0", "7.1", "dd5.1", "ddp5.1", "aac2.0", "aac5.1", "ddp2.0",
    "dts-hd.ma", "ma", "dual-audio", "multi",
    // release
    "proper", "repack", "rerip", "internal", "limited", "subbed", "dubbed", "hc", "hardsub", "nfofix", "readnfo",
    "xxx", "complete",
};
// Words that mark a version of the same film; removed only at the end of what
// is left, so that a title containing them keeps them.
const char* const kEditionWords[] = {
    "extended", "unrated", "uncut", "remastered", "directors", "director's", "dc", "theatrical", "imax", "cut",
    "edition", "criterion", "special",
};

bool InList(const std::string& word, const char* const* list, size_t count) {
    const std::string w = Lower(word);
    for (size_t i = 0; i < count; ++i)
        if (w == list[i]) return true;
    return false;
}

// 480p, 720p, 1080i, 2160p ...
bool IsResolution(const std::string& w) {
    const std::string l = Lower(w);
    if (l.size() < 4 || (l.back() != 'p' && l.back() != 'i')) return false;
    return AllDigits(l.substr(0, l.size() - 1));
}

bool IsReleaseWord(const std::string& word) {
    if (word.empty()) return false;
    if (IsResolution(word)) return true;
    return InList(word, kReleaseWords, std::size(kReleaseWords));
}

// "[...]" or "(...)" around the whole word.
bool Bracketed(const std::string& w, char open, char close) {
    return w.size() >= 2 && w.front() == open && w.back() == close;
}

// A word that starts the release tags: a release word, one followed by a
// group ("x264-GROUP"), a tag in brackets.
bool StartsTags(const std::string& word) {
    if (IsReleaseWord(word)) return true;
    const size_t dash = word.find('-');
    if (dash != std::string::npos && dash > 0 && IsReleaseWord(word.substr(0, dash))) return true;
    if (Bracketed(word, '[', ']')) return true;
    if (Bracketed(word, '(', ')') || Bracketed(word, '{', '}')) {
        const std::string inside = word.substr(1, word.size() - 2);
        return IsReleaseWord(inside) || (!IsYear(inside) && inside.find_first_of(" ") == std::string::npos &&
                                         IsReleaseWord(inside.substr(0, inside.find('-'))));
    }
    return false;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Stands for a dot that belongs to a word while dots are turned to spaces.
constexpr char kKeptDot = '\x01';

bool IsSeparator(char c) { return c == '.' || c == ' ' || c == '_' || c == '-'; }

// Joins dotted release words ("H.264" becomes "H264"; "DD5.1" and "AAC2.0"
// keep their dot) so that the dots turned to spaces do not split them.
std::string JoinDottedTags(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '.' && i > 0 && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            size_t start = i;
            while (start > 0 && !IsSeparator(s[start - 1])) --start;
            const std::string before = Lower(s.substr(start, i - start));
            size_t after = i + 1;
            while (after < s.size() && !IsSeparator(s[after])) ++after;
            const std::string next = s.substr(i + 1, after - i - 1);
            if ((before == "h" || before == "x") && (next == "264" || next == "265")) continue;
            size_t letters = 0;
            while (letters < before.size() && std::isalpha(static_cast<unsigned char>(before[letters]))) ++letters;
            if (letters > 0 && before.size() == letters + 1 && next.size() == 1) {
                out += kKeptDot;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    std::string word;
    int depth = 0;  // inside brackets a space does not end the word
    for (char c : s) {
        if (c == '[' || c == '(' || c == '{') ++depth;
        if ((c == ']' || c == ')' || c == '}') && depth > 0) --depth;
        if (c == ' ' && depth == 0) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// Spaces, dashes and the like at the ends of what is left.
std::string TrimSeparators(const std::string& s) {
    const char* const kSeparators = " -_.,;:+~|";
    const size_t first = s.find_first_not_of(kSeparators);
    if (first == std::string::npos) return std::string();
    const size_t last = s.find_last_not_of(kSeparators);
    return s.substr(first, last - first + 1);
}

}  // namespace

std::string TidyTitleFromName(const std::string& path) {
    const std::string name = BaseName(path);
    const std::string stem = WithoutExtension(name);
    std::string text = stem;

    // Release names separate words with dots or underscores; a name with
    // spaces already reads as written ("Dr. Strangelove").
    if (text.find(' ') == std::string::npos) text = JoinDottedTags(text);
    for (char& c : text)
        if (c == '_' || (c == '.' && stem.find(' ') == std::string::npos)) c = ' ';

    std::vector<std::string> words = Words(text);
    for (std::string& w : words)
        for (char& c : w)
            if (c == kKeptDot) c = '.';
    // A leading group in brackets ("[SubGroup] Show - 01").
    while (!words.empty() && Bracketed(words.front(), '[', ']')) words.erase(words.begin());

    size_t end = words.size();
    for (size_t i = 0; i < words.size(); ++i)
        if (StartsTags(words[i])) {
            end = i;
            break;
        }
    words.resize(end);
    // Edition words and a group name standing alone at the end ("- GROUP"
    // is cut with the dash below).
    while (!words.empty() && InList(words.back(), kEditionWords, std::size(kEditionWords)) && words.size() > 1)
        words.pop_back();

    // A year at the end, bare or in brackets, is kept in brackets.
    std::string year;
    if (words.size() > 1) {
        std::string last = words.back();
        if (Bracketed(last, '(', ')') || Bracketed(last, '[', ']')) last = last.substr(1, last.size() - 2);
        if (IsYear(last)) {
            year = last;
            words.pop_back();
        }
    }
    std::string title;
    for (const std::string& w : words) title += (title.empty() ? "" : " ") + w;
    title = TrimSeparators(title);
    if (!title.empty() && !year.empty()) title += " (" + year + ")";
    if (title.empty()) title = stem.empty() ? name : stem;
    return title;
}

std::string CleanTitleTag(const std::string& tag) {
    std::string out;
    bool space = false;
    for (char c : tag) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ' ') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string DefaultVideoTitle(const std::string& path, const std::string& tag, TitleSource source) {
    if (source == TitleSource::kTag) {
        std::string clean = CleanTitleTag(tag);
        if (!clean.empty()) return clean;
    }
    return TidyTitleFromName(path);
}

std::string PspDateText(int64_t sourceCreation, int64_t now) {
    constexpr int64_t k1980 = 315532800;
    const int64_t when = sourceCreation >= k1980 && sourceCreation <= now + 86400 ? sourceCreation : now;
    const time_t t = static_cast<time_t>(when);
    struct tm local {};
    char text[32] = "";
    if (!localtime_r(&t, &local) || local.tm_year + 1900 > 9999 || local.tm_year + 1900 < 0 ||
        !strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local))
        return std::string();
    return text;
}
