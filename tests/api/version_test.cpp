#include <gtest/gtest.h>

#include <cstring>

#include "lumiq/lq_core.h"

// One export tells the engine's version: the one content's engine-version tag is compared with.
TEST(EngineVersion, IsTheOneContentCompares) { EXPECT_STREQ(px_player_get_engine_version(), "5.2.9"); }
