#pragma once

// Names the engine library exports. Everything else stays inside libLumiqHalWin32.so.
#if defined(LUMIQ_BUILDING_ENGINE)
#define LUMIQ_API __attribute__((visibility("default")))
#else
#define LUMIQ_API
#endif
