// Small files of the kinds a PSP lists, for the transfer tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/mkmedia/mkmedia.h"

// The start of a 160 x 120 JPEG (the thumbnail check reads no further),
// padded to `size` bytes.
inline void WriteThumbnail(const std::filesystem::path& path, size_t size = 300, int height = 120) {
    static constexpr char kStart[] = "\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x78\x00\xA0\x03\x01\x22\x00\x02\x11\x01"
                                     "\x03\x11\x01";
    std::string jpeg(kStart, sizeof kStart - 1);
    jpeg[8] = static_cast<char>(height);
    if (jpeg.size() + 2 < size) jpeg += std::string(size - jpeg.size() - 2, '\0');
    jpeg += "\xFF\xD9";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << jpeg;
}

// The recipe of a small whole PSP video: MPEG-4 (or, with `avc`, Main-profile
// H.264 at level 3.0) and AAC sound at 24000 Hz in the "psp" container.
inline mkmedia::MediaRecipe PspVideoRecipe(bool avc = false, double seconds = 0.5) {
    mkmedia::MediaRecipe recipe;
    recipe.container = "psp";
    recipe.width = 160;
    recipe.height = 120;
    recipe.audio_codec = "aac";
    recipe.sample_rate = 24000;
    recipe.duration = seconds;
    if (avc) {
        recipe.video_codec = "libx264";
        recipe.video_options = {{"preset", "superfast"}, {"profile", "main"}, {"level", "30"}, {"threads", "1"},
                                {"x264-params", "ref=1:weightp=0:b-pyramid=none"}};
    }
    return recipe;
}

// The video of PspVideoRecipe written at `path`.
inline void WritePspVideo(const std::filesystem::path& path, bool avc = false) {
    std::filesystem::create_directories(path.parent_path());
    const mkmedia::Result made = mkmedia::make_media(PspVideoRecipe(avc), path.string());
    ASSERT_TRUE(made.ok) << made.error;
}
