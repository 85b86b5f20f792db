#pragma once

#include "lumiq/export.h"

// The engine version: the root timeline's "$version" text and the limit that the
// engine-version tag of content is compared with.
#define LUMIQ_ENGINE_VERSION_MAJOR 5
#define LUMIQ_ENGINE_VERSION_MINOR 2
#define LUMIQ_ENGINE_VERSION_BUILD 9

LUMIQ_API const char* lumiq_engine_version();
