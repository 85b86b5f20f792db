// Arbitrary text as a movie description through the content builder: the reader answers with a
// description or an error with its line, and a description it accepts is written (scripts are
// looked for in a folder that does not exist, so they fail cleanly) without crashing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "content_builder.h"
#include "movie_description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    content::MovieDescription movie;
    content::DescriptionError error;
    if (!content::parse_movie_description(text, &movie, &error)) return 0;
    content::BuildOptions options;
    options.script_folder = "/nonexistent-fuzz-folder";
    options.scale = (size & 1) != 0 ? 0.5 : 1.0;
    std::vector<uint8_t> out;
    std::string message;
    content::build_movie(movie, "fuzz.movie", options, &out, &message);
    return 0;
}
