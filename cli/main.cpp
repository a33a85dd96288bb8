// tavelo-psp: the headless commands; without a command, the program window.
#include "cli/cli_convert.h"

int main(int argc, char** argv) { return TaveloMain(argc, argv); }
