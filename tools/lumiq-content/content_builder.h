// The content builder: a movie description (movie_description.h) and its scripts to one content
// file, SWF ("FWS", or zlib-compressed "CWS") or the engine's own format ("KPX", "KPZ"). Scripts
// are compiled with the script compiler; their #initclip blocks become the DoInitAction of the
// sprite whose timeline names the script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "movie_description.h"

namespace content {

enum class OutputFormat : uint8_t { FWS, CWS, KPX, KPZ };

struct BuildOptions {
    // Every size of the description (movie, shapes, fields, fonts, placements) is multiplied by
    // this: one description gives the VGA content at 1 and the QVGA content at 0.5.
    double scale = 1;
    OutputFormat format = OutputFormat::FWS;
    // Folder that script paths are relative to.
    std::string script_folder = ".";
};

// Splits a script into the code outside and the code inside its "#initclip" ... "#endinitclip"
// blocks. Both keep the source's line count (lines of the other part become empty), so errors
// point at the right line. False with *error_line and *message for a block left open, an
// "#endinitclip" without its start, or another directive.
bool split_initclip(const std::string& source, std::string* main_part, std::string* init_part, int* error_line,
                    std::string* message);

// False with *error ("file:line: error: message", or the compiler's message) when a script cannot
// be read or compiled, or the description cannot be written (an #initclip on the movie's own
// timeline, a shape too large for its edges).
bool build_movie(const MovieDescription& movie, const std::string& description_file, const BuildOptions& options,
                 std::vector<uint8_t>* out, std::string* error);

}  // namespace content
