// Command arguments from content: the "SEARCH_PATH" query and the "SEARCH_STATIONS" argument are
// bytes the content chooses. The input (cut at its first zero byte, as the command channel's
// strings are) runs through the query split, a whole route request on a small built-in city,
// and the station search over the largest city's index; none may crash, hang or overrun.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/route/RouteQuery.h"
#include "app/route/StationIndex.h"
#include "app/route/SubwayNetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CSubwayNetwork* network = [] {
        auto* n = new CSubwayNetwork();
        n->LoadCity(3);
        return n;
    }();
    static CStationIndex* index = [] {
        CSubwayNetwork capital;
        capital.LoadCity(5);
        auto* i = new CStationIndex();
        capital.BuildStationIndex(*i);
        return i;
    }();

    const std::string argument(reinterpret_cast<const char*>(data), size);
    const char* text = argument.c_str();

    RouteQueryFields fields;
    SplitRouteQuery(text, fields);
    RouteModeFromField(fields.Mode());
    SplitScanFields(text, 4, 23);

    // No shell is connected: the search runs and adds nothing anywhere.
    network->Query() = text;
    network->RunRouteSearch();

    index->Search(text);
    for (std::int32_t n = 0; n < index->ResultCount(); ++n) index->Row(n);
    return 0;
}
