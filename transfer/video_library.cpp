#include "transfer/video_library.h"

const char* LibraryFormatText(LibraryVideoFormat format) {
    switch (format) {
        case LibraryVideoFormat::Mpeg4: return "MPEG-4";
        case LibraryVideoFormat::Avc: return "H.264";
        case LibraryVideoFormat::Unknown: break;
    }
    return "";
}

bool LibraryRow::SelectedByDefault() const { return !strMp4Name.empty() && !bStopped && !bOnPsp; }
std::string LibraryRow::Mp4Path() const { return strMp4Name.empty() ? std::string() : strFolder + "/" + strMp4Name; }
std::string LibraryRow::ThmPath() const { return strThmName.empty() ? std::string() : strFolder + "/" + strThmName; }
const std::string& LibraryRow::Name() const { return strMp4Name.empty() ? strThmName : strMp4Name; }

std::vector<std::string> LibraryMarks(const LibraryRow& row) { return {}; }
std::string LibraryMarksText(const LibraryRow& row) { return {}; }
std::string FormatLibraryLength(double seconds) { return "00:00:00"; }
std::vector<LibraryRow> ListVideoFolder(const std::string& folder, const LibraryContext& context) { return {}; }
std::vector<LibraryRow> ListPspVideos(const std::string& pspRoot, const LibraryContext& context) { return {}; }
bool SameFileBytes(const std::string& a, const std::string& b) { return false; }
const LibraryRow* FindOnPsp(const LibraryRow& row, const std::vector<LibraryRow>& pspRows) { return nullptr; }
LibraryDeleteOutcome DeleteFromPsp(const std::string& pspRoot, const std::vector<std::string>& names,
                                   uint64_t cluster) {
    return {};
}
uint64_t LibraryFreedBytes(const std::vector<LibraryRow>& rows, uint64_t cluster) { return 0; }
