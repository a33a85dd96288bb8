// tavelo-psp: the headless commands; without a command, the program window
// (files given on the command line are added to its job list).
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli/cli_convert.h"
#include "ui/app_startup.h"

namespace {

// An argument names a file when it exists or looks like a path or a file
// name; anything else is taken for a command.
bool LooksLikeFile(const std::string& arg) {
    struct stat st;
    if (::stat(arg.c_str(), &st) == 0) return true;
    return arg.find('/') != std::string::npos || arg.find('.') != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    bool window = true;
    for (const std::string& a : args)
        if (a.empty() || a[0] == '-' || !LooksLikeFile(a)) window = false;
    if (window) return RunMainWindow(argc > 0 ? 1 : 0, argv, args);
    return TaveloMain(argc, argv);
}
