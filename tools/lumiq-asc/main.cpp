// lumiq-asc: compiles a script file to the action bytes of one DoAction body.
//
//   lumiq-asc FILE [-o OUT]
//
// Without -o the bytes go to FILE with its extension replaced by ".act". Errors go to standard
// error as "file:line:column: error: message"; the status is then 1 (2 for usage and file errors).

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "script_compiler.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: lumiq-asc FILE [-o OUT]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string in_path, out_path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0) {
            if (i + 1 >= argc) return usage();
            out_path = argv[++i];
        } else if (in_path.empty()) {
            in_path = argv[i];
        } else {
            return usage();
        }
    }
    if (in_path.empty()) return usage();
    if (out_path.empty()) {
        const size_t dot = in_path.find_last_of('.');
        const size_t slash = in_path.find_last_of('/');
        out_path = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? in_path.substr(0, dot)
                                                                                            : in_path) +
                   ".act";
    }
    std::ifstream in(in_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lumiq-asc: cannot open %s\n", in_path.c_str());
        return 2;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ascript::CompileResult r = ascript::compile_script(source, in_path);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.text().c_str());
        return 1;
    }
    std::ofstream out(out_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(r.code.data()), static_cast<std::streamsize>(r.code.size()));
    if (!out) {
        std::fprintf(stderr, "lumiq-asc: cannot write %s\n", out_path.c_str());
        return 2;
    }
    return 0;
}
