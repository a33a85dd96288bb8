// The documented default output settings, checked field by field (all but
// the output folder, whose expected text each test states itself).
#pragma once

#include <gtest/gtest.h>

#include "app/model.h"

inline void ExpectDefaultSettingsExceptFolder(const ConversionSettings& s) {
    EXPECT_EQ(s.nProfileIndex, 2);
    EXPECT_EQ(s.nResolutionIndex, 2);
    EXPECT_EQ(s.nOutputWidth, 400);
    EXPECT_EQ(s.nOutputHeight, 192);
    EXPECT_EQ(s.nFramerateIndex, 0);
    EXPECT_DOUBLE_EQ(s.dOutputFramerate, 14.985);
    EXPECT_EQ(s.nVideoBitrate, 450);
    EXPECT_EQ(s.nAudioBitrate, 48);
    EXPECT_EQ(s.nChannelsIndex, 1);
    EXPECT_EQ(s.nChannels, 2);
    EXPECT_FALSE(s.bKeepAspect);
    EXPECT_EQ(s.nVolume, 100);
    EXPECT_FALSE(s.b2PassEncode);
    EXPECT_EQ(s.nVideoFileNumber, 20005);
    EXPECT_FALSE(s.bShutdownComputer);
    EXPECT_EQ(s.nAspectRatio, 1);
    EXPECT_EQ(s.nVideoFormatIndex, 0);  // MPEG-4
}
