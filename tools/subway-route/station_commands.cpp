/*
 * Answers the stations and info commands against a loaded network, printing JSON on standard
 * output and messages on standard error. RunStationCommand dispatches on the first word, and each
 * handler parses the remaining words itself. Both handlers turn UTF-8 names into code page 949
 * with a round-trip check and refuse names that do not survive it. stations runs one caret-joined
 * search on either the full station index or an emptied recent-stations index. info checks that
 * the archive exists, wires a CStationInfo to the network, city name and archive folder, then
 * calls one of four lookups and prints its answer and items.
 */
#include "station_commands.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/route/CityTables.h"
#include "app/route/RouteRequest.h"
#include "app/route/StationIndex.h"
#include "app/route/SubwayNetwork.h"
#include "app/route/StationInfo.h"
#include "app/route/SubwayStationInfoNetwork.h"
#include "json_out.h"
#include "lumiq/codepage.h"
#include "platform/utf.h"

namespace {

// Both the default archive lookup and the --archive option compare against this exact file name.
constexpr char kArchiveName[] = "StationInfo.zip";

int StationUsage() {
    std::fputs(
        "usage: subway-route --city N stations QUERY [--line N | --recent]\n"
        "       subway-route --city N info STATION LINE-NUMBER gate|traffic|time|express "
        "[NEXT-STATION [SELECTOR]] [--archive PATH]\n",
        stderr);
    return 2;
}

// Code page 949 of a UTF-8 argument; false when it is not UTF-8 or has characters the code page
// lacks (the command would silently lose them).
bool Cp949FromUtf8(const char* utf8, std::string& out) {
    // Any U+FFFD in the converted text counts as a failure, so an argument that really contains
    // that character is refused too.
    const std::u16string wide = platform::utf8_to_utf16(utf8);
    if (wide.find(u'\uFFFD') != std::u16string::npos) return false;
    // Code page 949 needs at most two bytes per UTF-16 unit, so twice the length plus one is
    // enough.
    std::vector<char> bytes(wide.size() * 2 + 1);
    const int n =
        WideChar2MultiByte(wide.c_str(), static_cast<int>(wide.size()), bytes.data(), static_cast<int>(bytes.size()));
    out.assign(bytes.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    // Converting back and comparing with the original catches characters the forward conversion
    // dropped or replaced.
    std::vector<char16_t> back(out.size() + 1);
    const int m =
        MultiByte2WideChar(out.c_str(), static_cast<int>(out.size()), back.data(), static_cast<int>(back.size()));
    return std::u16string(back.data(), m > 0 ? static_cast<std::size_t>(m) : 0) == wide;
}

// Script-side texts are UTF-16; the tool writes UTF-8.
std::string JsonText(const std::u16string& text) { return JsonString(platform::utf16_to_utf8(text)); }

bool IsDecimal(const char* text) {
    // Nine digits at most keep the value below 1,000,000,000, inside a 32-bit int; an empty string
    // is refused.
    if (!*text || std::strlen(text) > 9) return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

std::filesystem::path ExecutableFolder() {
    std::vector<char> buffer(4096);
    // readlink adds no terminator, so only its returned length is used; on failure the empty path
    // comes back, which makes later lookups relative to the current directory.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n))).parent_path();
}

// The folder holding StationInfo.zip: the one given, else the build's app/ folder beside the
// tools, else the tool's own folder.
std::filesystem::path ArchiveFolder(const char* given) {
    if (given) {
        std::filesystem::path path(given);
        // So --archive out/StationInfo.zip and --archive out both give the folder out; any other
        // file name is taken as a folder.
        return path.filename() == kArchiveName ? path.parent_path() : path;
    }
    const std::filesystem::path self = ExecutableFolder();
    const std::filesystem::path built = self / ".." / ".." / "app";
    std::error_code error;
    // The error_code keeps a failed check from throwing, and the archive then counts as absent.
    if (std::filesystem::exists(built / kArchiveName, error)) return built;
    return self;
}

int Stations(CSubwayNetwork& network, const std::vector<const char*>& words) {
    const char* query = nullptr;
    const char* line = nullptr;
    bool recent = false;
    // Word 0 is the command itself. --line takes the next word only when one follows; the first
    // other word is the query and a second one is a usage error.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (std::strcmp(words[i], "--line") == 0 && i + 1 < words.size())
            line = words[++i];
        else if (std::strcmp(words[i], "--recent") == 0)
            recent = true;
        else if (!query)
            query = words[i];
        else
            return StationUsage();
    }
    // --recent and --line exclude each other, and the line must be plain digits.
    if (!query || (recent && line) || (line && !IsDecimal(line))) return StationUsage();
    std::string queryText;
    if (!Cp949FromUtf8(query, queryText)) {
        std::fprintf(stderr, "subway-route: the query is not code page 949 text: %s\n", query);
        return 1;
    }

    CStationIndex allStations;
    CStationIndex recentStations;
    network.BuildStationIndex(allStations);
    CStationIndex* index = &allStations;
    if (recent) {
        // The tool remembers no searches: the recent-stations index is refilled from nothing.
        class CNoRecentSearches final : public CRecentSearchAccess {
        public:
            bool AddSearch(const RecentSearchEntry&) override { return false; }
            int GetCount() override { return 0; }
            const RecentSearchEntry* At(int) override { return nullptr; }
        } none;
        RefillRecentStationIndex(recentStations, network, none);
        index = &recentStations;
    }
    const char* city = CityName(network.City());
    const std::string filter =
        recent ? std::to_string(kStationFilterRecent) : (line ? line : std::to_string(kStationFilterAll));
    const std::string argument = std::string(city ? city : "") + "^" + filter + "^" + queryText;
    index->Search(argument.c_str());

    std::printf("[");
    for (std::int32_t n = 0; n < index->ResultCount(); ++n) {
        const StationIndexRow* row = index->Row(n);
        std::printf("%s{\"name\": %s, \"lines\": [", n ? ",\n " : "", JsonText(row->name).c_str());
        for (std::int32_t k = 0; k < row->lineCount; ++k) std::printf("%s%d", k ? ", " : "", row->lines[k]);
        std::printf("]}");
    }
    std::printf("]\n");
    return 0;
}

int Info(CSubwayNetwork& network, const std::vector<const char*>& words) {
    std::vector<const char*> positional;
    const char* archive = nullptr;
    // --archive with a value may appear anywhere; every other word, including an unpaired
    // --archive at the end, is positional.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (std::strcmp(words[i], "--archive") == 0 && i + 1 < words.size())
            archive = words[++i];
        else
            positional.push_back(words[i]);
    }
    // Positionals are STATION, LINE-NUMBER and the kind, then optional NEXT-STATION and SELECTOR,
    // so three to five are accepted.
    if (positional.size() < 3 || positional.size() > 5 || !IsDecimal(positional[1])) return StationUsage();
    const std::string kind = positional[2];
    if (kind != "gate" && kind != "traffic" && kind != "time" && kind != "express") return StationUsage();

    std::string station;
    std::string next;
    std::string selector;
    // A name that fails conversion is reported as unknown with exit code 1, like one the network
    // lacks; a bad selector is a usage error instead.
    if (!Cp949FromUtf8(positional[0], station) || !network.FindStation(station.c_str())) {
        std::fprintf(stderr, "subway-route: unknown station: %s\n", positional[0]);
        return 1;
    }
    if (positional.size() > 3 && (!Cp949FromUtf8(positional[3], next) || !network.FindStation(next.c_str()))) {
        std::fprintf(stderr, "subway-route: unknown station: %s\n", positional[3]);
        return 1;
    }
    if (positional.size() > 4 && !Cp949FromUtf8(positional[4], selector)) return StationUsage();

    const std::filesystem::path folder = ArchiveFolder(archive);
    std::error_code error;
    // Checked before any station-info object exists, so a missing archive fails early with exit
    // code 1.
    if (!std::filesystem::is_regular_file(folder / kArchiveName, error)) {
        std::fprintf(stderr, "subway-route: no %s in %s\n", kArchiveName, folder.string().c_str());
        return 1;
    }

    const std::uint32_t city = network.City();
    CSubwayStationInfoNetwork infoNetwork(network);
    CStationInfo info;
    info.SetNetwork(&infoNetwork);
    // The city number is captured by value, and its name is looked up whenever the source is
    // called.
    info.SetCityNameSource([city] { return CityName(city); });
    // The archive is looked for beside the program's path.
    info.SetProgramPath(platform::utf8_to_utf16((folder / "subway-route").string()));

    // What the command channel hands each command; only "EXPRESS_TIMEINFO" answers with a text.
    const std::string fields = station + "^" + next + "^" + positional[1];
    // Without NEXT-STATION the fields read station^^line; answer stays empty, printed as "", for
    // every kind but express.
    std::u16string answer;
    if (kind == "gate") {
        info.GetGateInfo(station.c_str());
    } else if (kind == "traffic") {
        info.GetTrafficInfo(station.c_str());
    } else if (kind == "time") {
        // The selector goes on as a fourth field, possibly empty: station^next^line^selector.
        info.GetTimeInfo((fields + "^" + selector).c_str());
    } else {
        // Each code page 949 character yields one UTF-16 unit from one or two bytes, so the byte
        // count plus one is room enough.
        std::vector<char16_t> wide(fields.size() + 1);
        MultiByte2WideChar(fields.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
        answer = info.GetExpressTimeInfo(wide.data());
    }

    // A newline precedes each item and the closing one is added only when there was an item, so no
    // items prints as [].
    std::printf("{\"answer\": %s, \"items\": [", JsonText(answer).c_str());
    bool first = true;
    for (const StationInfoItem& item : info.Items()) {
        std::printf("%s{\"name\": %s, \"data\": %s}", first ? "\n  " : ",\n  ", JsonText(item.first).c_str(),
                    JsonText(item.second).c_str());
        first = false;
    }
    std::printf("%s]}\n", first ? "" : "\n");
    return 0;
}

}  // namespace

int RunStationCommand(CSubwayNetwork& network, const std::vector<const char*>& words) {
    if (words.empty()) return StationUsage();
    if (std::strcmp(words[0], "stations") == 0) return Stations(network, words);
    if (std::strcmp(words[0], "info") == 0) return Info(network, words);
    return StationUsage();
}
