// Station information from outside bytes: the input is the archive StationInfo.zip itself, or
// (first byte odd) the body of the one station entry of an otherwise sound archive, so that the
// XML path is reached without the fuzzer having to find a zip header first. Every command runs
// over it; none may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/route/StationInfo.h"

namespace {

// Line 1: C - B - A - D - E; station A's file is "T/L1/A.xml".
class TinyNetwork : public CStationInfoNetwork {
public:
    unsigned LoadedCity() const override { return 5; }
    void GetStationLines(const char* name, std::vector<int>& out) const override {
        out.clear();
        if (Index(name) >= 0) out.push_back(1);
    }
    const char* LineName(unsigned number) const override { return number == 1 ? "L1" : nullptr; }
    bool HasNeighbourOnLine(const char*, int) const override { return false; }
    bool GetNeighboursOnLine(const char* name, int lineNumber, const char* leaveOut,
                             std::vector<const char*>& out) const override {
        out.clear();
        int i = Index(name);
        if (i < 0) return false;
        if (lineNumber != 1) return true;
        for (int j : {i - 1, i + 1}) {
            if (j < 0 || j >= 5) continue;
            if (leaveOut && std::string(leaveOut) == kNames[j]) continue;
            out.push_back(kNames[j]);
        }
        return true;
    }
    void GetLineRowNames(int, std::vector<const char*>& out) const override { out.clear(); }

private:
    static constexpr const char* kNames[5] = {"C", "B", "A", "D", "E"};
    static int Index(const char* name) {
        for (int i = 0; i < 5; ++i)
            if (name && std::string(name) == kNames[i]) return i;
        return -1;
    }
};

void put(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string archive_around(const uint8_t* data, size_t size) {
    const std::string name = "T/L1/A.xml";
    std::string out;
    put(out, 0x04034B50, 4);
    put(out, 10, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, static_cast<uint32_t>(size), 4);
    put(out, static_cast<uint32_t>(size), 4);
    put(out, static_cast<uint32_t>(name.size()), 2);
    put(out, 0, 2);
    out += name;
    out.append(reinterpret_cast<const char*>(data), size);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        std::string d = "/tmp/fuzz_station_archive_" + std::to_string(::getpid());
        ::mkdir(d.c_str(), 0700);
        return d;
    }();
    static TinyNetwork network;

    std::string bytes = size > 0 && (data[0] & 1) ? archive_around(data + 1, size - 1)
                                                  : std::string(reinterpret_cast<const char*>(data), size);
    std::FILE* f = std::fopen((dir + "/StationInfo.zip").c_str(), "wb");
    if (!f) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    CStationInfo info;
    info.SetNetwork(&network);
    info.SetCityNameSource([] { return "T"; });
    std::string program = dir + "/Subway";
    info.SetProgramPath(std::u16string(program.begin(), program.end()));
    info.GetGateInfo("A");
    info.GetTrafficInfo("A");
    info.GetTimeInfo("A^B^1^weekday");
    info.GetTimeInfo("A^D^1^weekdayexpress");
    info.GetExpressTimeInfo(u"A^D^1");
    return 0;
}
