// pack_stationinfo SOURCE_DIR OUTPUT_ZIP: writes the station-information archive from its XML
// sources (see data/stationinfo/README).
#include <cstdio>
#include <string>

#include "tools/zipwriter/station_pack.h"

// Exit code 2 marks a usage error; every later failure returns 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_stationinfo SOURCE_DIR OUTPUT_ZIP\n");
        return 2;
    }
    ZipWriter writer;
    std::string error;
    if (!PackStationInfoTree(argv[1], writer, error)) {
        std::fprintf(stderr, "pack_stationinfo: %s\n", error.c_str());
        return 1;
    }
    // A tree that packs without error but holds no matching station files is still refused, so no
    // empty archive is written.
    if (writer.EntryCount() == 0) {
        std::fprintf(stderr, "pack_stationinfo: no station files under %s\n", argv[1]);
        return 1;
    }
    // Finish builds the whole archive in memory before the output file is opened.
    if (!ZipWriter::WriteFile(argv[2], writer.Finish())) {
        std::fprintf(stderr, "pack_stationinfo: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
