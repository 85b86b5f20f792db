#pragma once

#include <string>

#include "tools/zipwriter/zip_writer.h"

// Packs the station-information sources into the archive layout the program reads: every file
// root/<city>/<line>/<station>.xml becomes the stored entry "<city>/<line>/<station>.xml" with the
// path converted from UTF-8 to code page 949. Entries go in byte order of their source paths so
// the archive is the same on every machine. Files elsewhere (README, scripts) are left out.
// Returns false with a message in error when a source cannot be read or a name has no code page
// 949 form.
bool PackStationInfoTree(const std::string& root, ZipWriter& writer, std::string& error);

// UTF-8 text to code page 949 bytes; false when the text is not valid UTF-8 or a character has
// no code page 949 form.
bool Utf8ToCp949(const std::string& utf8, std::string& out);
