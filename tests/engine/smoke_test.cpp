/*
 * Checks that a bare program name makes the engine return 0.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"

TEST(EngineSmoke, NoArgumentsTranscodesNothing) {
    char arg0[] = "tavelo-engine";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(engine_main(1, argv), 0);
}
