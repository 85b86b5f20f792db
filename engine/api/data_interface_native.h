// The native behind the script function "pellux_DataInterface" (see data_interface_native.cpp).
// It reaches its callbacks through the player's host, a CLumiqHalWin32; under any other host it
// answers reads with empty results and ignores writes.
#pragma once

#include "runtime/script_value.h"

constexpr char kDataInterfaceFunctionName[] = "pellux_DataInterface";

NativeFunction data_interface_native();
