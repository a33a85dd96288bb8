#include "ui/app_startup.h"

#include <QApplication>
#include <QList>
#include <QPair>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "app/log.h"
#include "ui/main_dlg.h"
#include "ui/quit_signals.h"
#include "ui/skin.h"

namespace {
bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// While the application object connects to the display, Qt's messages are
// held back; should it give up (a display that is named but not there), the
// program says so in one line and ends with status 1 instead of aborting.
QtMessageHandler g_previousHandler = nullptr;
QList<QPair<QtMsgType, QString>> g_heldMessages;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        const char* display = std::getenv("WAYLAND_DISPLAY");
        if (!display || !*display) display = std::getenv("DISPLAY");
        std::fprintf(stderr, "tavelo-psp: cannot open the program window on display %s; use a command instead "
                     "(tavelo-psp --help)\n", display && *display ? display : "(none)");
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_heldMessages.append({type, text});
}
}  // namespace

bool WindowLogFilter(int level) { return level < kLogInfo; }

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
        if (a == kVerboseOption) continue;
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
    g_previousHandler = qInstallMessageHandler(StartupMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    // From here on the log (with the libraries' own messages) goes to the
    // log file; --verbose or TAVELO_VERBOSE=1 keeps it on standard error too.
    bool verbose = Set("TAVELO_VERBOSE") && std::string(std::getenv("TAVELO_VERBOSE")) != "0";
    for (const std::string& f : files)
        if (f == kVerboseOption) verbose = true;
    if (!verbose && !std::getenv("MJPEG_VERBOSITY")) SetLogFilter(&WindowLogFilter);
    std::string logError;
    if (!StartLogFile(DefaultLogFilePath(), verbose, &logError))
        std::fprintf(stderr, "tavelo-psp: no log file (%s); the log stays on standard error\n", logError.c_str());
    for (const auto& held : g_heldMessages)
        if (held.first != QtDebugMsg) std::fprintf(stderr, "%s\n", held.second.toLocal8Bit().constData());
    g_heldMessages.clear();
    QApplication::setApplicationName(QStringLiteral("Tavelo PSP Video Converter"));
    QApplication::setDesktopFileName(QStringLiteral("tavelo-psp"));
    LoadSkin(app);

    CMainDlg dialog;
    // A logout, a shutdown or a closed terminal closes the window as its
    // close box does, keeping the list and the settings.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &dialog, &CMainDlg::CloseOnSignal);
    QStringList paths;
    for (const std::string& f : files)
        if (f != kVerboseOption) paths << QString::fromStdString(f);
    dialog.show();
    // The last session's list first, then the files given on the command line.
    QTimer::singleShot(0, &dialog, [&dialog, paths] {
        dialog.RestoreJobList();
        if (!paths.isEmpty()) dialog.AddFiles(paths);
    });
    // The program ends when its window closes.
    QObject::connect(&dialog, &QDialog::finished, &app, &QApplication::quit);
    return app.exec();
}
