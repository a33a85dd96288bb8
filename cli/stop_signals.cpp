/*
 * Installs one handler for the three stop signals and restores the earlier actions when the object
 * goes.
 */
#include "cli/stop_signals.h"

StopSignals::StopSignals(void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int i = 0; i < 3; ++i) {
        struct sigaction current = {};
        if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN) continue;  // nohup: keep it ignored
        // Records success per signal, so the destructor never restores an m_old entry that was not
        // filled.
        m_installed[i] = sigaction(kSignals[i], &sa, &m_old[i]) == 0;
    }
}

StopSignals::~StopSignals() {
    for (int i = 0; i < 3; ++i)
        if (m_installed[i]) sigaction(kSignals[i], &m_old[i], nullptr);
}
