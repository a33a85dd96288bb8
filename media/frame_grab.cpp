/*
 * Opens a media file, decodes one picture of its first video stream and returns it as an image or
 * writes it to a bitmap. MakeThumbnail passes the picture through that bitmap: GrabImage deletes
 * the old file and writes a new one, which is then loaded, with a default picture and finally a
 * plain one as fallbacks. Each grab opens the file anew and closes it on return. Calls that share
 * a bitmap path must therefore run one after another, or one could load or delete the other's
 * picture.
 */
#include "media/frame_grab.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/model.h"
#include "engine/av_ptr.h"
#include "media/bmp_file.h"
#include "media/frame_reader.h"
#include "media/image_ops.h"
#include "media/media_file.h"
#include "media/probe.h"
#include "platform/temp_folder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace media {
namespace {

std::string LowerCase(std::string s) {
    // tolower is undefined for negative values, which bytes above 127 would give where char is
    // signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int FirstVideoStream(const AVFormatContext* fmt) {
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (IsVideoStream(fmt->streams[i])) return static_cast<int>(i);
    return -1;
}

bool IsAsfContent(const AVFormatContext* fmt) {
    // A substring search, because a demuxer's name can be a comma-separated list.
    return fmt->iformat && fmt->iformat->name && std::strstr(fmt->iformat->name, "asf");
}

// Decodes the picture of stream `index` showing at `seconds` after the
// stream's first timestamp and scales it to w x h (<= 0: its own size);
// `keep_shape` fits it in with bands instead of stretching it.
int DecodeImageAt(AVFormatContext* fmt, int index, double seconds, int w, int h, const char* where, Image* out,
                  bool keep_shape = false) {
    // The decoded frame belongs to this reader, so it has to be converted into *out before the
    // function returns.
    FrameReader reader(fmt, index, where);
    int ret = reader.Open();
    const AVFrame* frame = nullptr;
    if (ret >= 0) ret = reader.DecodeAt(seconds, &frame);
    if (ret < 0) return ret;
    *out = keep_shape && w > 0 && h > 0 ? FitToImage(frame, w, h) : ScaleToImage(frame, w, h);
    // A failed conversion becomes an error code here, so that callers need to test only the return
    // value.
    return out->empty() ? AVERROR(EINVAL) : 0;
}

}  // namespace

double GrabTimeSeconds(const std::string& path, bool bAsfContent, double dStreamLength) {
    // The whole path is searched, folders included: "/wmv/clip.avi" gives 0 too. Otherwise a
    // stream of 125 s is grabbed at 12.5 s.
    const std::string lower = LowerCase(path);
    if (bAsfContent || lower.find("asf") != std::string::npos || lower.find("wmv") != std::string::npos)
        return 0.0;
    return dStreamLength * 0.1;
}

Image GrabFrame(const std::string& path, double seconds, int w, int h, int* status) {
    int dummy = 0;
    // Binding to a local when status is null lets every path below set the result without a check.
    int& result = status ? *status : dummy;
    // A size of 0 is answered with kStatusFail before the library is asked to open anything.
    if (GetFileSize(path) == 0) {
        result = kStatusFail;
        return {};
    }
    av::InputFormatPtr fmt;
    result = OpenMediaFile(path, "GrabFrame", &fmt);
    if (result < 0) return {};
    const int index = FirstVideoStream(fmt.get());
    if (index < 0) {
        result = AVERROR_STREAM_NOT_FOUND;
        return {};
    }
    Image img;
    result = DecodeImageAt(fmt.get(), index, seconds, w, h, "GrabFrame", &img);
    return img;
}

std::string GrabImagePath() { return platform::TempFilePath(kGrabFileName); }

int GrabImage(const std::string& path, const std::string& bmp_path, std::string* message) {
    if (message) message->clear();
    if (bmp_path.empty()) {
        LogMessage(kLogWarn, "No temporary folder for the grab file in GrabImage.");
        return 0;
    }
    av::InputFormatPtr fmt;
    // The open result is kept rather than returned at once, because the old bitmap must be deleted
    // in either case.
    int ret = GetFileSize(path) == 0 ? kStatusFail : OpenMediaFile(path, "GrabImage", &fmt);
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, %s: open in GrabImage", ret, path.c_str());
    ::unlink(bmp_path.c_str());
    // The previous bitmap is already gone here, so a failed grab cannot leave another file's
    // picture for MakeThumbnail to load.
    if (ret < 0) return 0;

    LogMessage(kLogDebug, "ret=%d, %s %u", 0, "Get media stream count in GrabImage.", fmt->nb_streams);
    const int index = FirstVideoStream(fmt.get());
    if (index < 0) {
        char text[1200];
        // snprintf cuts a very long path to fit the buffer, and the end of the sentence is then
        // lost.
        std::snprintf(text, sizeof text, "%s is not a video media file.", path.c_str());
        LogMessage(kLogWarn, "%s", text);
        if (message) *message = text;
        return 0;
    }
    AVStream* st = fmt->streams[index];
    const double length = StreamLengthSeconds(fmt.get(), st);
    LogMessage(kLogDebug, "ret=%d, %s %.3f", 0, "Get the length of current stream in GrabImage.", length);
    const double when = GrabTimeSeconds(path, IsAsfContent(fmt.get()), length);

    Image img;
    // The list picture keeps the video's shape: a portrait video gets bands
    // at its sides rather than being stretched.
    ret = DecodeImageAt(fmt.get(), index, when, kThumbWidth, kThumbHeight, "GrabImage", &img, true);
    // The bitmap is written only after a successful decode; on failure ret keeps the decoder's
    // code for the log line.
    if (ret >= 0) ret = WriteBmpFile(bmp_path, img) ? 0 : AVERROR(EIO);
    LogMessage(ret < 0 ? kLogWarn : kLogDebug, "ret=%d, %s: picture at %.3f s in GrabImage", ret, path.c_str(), when);
    return ret == 0 ? 1 : 0;
}

int GrabImage(const std::string& path, std::string* message) {
    return GrabImage(path, GrabImagePath(), message);
}

ImagePtr MakeThumbnail(const std::string& path, const std::string& grab_path, const std::string& default_path,
                       std::string* message) {
    // The result of the grab does not matter here: loading its file decides.
    GrabImage(path, grab_path, message);
    // An empty grab_path means GrabImage wrote nothing, so the fallbacks are used directly.
    Image img = grab_path.empty() ? Image{} : ReadBmpFile(grab_path);
    if (img.empty()) {
        LogMessage(kLogWarn, "Load grab image %s false!", LowerCase(path).c_str());
        img = LoadPictureFile(default_path);
        LogMessage(kLogDebug, "Load default small preview image");
        if (img.empty()) {
            LogMessage(kLogWarn, "No default small preview image %s, plain picture used",
                       default_path.c_str());
            img = MakePlainPicture(kThumbWidth, kThumbHeight, 64, 64, 64);
        }
    }
    // A grabbed picture already has the list size, bands included; this is for a default picture
    // of other dimensions.
    if (img.width != kThumbWidth || img.height != kThumbHeight)
        img = ResampleImage(img, kThumbWidth, kThumbHeight);
    return std::make_shared<const Image>(std::move(img));
}

ImagePtr MakeThumbnail(const std::string& path, std::string* message) {
    // The two strings are joined without a separator, so the folder has to end with one.
    return MakeThumbnail(path, GrabImagePath(), GetAppFolder() + kDefaultThumbName, message);
}

}  // namespace media
