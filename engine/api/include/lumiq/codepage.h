#pragma once

#include "lumiq/export.h"

// Conversion between Windows code page 949 (KS X 1001 in EUC form plus the Unified Hangul Code
// extension) and UTF-16. Characters without a mapping are dropped, never replaced; the output is
// always zero-terminated when the capacity is above 0. Capacities count the terminating zero.

// length < 0: up to the source's terminating zero. Returns the characters written, without the zero.
LUMIQ_API int MultiByte2WideChar(const char* source, int length, char16_t* destination, int capacity);
// length < 0: up to the source's terminating zero. Returns the bytes written, without the zero.
LUMIQ_API int WideChar2MultiByte(const char16_t* source, int length, char* destination, int capacity);
LUMIQ_API int MultiByte2TCHAR(const char* source, char16_t* destination, int capacity);
LUMIQ_API int TCHAR2MultiByte(const char16_t* source, char* destination, int capacity);
