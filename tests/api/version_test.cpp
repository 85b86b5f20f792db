#include <gtest/gtest.h>

#include <cstring>

#include "lumiq/version.h"

TEST(EngineVersion, IsTheOneContentCompares) { EXPECT_STREQ(lumiq_engine_version(), "5.2.9"); }
