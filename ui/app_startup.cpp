#include "ui/app_startup.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "ui/main_dlg.h"
#include "ui/skin.h"

namespace {
bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}
}  // namespace

bool DisplayAvailable(std::string* why) {
    if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return true;
    if (why)
        *why = "no display: set DISPLAY or WAYLAND_DISPLAY to open the program window, "
               "or use a command (tavelo-psp --help)";
    return false;
}

bool IsWindowInvocation(const std::vector<std::string>& args) {
    static const char* const kCommands[] = {"convert", "transfer", "help"};
    if (!args.empty())
        for (const char* command : kCommands)
            if (args[0] == command) return false;
    for (const std::string& a : args) {
        if (a.empty() || a[0] == '-') return false;
        struct stat st;
        if (::stat(a.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (a.find('/') == std::string::npos && a.find('.') == std::string::npos) return false;
    }
    return true;
}

int RunMainWindow(int argc, char** argv, const std::vector<std::string>& files) {
    std::string why;
    if (!DisplayAvailable(&why)) {
        std::fprintf(stderr, "tavelo-psp: %s\n", why.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavelo PSP Video Converter"));
    QApplication::setDesktopFileName(QStringLiteral("tavelo-psp"));
    LoadSkin(app);

    CMainDlg dialog;
    QStringList paths;
    for (const std::string& f : files) paths << QString::fromStdString(f);
    dialog.show();
    if (!paths.isEmpty()) QTimer::singleShot(0, &dialog, [&dialog, paths] { dialog.AddFiles(paths); });
    // The program ends when its window closes.
    QObject::connect(&dialog, &QDialog::finished, &app, &QApplication::quit);
    return app.exec();
}
