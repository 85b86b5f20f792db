/*
 * Gives the engine's version as a string literal that stays valid for the whole run.
 */
#include "lumiq/version.h"

const char* lumiq_engine_version() { return "5.2.9"; }
