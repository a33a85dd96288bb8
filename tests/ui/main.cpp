// The window tests run on the offscreen platform with one application object
// and a settings file of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/settings.h"
#include "tools/mkmedia/mkmedia.h"
#include "ui/skin.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    mkmedia::TempDir settingsDir("ui-settings");
    SetSettingsFilePath(settingsDir.path() + "/Settings.ini");
    return RUN_ALL_TESTS();
}
