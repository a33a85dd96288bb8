// One QApplication for the widget tests, off screen.
#pragma once

#include <QApplication>

// Returns the existing QApplication or creates one that is never deleted; argc and argv are static
// because Qt keeps using them.
inline QApplication* EnsureApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_transfer";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}
