/*
 * Builds a job list entry from a source path in a fixed order: playability test, probe, size and
 * length check, then row text and entry data. Each of the first three steps can return early with
 * a status, a message and a code, so the later steps work only on values that passed. The entry is
 * created after the last rejection, which leaves the item pointer null on every failure.
 */
#include "media/tracks.h"
#include "media/add_media.h"

#include <cstdio>

#include "app/log.h"
#include "app/video_title.h"
#include "media/frame_grab.h"
#include "media/item_text.h"
#include "media/probe.h"

namespace media {
namespace {

std::string InvalidFileText(const std::string& path) {
    std::string text = path;
    text += " is invalid video file!";
    return text;
}

}  // namespace

AddMediaResult AddMediaFile(const std::string& path, const ConversionSettings& settings,
                            const std::string& grab_path, const std::string& default_path) {
    AddMediaResult result;

    const int playback = CheckPlayBack(path);
    if (playback != 0) {
        result.status = AddMediaStatus::kNotPlayable;
        result.strMessage = kNoDecoderText;
        // A negative code is passed on as it is; a positive one is replaced by kStatusFail.
        result.nStatus = playback < 0 ? playback : kStatusFail;
        return result;
    }

    const MediaInfo info = ProbeMediaFile(path);
    // Logged before the status test, so a failed probe leaves its values in the log too, at
    // warning level.
    LogMessage(info.status < 0 ? kLogWarn : kLogDebug,
               "ret=%d, GetFileInfo(%s) in AddMediaFile: dFramerate=%.2f, dSourceLength=%.2f, bVideo=%d, "
               "nWidth=%d, nHeight=%d, nBitrate=%d",
               info.status, path.c_str(), info.dFramerate, info.dSourceLength, info.bVideo, info.nWidth,
               info.nHeight, info.nBitrate);
    if (info.status < 0) {
        result.status = AddMediaStatus::kInvalidFile;
        result.strMessage = InvalidFileText(path);
        result.nStatus = info.status;
        return result;
    }
    // The probe succeeded here, so there is no negative status to hand on and kStatusFail stands
    // in. The frame rate is logged but does not reject the file.
    if (info.dSourceLength == 0.0 || info.nWidth == 0 || info.nHeight == 0) {
        LogMessage(kLogWarn, "%s: no length or picture size: dFramerate=%.2f,dSourceLength=%.2f,nWidth=%i,nHeight=%i", path.c_str(), info.dFramerate,
                   info.dSourceLength, info.nWidth, info.nHeight);
        result.status = AddMediaStatus::kInvalidFile;
        result.strMessage = InvalidFileText(path);
        result.nStatus = kStatusFail;
        return result;
    }

    // Bytes to units of 1024 * 1024: 734003200 bytes give 700.
    const double dFileSizeMB = static_cast<double>(GetFileSize(path)) / 1048576.0;
    result.strItemText = BuildItemText(ItemTextForNewFile(
        path, dFileSizeMB, info.dSourceLength, info.dFramerate, info.nWidth, info.nHeight, settings));

    auto item = std::make_unique<VideoItemData>();
    item->filepath = path;
    item->dSourceLength = info.dSourceLength;
    // The product is not rounded: 10.5 s at 25 frames per second gives 262.5. A frame rate of 0
    // gives 0.
    item->dFrames = info.dSourceLength * info.dFramerate;
    item->dStartTime = 0.0;
    // With the start at 0, a new entry covers the whole source.
    item->dEndTime = info.dSourceLength;
    item->nWidth = info.nWidth;
    item->nHeight = info.nHeight;
    item->dFileSizeMB = static_cast<double>(GetFileSize(path)) / 1048576.0;
    item->dFramerate = info.dFramerate;
    item->tracks = DefaultTrackChoice(ProbeTracks(path), settings.strAudioLanguage, settings.strSubtitleLanguage);
    // The track text goes on a line of its own below the row text, and no blank line is added when
    // it is empty.
    if (!item->tracks.strText.empty()) result.strItemText += "\n" + item->tracks.strText;
    item->strDefaultTitle = DefaultVideoTitle(path, ProbeSourceTags(path).strTitle);
    // A grab note goes into strGrabMessage only; the status still becomes kAdded below.
    item->pThumbImage = MakeThumbnail(path, grab_path, default_path, &result.strGrabMessage);

    result.item = std::move(item);
    result.status = AddMediaStatus::kAdded;
    return result;
}

AddMediaResult AddMediaFile(const std::string& path, const ConversionSettings& settings) {
    return AddMediaFile(path, settings, GrabImagePath(), GetAppFolder() + kDefaultThumbName);
}

}  // namespace media
