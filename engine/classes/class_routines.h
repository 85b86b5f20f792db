// The registration routines of the classes this layer adds to _global, for whoever builds a
// runtime's _global to install as its class_routines.
#pragma once

#include "runtime/global_object.h"

extern const GlobalClassRoutines kEngineClassRoutines;
