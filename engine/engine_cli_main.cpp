// The standalone engine command: its arguments are the engine's argument
// vector, argv[0] included.
#include "engine/engine.h"

int main(int argc, char** argv) {
    engine_set_standalone(true);
    return engine_main(argc, argv);
}
