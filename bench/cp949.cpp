// Code page 949 conversion of a Korean station list, both ways.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lumiq/codepage.h"

namespace {

// Station names with KS X 1001 syllables, extension-only syllables (똠, 쀍) and ASCII.
const char16_t kText[] =
    u"서울역 시청 종각 종로3가 동대문 신설동 제기동 청량리 회기 외대앞 신이문 석계 광운대 "
    u"부산역 중앙 남포 자갈치 토성 동대신 서대신 대티 괴정 사하 당리 하단 신평 장림 "
    u"대구 반월당 명덕 교대 영대병원 현충로 안지랑 대명 서부정류장 똠양꿍 쀍 Line 2 (순환)";

std::string make_narrow() {
    std::vector<char> buffer(sizeof kText);
    // The buffer holds two bytes per UTF-16 unit, terminator included; n, the count written,
    // becomes the string's length.
    const int n = TCHAR2MultiByte(kText, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

void BM_Cp949ToUtf16(benchmark::State& state) {
    const std::string narrow = make_narrow();
    // One UTF-16 unit per input byte plus one.
    std::vector<char16_t> out(narrow.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(MultiByte2WideChar(narrow.data(), static_cast<int>(narrow.size()), out.data(),
                                                    static_cast<int>(out.size())));
    }
    // Throughput is counted in bytes of the narrow text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(narrow.size()));
}
BENCHMARK(BM_Cp949ToUtf16);

void BM_Utf16ToCp949(benchmark::State& state) {
    std::vector<char> out(sizeof kText);
    // The length leaves out the terminating unit.
    const int length = static_cast<int>(sizeof kText / sizeof kText[0]) - 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WideChar2MultiByte(kText, length, out.data(), static_cast<int>(out.size())));
    }
    // Throughput is counted in UTF-16 units of the source.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_Utf16ToCp949);

}  // namespace
