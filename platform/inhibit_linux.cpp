#include <optional>

#include "platform/desktop_bus.h"
#include "platform/inhibit.h"

namespace platform {

struct IdleInhibitor::State {
    QDBusConnection session = QDBusConnection::sessionBus();
    std::optional<uint32_t> cookie;
    // The login manager keeps its lock while this descriptor is open; the
    // object closes its copy when it is destroyed.
    QDBusUnixFileDescriptor sleepLock;
};

IdleInhibitor::IdleInhibitor(const std::string& app, const std::string& reason) : m_state(new State) {
    const QString who = QString::fromStdString(app);
    const QString why = QString::fromStdString(reason);
    m_state->cookie = InhibitScreenSaver(m_state->session, who, why);
    m_state->sleepLock = InhibitLogin(QDBusConnection::systemBus(), QStringLiteral("idle:sleep"), who, why);
}

IdleInhibitor::~IdleInhibitor() {
    if (m_state->cookie) UnInhibitScreenSaver(m_state->session, *m_state->cookie);
}

bool IdleInhibitor::ScreenSaverInhibited() const { return m_state->cookie.has_value(); }
bool IdleInhibitor::SleepInhibited() const { return m_state->sleepLock.isValid(); }

}  // namespace platform
