// Resolution of a URL that content names (loadMovie, LoadVars, XML, MovieClipLoader, imports)
// against the URL of the movie that asked, and the extension rule between the two content formats.
#pragma once

#include <cstdint>

struct EngineHeap;

enum UrlExtensionRewrite : uint8_t {
    URL_KEEP_EXTENSION = 0,
    URL_SWF_TO_KPX = 1,  // the root movie is of the engine's own format: ".swf" names are read as ".kpx"
    URL_KPX_TO_SWF = 2,  // the root movie is SWF: ".kpx" names are read as ".swf"
};

struct UrlResolution {
    char* url;      // engine-heap C string (the caller frees it), or null when memory ran out
    uint8_t local;  // 1: the engine reads the URL itself through the host's files
};

// Resolves `url` (null reads as empty) against `base` (the movie's own URL, or null when there is
// none). Trailing blanks, line feeds and carriage returns are dropped; a URL holding "://" is
// absolute; one starting with "/" keeps the base's scheme and host; any other is taken relative
// to the base's folder, each leading "./" dropped and each leading "../" taking one folder off the
// base (never the host part). A leading dot that starts neither ends the walk: ".x" is a name.
UrlResolution url_resolve(const char* url, const char* base, UrlExtensionRewrite rewrite, EngineHeap* heap);

// True when the URL names a network scheme (http or https, any case): no network is served here.
bool url_is_network(const char* url);
// The path of a "file://" URL (the text after the scheme), or the URL itself when it has no scheme.
const char* url_file_path(const char* url);
