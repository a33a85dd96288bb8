/*
 * Checks decisions made around the start of the window: whether a display can be used, whether the
 * arguments ask for a window or a command, and which files the open dialog's filters let through.
 * The tests are independent tables of inputs and expected answers. The display test changes the
 * environment of the whole process and therefore puts its three variables back at the end.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cstdlib>

#include "ui/app_startup.h"
#include "ui/prompts.h"

namespace {

TEST(Startup, DisplayCheck) {
    struct Case {
        // A null pointer stands for a variable that is unset, an empty string for one that is set
        // but empty; neither counts as a display.
        const char *platform, *display, *wayland;
        bool available;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false}, {"", "", "", false},        {"offscreen", nullptr, nullptr, true},
        {nullptr, ":0", nullptr, true},     {nullptr, nullptr, "wayland-0", true},
    };
    // The values are copied because setenv() may invalidate what getenv() returned. had keeps
    // unset apart from empty for the restoring loop.
    std::string saved[3];
    const char* names[3] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
    }
    for (const Case& c : cases) {
        const char* values[3] = {c.platform, c.display, c.wayland};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        std::string why;
        EXPECT_EQ(DisplayAvailable(&why), c.available);
        EXPECT_EQ(why.empty(), c.available);
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST(Startup, WindowOrCommand) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        bool window;
    };
    // A path without an extension, such as /videos/a, still opens the window, while an option
    // prevents it even after a file name.
    const Case cases[] = {
        {{}, true},
        {{"movie.avi"}, true},
        {{"/videos/a", "b.mpg"}, true},
        {{"convert", "a.avi"}, false},
        {{"--help"}, false},
        {{"a.avi", "--version"}, false},
        {{"conver"}, false},  // a mistyped command is not a file
        {{"/tmp"}, false},    // nor is a folder
    };
    for (const Case& c : cases) EXPECT_EQ(IsWindowInvocation(c.args), c.window) << (c.args.empty() ? "" : c.args[0]);
}

TEST(OpenFileFilters, DescriptionsPatternsAndCase) {
    int count = 0;
    const VideoFilter* filters = VideoFilters(&count);
    // "All video files" first and "All files" last around the long-standing
    // entries, which keep their texts and order.
    ASSERT_GE(count, 13);
    EXPECT_STREQ(filters[0].description, "All video files");
    EXPECT_STREQ(filters[1].description, "All Supported Video Media Format");
    EXPECT_STREQ(filters[count - 1].description, "All files");
    for (int i = 2; i < count - 1; ++i) EXPECT_EQ(std::string(filters[i].description).rfind("\t\t\t\t\t", 0), 0u);
    filters += 1;  // the cases below count from the long-standing first entry

    auto matches = [](const VideoFilter& f, const QString& file) {
        QString filter = QtNameFilter(f);
        // Cuts out the pattern list: "Clips (*.avi *.mpg)" gives "*.avi *.mpg". Searching for the
        // last bracket lets a description contain brackets of its own.
        QString patterns = filter.mid(filter.lastIndexOf('(') + 1).chopped(1);
        // The expression is built without a case option, so a match for holiday.AVI has to come
        // from the pattern itself.
        for (const QString& p : patterns.split(' ', Qt::SkipEmptyParts))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(file).hasMatch())
                return true;
        return false;
    };
    struct Case {
        int filter;
        const char* file;
        bool match;
    };
    // Index -1 is "All video files", because filters was moved on by one; 11 is index 12 of the
    // full list, which exists because count is at least 13.
    const Case cases[] = {
        {0, "holiday.AVI", true}, {0, "clip.Mpg", true},  {0, "film.rmvb", true}, {0, "song.mp3", false},
        {-1, "clip.MKV", true},   {-1, "talk.webm", true}, {-1, "song.mp3", false}, {11, "x.Mp4", true},
        {1, "x.avi", true},       {1, "x.mov", false},    {4, "xmpg", true},      {7, "a.RM", true},
        {10, "a.swf", true},      {8, "VCD.DAT", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches(filters[c.filter], QString::fromLatin1(c.file)), c.match) << c.filter << " " << c.file;
}

}  // namespace
