#include "ui/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "app/log.h"

namespace {

// One pipe for the process: [0] is read by the notifier, [1] written by the handler.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[NSIG];

extern "C" void OnQuitSignal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (g_pipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
            LogMessage(kLogError, "The window cannot watch for SIGTERM, SIGHUP and SIGINT: socketpair failed");
            g_pipe[0] = g_pipe[1] = -1;
            return;
        }
    }
    m_pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
    for (int sig : kQuitSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // Ignored by whoever started the program (nohup): it stays so.
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = &OnQuitSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (::sigaction(sig, &sa, &g_previous[sig]) == 0) m_handled.push_back(sig);
    }
}

QuitSignals::~QuitSignals() {
    for (int sig : m_handled) ::sigaction(sig, &g_previous[sig], nullptr);
}

void QuitSignals::onReadable() {
    unsigned char bytes[16];
    ssize_t n;
    int last = 0;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) last = bytes[n - 1];
    if (last != 0) emit quitRequested(last);
}
