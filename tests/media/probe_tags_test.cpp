// The source's own tags a converted video takes over: its title tag (any
// language) and, when there is none, nothing.
#include <gtest/gtest.h>

#include "media/probe.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

TEST(ProbeSourceTags, TitleTagOrNothing) {
    mkmedia::TempDir dir("probe-tags");
    mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_pcm");
    r.duration = 0.5;
    r.title = "Le Voyage de Chihiro 千と千尋";
    ASSERT_TRUE(mkmedia::make_media(r, dir.file("tagged.avi")).ok);
    r.title.clear();
    ASSERT_TRUE(mkmedia::make_media(r, dir.file("plain.avi")).ok);

    EXPECT_EQ(media::ProbeSourceTags(dir.file("tagged.avi")).strTitle, "Le Voyage de Chihiro 千と千尋");
    EXPECT_EQ(media::ProbeSourceTags(dir.file("plain.avi")).strTitle, "");
    const media::SourceTags none = media::ProbeSourceTags(dir.file("missing.avi"));
    EXPECT_EQ(none.strTitle, "");
    EXPECT_EQ(none.nCreationTime, 0);
}

}  // namespace
