// The native behind the script function "pellux_DataInterface" (see data_interface_native.cpp).
// It reaches its callbacks through the player's host, a CLumiqHalWin32; under any other host it
// answers reads with empty results and ignores writes.
#pragma once

#include "lumiq/pxs.h"

constexpr char kDataInterfaceFunctionName[] = "pellux_DataInterface";

// The body of the native function (a PXS callback).
void data_interface_call(lqCore* player, PXSObject* self, int32_t count, PXSValue* values, PXSValue* result);
