/*
 * Lets the engine run the Qt event loop through a plain function, and keeps the timing in
 * file-level variables that last until ResetPumpGap.
 */
#include "ui/event_pump.h"

#include <QCoreApplication>
#include <chrono>

#include "engine/engine.h"

namespace {

int64_t NowMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// When the last call ended; -1 before the first, so that call measures no gap.
int64_t g_lastReturn = -1;
int64_t g_maxGap = 0;
int64_t g_calls = 0;

void Pump() {
    int64_t now = NowMicroseconds();
    if (g_lastReturn >= 0 && now - g_lastReturn > g_maxGap) g_maxGap = now - g_lastReturn;
    ++g_calls;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Taken after the events ran, so time spent in their handlers is not counted as a gap.
    g_lastReturn = NowMicroseconds();
}

}  // namespace

void InstallEventPump() { engine_set_message_pump(&Pump); }

void ResetPumpGap() {
    g_lastReturn = -1;
    g_maxGap = 0;
    g_calls = 0;
}

int64_t MaxPumpGapMicroseconds() { return g_maxGap; }
int64_t PumpCalls() { return g_calls; }
