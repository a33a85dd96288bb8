// The engine lets the window's pending events through after every packet
// and the table rebuild after every file; this is the routine it calls. It
// also measures the longest time the event loop went without a turn.
#pragma once

#include <cstdint>

// Installs the pump into the engine (once per process is enough).
void InstallEventPump();
// Starts a new measurement.
void ResetPumpGap();
// The longest time between the end of one pump call and the start of the
// next since the last reset, microseconds; and the number of calls.
int64_t MaxPumpGapMicroseconds();
int64_t PumpCalls();
