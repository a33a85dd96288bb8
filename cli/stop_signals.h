// Ctrl-C, SIGTERM and SIGHUP for the headless commands. A signal that was
// ignored when the program started (nohup, a shell's background job) stays
// ignored: only the others get the handler.
#pragma once

#include <signal.h>

class StopSignals {
  public:
    // Installs handler for SIGINT, SIGTERM and SIGHUP (one-shot: a second
    // signal ends the program at once), except where the signal is ignored.
    explicit StopSignals(void (*handler)(int));
    // Puts back what was there before.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_old[3] = {};
    bool m_installed[3] = {};
};
