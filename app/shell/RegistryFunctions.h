#pragma once

// Single-value registry helpers used across the shell, and the digit filter of the numeric
// input screen. The registry is the platform's; every helper opens and closes its own key, so
// callers hold no handles. Failures are silent: the results say what happened, nothing more.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

// Reads the REG_SZ value `name` of `root`\`path` into `buffer` (`sizeBytes` bytes). True when
// the text and its terminating zero fit; the buffer then always holds a terminated text. A
// value that does not fit, a missing key or value, and a value of another type leave the
// buffer untouched and answer false (a stored value without its terminating zero is accepted).
bool RegReadString(platform::Registry& registry, platform::RegKey root, std::u16string_view path,
                   std::u16string_view name, char16_t* buffer, std::uint32_t sizeBytes);

// Stores the 4-byte value `name` in `*out`, or `fallback` when the key or the value cannot be
// read or the value is not exactly 4 bytes. A 4-byte value of another type is taken by its bytes,
// as the phone's query gives them.
void RegReadDword(platform::Registry& registry, platform::RegKey root, std::u16string_view path,
                  std::u16string_view name, std::uint32_t* out, std::uint32_t fallback);

// Write one value, creating the key when it does not exist. REG_SZ is stored with its
// terminating zero, REG_DWORD as 4 little-endian bytes. True when the value was written (the
// shell's callers mostly ignore it).
bool RegWriteString(platform::Registry& registry, platform::RegKey root, std::u16string_view path,
                    std::u16string_view name, std::u16string_view text);
bool RegWriteDword(platform::Registry& registry, platform::RegKey root, std::u16string_view path,
                   std::u16string_view name, std::uint32_t value);

// Creates or opens the key and writes a REG_SZ value of the text's bytes without a terminating
// zero: the layout of the build stamp that other programs of the phone read. True when written.
bool RegCreateWriteString(platform::Registry& registry, platform::RegKey root, std::u16string_view path,
                          std::u16string_view name, std::u16string_view text);

// Removes, in place, every character that is not one of the decimal digits '0' to '9' (the C
// runtime's digit class in the program's locale) and returns the text.
std::u16string& StripNonDigits(std::u16string& text);

// The build stamp other programs of the phone read: HKCU "Software\Halvorn\Ver", value
// "Subway.exe", text "[Common] <date>  <time>" (two blanks) of at most 99 characters, written
// without a terminating zero. The program passes its build date and time (__DATE__, __TIME__).
inline constexpr char16_t kVersionKeyPath[] = u"Software\\Halvorn\\Ver";
inline constexpr char16_t kVersionValueName[] = u"Subway.exe";
inline constexpr std::size_t kVersionStampMaxLength = 99;
bool WriteBuildStamp(platform::Registry& registry, std::string_view buildDate, std::string_view buildTime);
