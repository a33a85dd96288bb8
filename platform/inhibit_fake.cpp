/*
 * Stands in for the idle inhibitor without any bus, counting live objects and reporting both
 * inhibitions as granted.
 */
#include "platform/inhibit_fake.h"

#include "platform/inhibit.h"

namespace platform {
namespace {

int g_held = 0;
// Outlives the object that set it, so it stays readable after destruction.
std::string g_reason;

}  // namespace

struct IdleInhibitor::State {};

IdleInhibitor::IdleInhibitor(const std::string& app, const std::string& reason) : m_state(new State) {
    ++g_held;
    g_reason = reason;
}

IdleInhibitor::~IdleInhibitor() { --g_held; }

bool IdleInhibitor::ScreenSaverInhibited() const { return true; }
bool IdleInhibitor::SleepInhibited() const { return true; }

int FakeIdleInhibitorsHeld() { return g_held; }
std::string FakeIdleInhibitReason() { return g_reason; }

}  // namespace platform
