// The engine's own bitmap codecs on a full 240 x 320 screen image: VQE and fallback streams with a
// few low-frequency AC coefficients per block, UC and LO streams of a gradient compressed by the
// libraries' own compressors, and the RGB565 direct paths.
#include <benchmark/benchmark.h>

#include <lzo/lzo1x.h>
#include <ucl/ucl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/codec_fallback.h"
#include "player/codec_uc_lo.h"
#include "player/codec_vqe.h"
#include "runtime/heap.h"
#include "runtime/work_meter.h"

namespace {

constexpr uint32_t kWidth = 240;
constexpr uint32_t kHeight = 320;
// 15 across by 20 down: 300 macroblocks of 16 x 16.
constexpr uint32_t kMacroblocks = (kWidth / 16) * (kHeight / 16);

struct BenchHeap {
    static constexpr size_t kBytes = 8u << 20;
    void* block = std::malloc(kBytes);
    EngineHeap* heap = heap_init(block, kBytes);
    ~BenchHeap() {
        // The heap is destroyed before the block it lives in is freed.
        heap_destroy(heap);
        std::free(block);
    }
};

// Bit writer, most significant bit first: bits gather in acc_ and each full byte is appended to
// out.
class Bits {
public:
    void put(uint32_t n, uint32_t value) {
        // Writes the low n bits of value, highest first; put(4, 0xA) appends 1, 0, 1, 0.
        for (uint32_t i = n; i-- > 0;) {
            acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> i) & 1));
            if (++used_ == 8) {
                out.push_back(acc_);
                used_ = 0;
            }
        }
    }
    void finish() {
        while (used_ != 0) put(1, 0);
    }
    std::vector<uint8_t> out;

private:
    uint8_t acc_ = 0;
    uint32_t used_ = 0;
};

// Per block: four AC coefficients of +-1 (code 00 and one magnitude bit), then end of block.
void put_block_ac(Bits& bits, uint32_t seed) {
    // Four codes of 3 bits plus the 4-bit end make 16 bits, so each block is exactly two bytes,
    // and bit k of seed chooses the k-th magnitude bit.
    for (uint32_t k = 0; k < 4; ++k) {
        bits.put(2, 0);
        bits.put(1, (seed >> k) & 1);
    }
    bits.put(4, 0xA);
}

void put_be(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

std::vector<uint8_t> vqe_stream() {
    std::vector<uint8_t> s = {'V', 'Q', 'E', 1};
    // Width and height are written big-endian, two bytes each.
    put_be(s, kWidth, 2);
    put_be(s, kHeight, 2);
    put_be(s, 0xFFFFFFFFu, 4);
    s.push_back(2);
    for (uint32_t m = 0; m < kMacroblocks; ++m)
        for (uint32_t b = 0; b < 6; ++b) s.push_back(static_cast<uint8_t>(b < 4 ? 16 + m % 200 : 128));
    s.insert(s.end(), 2, 0);
    Bits bits;
    // 300 * 6 = 1,800 blocks of two bytes: 3,600 bytes of coefficients.
    for (uint32_t m = 0; m < kMacroblocks * 6; ++m) put_block_ac(bits, m);
    bits.finish();
    s.insert(s.end(), bits.out.begin(), bits.out.end());
    return s;
}

std::vector<uint8_t> fallback_stream() {
    std::vector<uint8_t> s = {'F', 'B', 'K', '1'};
    put_be(s, kWidth, 2);
    put_be(s, kHeight, 2);
    put_be(s, 0xFFFFFFFFu, 4);
    s.push_back(2 << 4);
    Bits bits;
    // Each block is 3 + 1 + 16 = 20 bits; 1,800 blocks make 36,000 bits, exactly 4,500 bytes, so
    // finish adds nothing.
    for (uint32_t m = 0; m < kMacroblocks * 6; ++m) {
        bits.put(3, 2);  // DC difference of size 1
        bits.put(1, m & 1);
        put_block_ac(bits, m);
    }
    bits.finish();
    s.insert(s.end(), bits.out.begin(), bits.out.end());
    return s;
}

// Opaque gradient: direct colour triples, no alpha plane (so the direct paths apply too).
std::vector<uint8_t> gradient() {
    // 240 * 320 * 3 = 230,400 bytes; the casts wrap, so y above 255 and (x + y) / 2 up to 279
    // repeat from 0.
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            raw.push_back(static_cast<uint8_t>(x));
            raw.push_back(static_cast<uint8_t>(y));
            raw.push_back(static_cast<uint8_t>((x + y) / 2));
        }
    return raw;
}

std::vector<uint8_t> header(const char* sig, uint8_t format) {
    // Unlike put_be, width and height here are written low byte first.
    return {static_cast<uint8_t>(sig[0]),
            static_cast<uint8_t>(sig[1]),
            static_cast<uint8_t>(sig[2]),
            format,
            1,
            static_cast<uint8_t>(kWidth),
            static_cast<uint8_t>(kWidth >> 8),
            static_cast<uint8_t>(kHeight),
            static_cast<uint8_t>(kHeight >> 8),
            0};
}

std::vector<uint8_t> with_header(const std::vector<uint8_t>& head, const std::vector<uint8_t>& body, size_t length) {
    // Only the first length bytes of body are copied, the size the compressor reported.
    std::vector<uint8_t> s(head.size() + length);
    std::memcpy(s.data(), head.data(), head.size());
    std::memcpy(s.data() + head.size(), body.data(), length);
    return s;
}

std::vector<uint8_t> uc_stream() {
    std::vector<uint8_t> raw = gradient();
    // The output buffer is made larger than the input so the compressor has room; length goes in
    // as the buffer size and comes back as the compressed size.
    std::vector<uint8_t> body(raw.size() + raw.size() / 8 + 256);
    ucl_init();
    ucl_uint length = static_cast<ucl_uint>(body.size());
    ucl_nrv2e_99_compress(raw.data(), static_cast<ucl_uint>(raw.size()), body.data(), &length, nullptr, 7, nullptr,
                          nullptr);
    return with_header(header("UCL", 1), body, length);
}

std::vector<uint8_t> lo_stream() {
    std::vector<uint8_t> raw = gradient();
    std::vector<uint8_t> body(raw.size() + raw.size() / 16 + 67);
    // Working memory of LZO1X_1_MEM_COMPRESS bytes, as lzo1x_1_compress takes.
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_init();
    lzo_uint length = body.size();
    lzo1x_1_compress(raw.data(), raw.size(), body.data(), &length, work.data());
    return with_header(header("LO?", 0), body, length);
}

// Each decode steps a meter as the player's does (one of no player: it counts the steps and never
// stops), so the figures include the decoders' looks at the CPU-time net.
template <int32_t (*Decode)(const uint8_t*, size_t, EngineHeap*, CodecImage*, WorkMeter*)>
void run_render(benchmark::State& state, const std::vector<uint8_t>& stream) {
    // The streams are built by the caller before this runs, so their building is not timed.
    BenchHeap heap;
    for (auto _ : state) {
        CodecImage image;
        // A fresh meter per decode, so every iteration starts counting from the same state.
        WorkMeter meter(nullptr, "bitmap.decode");
        if (Decode(stream.data(), stream.size(), heap.heap, &image, &meter) != CODEC_OK) {
            state.SkipWithError("decode failed");
            // A failed decode ends the loop with an error instead of timing a failing path.
            break;
        }
        benchmark::DoNotOptimize(static_cast<void*>(image.pixels));
        codec_image_release(&image);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

template <int32_t (*Decode)(const uint8_t*, size_t, EngineHeap*, CodecDirectImage*, WorkMeter*)>
void run_direct(benchmark::State& state, const std::vector<uint8_t>& stream) {
    BenchHeap heap;
    for (auto _ : state) {
        CodecDirectImage image;
        WorkMeter meter(nullptr, "bitmap.decode");
        if (Decode(stream.data(), stream.size(), heap.heap, &image, &meter) != CODEC_OK) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(static_cast<void*>(image.pixels));
        // A direct image's pixels are freed straight from the heap, while a render image goes
        // through codec_image_release.
        heap_free_block(image.pixels);
    }
    // Items are pixels: 76,800 per decode.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_VqeDecode(benchmark::State& state) { run_render<vqe_decode>(state, vqe_stream()); }
void BM_FallbackDecode(benchmark::State& state) { run_render<fallback_decode>(state, fallback_stream()); }
void BM_UcDecode(benchmark::State& state) { run_render<uc_decode>(state, uc_stream()); }
void BM_LoDecode(benchmark::State& state) { run_render<lo_decode>(state, lo_stream()); }
void BM_UcDecodeDirect(benchmark::State& state) { run_direct<uc_decode_direct>(state, uc_stream()); }
void BM_LoDecodeDirect(benchmark::State& state) { run_direct<lo_decode_direct>(state, lo_stream()); }

BENCHMARK(BM_VqeDecode);
BENCHMARK(BM_FallbackDecode);
BENCHMARK(BM_UcDecode);
BENCHMARK(BM_LoDecode);
BENCHMARK(BM_UcDecodeDirect);
BENCHMARK(BM_LoDecodeDirect);

}  // namespace
