// tavelo-psp: the headless commands; without a command, the program window
// (files given on the command line are added to its job list).
#include <string>
#include <vector>

#include "cli/cli_convert.h"
#include "ui/app_startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (IsWindowInvocation(args)) return RunMainWindow(argc > 0 ? 1 : 0, argv, args);
    return TaveloMain(argc, argv);
}
