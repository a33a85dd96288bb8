// "Copy to the PSP when done" in the main window: the check box is kept in
// the settings file, and at the end of a batch the converted pairs go to the
// PSP found among fake removable drives, the completion window saying what
// was copied or why nothing was.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/settings.h"
#include "platform/free_space_fake.h"
#include "tools/mkmedia/mkmedia.h"
#include "transfer/fake_drives.h"
#include "ui/batch_driver.h"
#include "ui/information_dlg.h"
#include "ui/main_dlg.h"

namespace {

// Returns the whole file as text, or an empty string if it can't be opened.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct CopyCase {
    const char* name;
    bool checked;
    bool psp;                     // a PSP is plugged in
    std::optional<uint64_t> free; // the PSP's free bytes (nothing: the real count)
    bool copied;                  // the pair is on the PSP afterwards
    const char* summary;          // the summary's start; "" none
};

class CopyWhenDone : public ::testing::TestWithParam<CopyCase> {};

// One short clip is converted with the check box on or off. The test then compares the drive's
// folder, the completion window's summary and the saved settings with the row.
TEST_P(CopyWhenDone, BatchEndCopiesTheConvertedPairAndSaysSo) {
    const CopyCase& c = GetParam();
    mkmedia::TempDir dir("ui-copy-done");
    // The settings path outlives the window, so the old one is kept here and put back at the end.
    const std::string settingsBefore = SettingsFilePath();
    SetSettingsFilePath(dir.path() + "/Settings.ini");
    mkmedia::MediaRecipe r = mkmedia::preset("avi_mpeg4_pcm");
    r.duration = 1.0;
    const std::string source = dir.path() + "/holiday.avi";
    ASSERT_TRUE(mkmedia::make_media(r, source).ok);

    FakeDrives drives;
    drives.AddBlockDevice("sdb", FakeDrives::Kind::Removable);
    // Without a PSP a removable drive is still mounted, so no_psp shows that such a drive alone is
    // not taken for one.
    const std::string root = c.psp ? drives.MountPsp("sdb", "PSP") : drives.Mount("sdb", "CAMERA");
    if (c.free) platform::SetFakeFreeSpace(*c.free);

    {
        // The window lives in this inner block and is gone before the settings file is read back.
        CMainDlg dlg;
        dlg.Settings().strOutputFolder = dir.path() + "/out/";
        // Any message box during the run fails the test, and every question is answered with yes.
        dlg.Prompts().message = [](QWidget*, const QString& text) { ADD_FAILURE() << text.toStdString(); };
        dlg.Prompts().question = [](QWidget*, const QString&) { return true; };
        // Set before the batch starts, so that it searches the fake drives.
        dlg.Batch()->driveEnvironment = drives.Env();
        dlg.show();
        QCheckBox* box = dlg.CopyWhenDoneBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Copy to the PSP when done"));
        EXPECT_FALSE(box->isChecked());
        // The click lands near the left edge, on the box itself; the middle of a wide check box
        // can lie outside the area that reacts.
        if (c.checked) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        EXPECT_EQ(dlg.Settings().bCopyToPspWhenDone, c.checked);

        dlg.AddFiles({QString::fromStdString(source)});
        QString shown;
        bool hasLabel = false;
        // Stands in for showing the completion window. The label's text is copied here because
        // info is only lent for the call, and kClosed answers as if the user had closed it.
        dlg.Batch()->showInformation = [&](CInformationDlg& info) {
            hasLabel = info.CopySummary() != nullptr;
            if (hasLabel) shown = info.CopySummary()->text();
            return int(CInformationDlg::kClosed);
        };
        dlg.OnBtnStartconvert();
        platform::ClearFakeFreeSpace();

        // For no_psp this is a path on the camera drive, so the checks also prove that nothing was
        // written there.
        const fs::path folder = fs::path(root) / "MP_ROOT/100MNV01";
        EXPECT_EQ(fs::exists(folder / "M4V20005.MP4"), c.copied);
        EXPECT_EQ(fs::exists(folder / "M4V20005.THM"), c.copied);
        if (c.copied) {
            EXPECT_EQ(fs::file_size(folder / "M4V20005.MP4"), fs::file_size(dir.path() + "/out/M4V20005.MP4"));
        }
        const QString lines = dlg.Batch()->LastCopyLines().join('\n');
        // The label depends on the check box, not on success: no_psp and no_room still carry one,
        // with the reason.
        EXPECT_EQ(hasLabel, c.checked);
        EXPECT_EQ(shown, lines);
        if (*c.summary == '\0') {
            EXPECT_TRUE(lines.isEmpty()) << lines.toStdString();
        } else {
            EXPECT_TRUE(lines.startsWith(QString::fromUtf8(c.summary))) << lines.toStdString();
        }
        if (c.copied) {
            EXPECT_TRUE(lines.contains("M4V20005.MP4, M4V20005.THM")) << lines.toStdString();
        }
        ASSERT_TRUE(dlg.SaveSettingsNow());
    }
    // The choice is kept, as the last key of the file.
    const std::string saved = ReadAll(dir.path() + "/Settings.ini");
    const std::string key = std::string("[Copy To PSP When Done]\nCopy To PSP When Done=") + (c.checked ? "1" : "0") + "\n";
    // A file shorter than the key is compared whole, since the unsigned subtraction would wrap
    // around.
    EXPECT_EQ(saved.size() >= key.size() ? saved.substr(saved.size() - key.size()) : saved, key);
    ConversionSettings back;
    LoadSettings(back, dir.path() + "/Settings.ini");
    EXPECT_EQ(back.bCopyToPspWhenDone, c.checked);
    SetSettingsFilePath(settingsBefore);
}

// In the unchecked row a PSP is present, so only the check box can explain the missing copy. In
// no_room 4096 free bytes are too few for the pair. The names become test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyWhenDone,
    ::testing::Values(CopyCase{"unchecked", false, true, std::nullopt, false, ""},
                      CopyCase{"copied", true, true, std::nullopt, true, "Copied to the PSP at "},
                      CopyCase{"no_psp", true, false, std::nullopt, false,
                               "Nothing was copied to the PSP: no PSP was found."},
                      CopyCase{"no_room", true, true, uint64_t{4096}, false,
                               "Nothing was copied to the PSP: the files need "}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

}  // namespace
