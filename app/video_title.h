// The title a video gets on the PSP when the user has not written one: the
// source's own title tag, else its file name tidied the way a person would
// write it ("the.matrix.1999.1080p.x264.mkv" becomes "the matrix (1999)").
// Plain text work, no media libraries.
#pragma once

#include <cstdint>
#include <string>

// Where the default title comes from (convert --title-from).
enum class TitleSource {
    kTag,   // the source's title tag when it has one, else the tidied file name
    kName,  // always the tidied file name
};

// The file name of path (after its last '/') without its extension, tidied:
// dots (in a name without spaces) and underscores become spaces, a leading
// group in brackets and everything from the first release tag on
// (resolution, codec, source, audio, "-GROUP", "[...]") are removed, and a
// year right before the tags is kept as "(1999)". Never empty: a name that
// would tidy to nothing is returned as it stands (without its extension, or
// whole when that leaves nothing).
std::string TidyTitleFromName(const std::string& path);

// A title tag as a title: control characters become spaces, runs of spaces
// one, the ends trimmed. Empty when nothing is left.
std::string CleanTitleTag(const std::string& tag);

// The default title of a source: CleanTitleTag(tag) when that is not empty
// and the source is kTag, else TidyTitleFromName(path).
std::string DefaultVideoTitle(const std::string& path, const std::string& tag, TitleSource source = TitleSource::kTag);

// The date a converted video shows on the PSP, as its title box holds it:
// "YYYY/MM/DD hh:mm:ss" in local time. The source's creation time (seconds
// since 1970) when it has a believable one (from 1980 on, not after `now`
// plus a day), else `now`, the conversion's time.
std::string PspDateText(int64_t sourceCreation, int64_t now);
