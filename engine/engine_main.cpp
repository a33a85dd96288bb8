#include "engine.h"
#include "engine_state.h"

int engine_main(int argc, char** argv) {
    engine::reset_option_state();
    return 0;
}
