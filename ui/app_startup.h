// The program window's start-up: checks for a display, makes the
// application object, loads the skin and runs the main window until it
// closes.
#pragma once

#include <string>
#include <vector>

// True when a window can be shown: a platform is named in QT_QPA_PLATFORM,
// or DISPLAY / WAYLAND_DISPLAY is set. why gets the one-line reason when not.
bool DisplayAvailable(std::string* why);

// The window's one option: its log goes to standard error as well as to the
// log file.
inline constexpr const char* kVerboseOption = "--verbose";

// Whether the arguments ask for the program window: none, or only files
// (an argument that is an existing file, or a missing one whose name holds
// a "/" or a "."), optionally with --verbose. Commands, other options,
// folders and other words are for the headless front-end.
bool IsWindowInvocation(const std::vector<std::string>& args);

// The window's log filter: the debugging lines are left out unless
// MJPEG_VERBOSITY or --verbose asks for them (RunMainWindow sets it).
bool WindowLogFilter(int level);

// Runs the program window with the given files added; returns the exit
// status. Without a display it says so in one line and returns 1.
int RunMainWindow(int argc, char** argv, const std::vector<std::string>& files);
