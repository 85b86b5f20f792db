#pragma once

#include "lumiq/export.h"

// Conversion between Windows code page 949 (KS X 1001 in EUC form plus the Unified Hangul Code
// extension) and UTF-16. They need no player and no operating-system conversion service.
//
// - Characters without a mapping are dropped, never replaced: the output never holds U+FFFD,
//   and U+FFFD or a surrogate in a UTF-16 source is dropped like any unmapped character.
// - A lead byte cut off by the end of the source, a byte 0x80 or 0xFF, or a lead followed by a
//   byte that cannot be a trail is dropped as one byte; a well-formed two-byte code without a
//   mapping is dropped as two bytes.
// - Capacities count the terminating zero. The output is always zero-terminated when the
//   capacity is above 0 (and the destination not null); the walk stops at the first character
//   that no longer fits, so a two-byte code is never split. A capacity of 0 or below writes
//   nothing and answers 0.
// - A null source converts as an empty one.

// length < 0: up to the source's terminating zero; otherwise exactly length bytes (a zero byte
// among them is the character U+0000). Returns the characters written, without the zero.
LUMIQ_API int MultiByte2WideChar(const char* source, int length, char16_t* destination, int capacity);
// length < 0: up to the source's terminating zero; otherwise exactly length characters.
// Returns the bytes written, without the zero.
LUMIQ_API int WideChar2MultiByte(const char16_t* source, int length, char* destination, int capacity);
// MultiByte2WideChar of a zero-terminated source.
LUMIQ_API int MultiByte2TCHAR(const char* source, char16_t* destination, int capacity);
// WideChar2MultiByte of a zero-terminated source.
LUMIQ_API int TCHAR2MultiByte(const char16_t* source, char* destination, int capacity);
