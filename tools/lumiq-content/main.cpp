// lumiq-content: builds a content file from a movie description and its scripts.
//
//   lumiq-content DESCRIPTION -o OUT [--scale S] [--format fws|cws|kpx|kpz]
//
// Scripts are read relative to the description's folder. Errors go to standard error as
// "file:line: error: message" (scripts: "file:line:column: ..."), with status 1; usage and file
// errors give status 2.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "content_builder.h"
#include "movie_description.h"

namespace {

// Prints the synopsis to standard error and returns 2, the status that main passes back straight
// away for every argument mistake.
int usage() {
    std::fprintf(stderr, "usage: lumiq-content DESCRIPTION -o OUT [--scale S] [--format fws|cws|kpx|kpz]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string in_path, out_path;
    content::BuildOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Checked before any option is read, so an option given as the last argument never reads
        // past argv: "lumiq-content a.txt -o" gives usage, not a crash.
        if ((a == "-o" || a == "--scale" || a == "--format") && i + 1 >= argc) return usage();
        if (a == "-o") {
            out_path = argv[++i];
        } else if (a == "--scale") {
            char* end = nullptr;
            options.scale = std::strtod(argv[++i], &end);
            // strtod must consume the whole argument and the result must lie above 0.05 and at
            // most 4: "0.5" passes, while "0.5x", "0.05" and "5" give usage. A NaN fails the
            // comparison too.
            if (*end != '\0' || !(options.scale > 0.05 && options.scale <= 4)) return usage();
        } else if (a == "--format") {
            const std::string f = argv[++i];
            if (f == "fws") {
                options.format = content::OutputFormat::FWS;
            } else if (f == "cws") {
                options.format = content::OutputFormat::CWS;
            } else if (f == "kpx") {
                options.format = content::OutputFormat::KPX;
            } else if (f == "kpz") {
                options.format = content::OutputFormat::KPZ;
            } else {
                return usage();
            }
        } else if (in_path.empty()) {
            in_path = a;
        } else {
            return usage();
        }
    }
    if (in_path.empty() || out_path.empty()) return usage();
    // Only '/' separates folders here, so "movies/a.txt" gives the script folder "movies" and a
    // bare "a.txt" gives ".".
    const size_t slash = in_path.find_last_of('/');
    options.script_folder = slash == std::string::npos ? "." : in_path.substr(0, slash);

    std::ifstream in(in_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lumiq-content: cannot open %s\n", in_path.c_str());
        return 2;
    }
    // The whole description is read as bytes in one string, and the parser splits it into lines
    // itself.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    content::MovieDescription movie;
    content::DescriptionError parse_error;
    if (!content::parse_movie_description(text, &movie, &parse_error)) {
        std::fprintf(stderr, "%s:%d: error: %s\n", in_path.c_str(), parse_error.line, parse_error.message.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!content::build_movie(movie, in_path, options, &bytes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::ofstream out(out_path, std::ios::binary);
    // The stream state is checked once, after the write, so a failed open and a failed write both
    // end with status 2.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "lumiq-content: cannot write %s\n", out_path.c_str());
        return 2;
    }
    return 0;
}
