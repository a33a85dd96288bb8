// The job list row text and its refresh from the job table.
#include <gtest/gtest.h>

#include <fstream>

#include "media/item_text.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

// The baseline row: a 10.0 MB source of 90.5 s at 25 fps, untrimmed because the end time equals
// the source length. The frame count in its text is the plain product 90.5 * 25 = 2262.5, so it
// may have a fraction.
media::ItemTextInput Example() {
    media::ItemTextInput in;
    in.nWidth = 640;
    in.nHeight = 480;
    in.dFileSizeMB = 10485760 / 1048576.0;
    in.dSourceLength = 90.5;
    in.dFramerate = 25.0;
    in.dStartTime = 0.0;
    in.dEndTime = 90.5;
    in.filepath = "/home/ann/Videos/party.avi";
    in.nVideoBitrate = 450;
    in.nAudioBitrate = 48;
    in.nChannels = 2;
    return in;
}

TEST(ItemText, ExampleRowWithExactSeparators) {
    EXPECT_EQ(media::BuildItemText(Example()),
              "Dimension:640 x 480   File size:10.0M   Duration:00:01:30\r\n"
              "Frame rate:25.000   Frames:2262.5\r\n"
              "Start time:00:00:00 <-> End time:00:01:30\r\n"
              "/home/ann/Videos/party.avi\n"
              "Output filesize: 6.54M");
}

TEST(ItemText, TrimChangesOnlyTheTimeLineAndTheEstimate) {
    media::ItemTextInput in = Example();
    in.dStartTime = 30.0;
    // The clock drops fractions, so 60.9 s prints as 00:01:00, but the estimate uses the exact
    // range: 6.54M * 30.9 / 90.5 = 2.23M. A whole 30 s would give 2.17M.
    in.dEndTime = 60.9;
    EXPECT_EQ(media::BuildItemText(in),
              "Dimension:640 x 480   File size:10.0M   Duration:00:01:30\r\n"
              "Frame rate:25.000   Frames:2262.5\r\n"
              "Start time:00:00:30 <-> End time:00:01:00\r\n"
              "/home/ann/Videos/party.avi\n"
              "Output filesize: 2.23M");
}

TEST(ItemText, LongDurationsKeepAllHourDigits) {
    media::ItemTextInput in = Example();
    // 360000.9 s has to print as 100:00:00, which catches both an hour field cut to two digits and
    // rounding up to 100:00:01.
    in.dSourceLength = 100 * 3600 + 0.9;
    in.dEndTime = in.dSourceLength;
    const std::string text = media::BuildItemText(in);
    EXPECT_NE(text.find("Duration:100:00:00\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("End time:100:00:00\r\n"), std::string::npos) << text;
}

TEST(ItemText, NewFileStartsWithTheWholeRange) {
    ConversionSettings settings;  // 450 / 48 / 2 channels
    const media::ItemTextInput in =
        media::ItemTextForNewFile("/home/ann/Videos/party.avi", 10.0, 90.5, 25.0, 640, 480, settings);
    EXPECT_EQ(media::BuildItemText(in), media::BuildItemText(Example()));
}

TEST(ItemText, RefreshRereadsFileSizesAndFollowsTheSettings) {
    mkmedia::TempDir dir("itemtext");
    ASSERT_TRUE(dir.ok());
    const std::string present = dir.file("present.avi");
    {
        // The inner scope closes the stream, so all 1572864 bytes are on disk before the refresh
        // asks for the file's size.
        std::ofstream out(present, std::ios::binary);
        out << std::string(3 * 1048576 / 2, 'x');  // 1.5 MiB
    }
    SourceTable jobs(2);
    jobs[0].filepath = present;
    jobs[0].nWidth = 320;
    jobs[0].nHeight = 240;
    jobs[0].dSourceLength = 90.5;
    jobs[0].dFramerate = 25.0;
    jobs[0].dStartTime = 0.0;
    jobs[0].dEndTime = 90.5;
    jobs[1] = jobs[0];
    // Nothing creates this file. Its row still has to appear, with a size of 0.0M, so that texts
    // and jobs keep the same indexes.
    jobs[1].filepath = dir.file("deleted.avi");

    ConversionSettings settings;
    std::vector<std::string> texts = media::RefreshItemTexts(jobs, settings);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("File size:1.5M   "), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("File size:0.0M   "), std::string::npos) << texts[1];
    EXPECT_NE(texts[0].find("Output filesize: 6.54M"), std::string::npos);

    // The audio rate counts per channel: the total falls from 450 + 2 * 48 = 546 to 498, and 6.54M
    // shrinks in that proportion to about 5.97M.
    settings.nChannels = 1;  // every row's estimate drops at once
    texts = media::RefreshItemTexts(jobs, settings);
    for (const std::string& t : texts) EXPECT_NE(t.find("Output filesize: 5.97M"), std::string::npos) << t;

    EXPECT_TRUE(media::RefreshItemTexts({}, settings).empty());
}

}  // namespace
