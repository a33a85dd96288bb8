// Keeps the screen saver and idle sleep away while the main window exists.
#pragma once

#include <memory>
#include <string>

namespace platform {

// Asks the desktop session's screen saver and the login manager not to
// blank the screen or suspend on idle, for as long as the object lives. A
// missing bus or service is skipped silently: the program runs the same,
// only the screen may blank. What was granted is given back by the
// destructor; should the process end without it, the bus drops the
// inhibitors with the process's connections.
class IdleInhibitor {
  public:
    // app: the program's name shown by the desktop; reason: why it asks.
    IdleInhibitor(const std::string& app, const std::string& reason);
    ~IdleInhibitor();
    IdleInhibitor(const IdleInhibitor&) = delete;
    IdleInhibitor& operator=(const IdleInhibitor&) = delete;

    bool ScreenSaverInhibited() const;
    bool SleepInhibited() const;

    struct State;

  private:
    std::unique_ptr<State> m_state;
};

}  // namespace platform
