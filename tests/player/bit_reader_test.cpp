/*
 * Tests the player's BitReader against a fixture writer and the engine's heap-backed BitWriter.
 * Inputs sit in ExactBytes blocks, so a read one byte past the range shows up under a sanitizer.
 * Fields are read most significant bit first. Past the end, reads give zeros and set a past-end
 * flag while the cursor stops at end. Byte reads share the cursor with the bit state. The engine
 * writer must match the fixture bit for bit, grow, give up whole on out-of-memory, and write
 * scaled matrices and edges the reader can parse.
 */
#include "player/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "player/bit_writer.h"
#include "runtime/heap.h"
#include "support/bit_writer.h"

namespace {

// The bytes live in a block of exactly their size, so the sanitizer sees any read past the end.
struct ExactBytes {
    // An empty vector still gets a one-byte block so data is never null, while size stays 0.
    explicit ExactBytes(const std::vector<uint8_t>& v) : data(new uint8_t[v.size() ? v.size() : 1]), size(v.size()) {
        std::copy(v.begin(), v.end(), data.get());
    }
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

TEST(BitReader, FieldsAreMostSignificantFirstAcrossBytes) {
    fixture::BitWriter w;
    // bits(0, 0) writes nothing, and sbits writes the two's complement in the given width.
    w.bits(3, 5).bits(13, 0x1ABC).bits(32, 0xDEADBEEF).bits(1, 1).bits(0, 0).sbits(17, -1).sbits(7, 63);
    auto bytes = w.data();
    ExactBytes b(bytes);
    BitReader r;
    bit_reader_init(&r, b.data.get(), b.size);
    EXPECT_EQ(bits_read(&r, 3), 5u);
    EXPECT_EQ(bits_read(&r, 13), 0x1ABCu);
    EXPECT_EQ(bits_read(&r, 32), 0xDEADBEEFu);
    EXPECT_EQ(bit_read_one(&r), 1u);
    EXPECT_EQ(bits_read(&r, 0), 0u);
    EXPECT_EQ(bits_read_signed(&r, 17), -1);  // 0x1FFFF
    EXPECT_EQ(bits_read_signed(&r, 7), 63);
    EXPECT_FALSE(bit_reader_past_end(&r));
}

TEST(BitReader, SignedFieldTable) {
    struct Case {
        uint32_t n;
        uint32_t raw;
        int32_t expected;
    };
    // The top bit of an n-bit field is its sign. With n=2, raw 2 is binary 10 and gives -2, while
    // raw 1 gives 1. With n=0 nothing is read and the result is 0.
    const Case cases[] = {
        {0, 0, 0},
        {1, 1, -1},
        {2, 2, -2},
        {2, 1, 1},
        {17, 0x1FFFF, -1},
        {17, 0x10000, -65536},
        {31, 0x40000000, INT32_MIN / 2},
        {32, 0x80000000u, INT32_MIN},
        {32, 0x7FFFFFFF, INT32_MAX},
    };
    for (const Case& c : cases) {
        fixture::BitWriter w;
        w.bits(c.n, c.raw);
        auto bytes = w.data();
        BitReader r;
        bit_reader_init(&r, bytes.data(), bytes.size());
        EXPECT_EQ(bits_read_signed(&r, c.n), c.expected) << "n=" << c.n << " raw=" << c.raw;
    }
}

TEST(BitReader, ReadingPastTheEndYieldsZerosAndNeverOverReads) {
    ExactBytes b({0xFF});
    BitReader r;
    bit_reader_init(&r, b.data.get(), b.size);
    EXPECT_EQ(bits_read(&r, 4), 0xFu);
    EXPECT_FALSE(bit_reader_past_end(&r));
    // 4 bits remain, the other 12 come from beyond the range as zeros.
    EXPECT_EQ(bits_read(&r, 16), 0xF000u);
    EXPECT_TRUE(bit_reader_past_end(&r));
    // Over-reading leaves the cursor at end rather than moving it beyond.
    EXPECT_EQ(r.cursor, r.end);
    // Once past the end, every read, whether bit or byte, gives 0.
    EXPECT_EQ(bits_read(&r, 32), 0u);
    EXPECT_EQ(bytes_read_u32(&r), 0u);
    EXPECT_EQ(r.cursor, r.end);

    BitReader empty;
    // A null, empty range is at or past its end from the start, and its first read sets past end.
    bit_reader_init(&empty, nullptr, 0);
    EXPECT_TRUE(bit_reader_at_or_past_end(&empty));
    EXPECT_EQ(bits_read(&empty, 8), 0u);
    EXPECT_TRUE(bit_reader_past_end(&empty));
}

TEST(BitReader, ByteFieldsReadAtTheCursorAndLeaveTheBitState) {
    ExactBytes b({0xA0, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x07});
    BitReader r;
    bit_reader_init(&r, b.data.get(), b.size);
    EXPECT_EQ(bits_read(&r, 3), 5u);  // 101 of 0xA0
    // Byte reads start at the byte after the partly read one and are little-endian, so 0x34 then
    // 0x12 give 0x1234.
    EXPECT_EQ(bytes_read_u16(&r), 0x1234u);
    EXPECT_EQ(bytes_read_u32(&r), 0x12345678u);
    // The current byte's unread bits are still there.
    EXPECT_EQ(bits_read(&r, 5), 0u);
    // Reading the last byte lands exactly on end: at_or_past_end is true but past_end is not.
    EXPECT_EQ(bits_read(&r, 8), 7u);
    EXPECT_FALSE(bit_reader_past_end(&r));
    EXPECT_TRUE(bit_reader_at_or_past_end(&r));

    ExactBytes half({0x34});
    bit_reader_init(&r, half.data.get(), half.size);
    // With one byte available, the u16 keeps that byte, fills the other with zero and flags past
    // end.
    EXPECT_EQ(bytes_read_u16(&r), 0x34u);
    EXPECT_TRUE(bit_reader_past_end(&r));
}

TEST(BitReader, CStringsAndSkipsStayInsideTheRange) {
    ExactBytes b({'a', 'b', 0, 'c', 'd'});
    BitReader r;
    bit_reader_init(&r, b.data.get(), b.size);
    size_t len = 99;
    // On success len excludes the zero byte, and the cursor moves past the zero to offset 3.
    const char* s = bytes_read_cstring(&r, &len);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s, len), "ab");
    EXPECT_EQ(bit_reader_offset(&r), 3u);
    // "cd" has no zero byte inside the range.
    EXPECT_EQ(bytes_read_cstring(&r, &len), nullptr);
    // A failed read sets len to 0 and marks past end.
    EXPECT_EQ(len, 0u);
    EXPECT_TRUE(bit_reader_past_end(&r));

    // Read on, the same text without its zero runs to the end of the range and no further.
    auto text = [&r] {
        size_t n = 99;
        const char* t = bytes_read_text(&r, &n);
        return t == nullptr ? std::string("<null>") : std::string(t, n);
    };
    bit_reader_init(&r, b.data.get(), b.size);
    EXPECT_EQ(text(), "ab");
    EXPECT_FALSE(bit_reader_past_end(&r));
    // With no zero byte, the text runs to the end of the range, sets past end and leaves the
    // cursor at end.
    EXPECT_EQ(text(), "cd");
    EXPECT_TRUE(bit_reader_past_end(&r));
    EXPECT_EQ(r.cursor, r.end);
    EXPECT_EQ(text(), "");
    bit_reader_init(&r, nullptr, 0);
    EXPECT_EQ(text(), "");

    bit_reader_init(&r, b.data.get(), b.size);
    // Skipping exactly the 5 remaining bytes is not past end. Skipping SIZE_MAX goes past it with
    // the cursor clamped to end.
    bytes_skip(&r, 5);
    EXPECT_FALSE(bit_reader_past_end(&r));
    bytes_skip(&r, SIZE_MAX);
    EXPECT_TRUE(bit_reader_past_end(&r));
    EXPECT_EQ(r.cursor, r.end);
}

class EngineBitWriter : public ::testing::Test {
protected:
    void SetUp() override {
        // An 8 MiB block backs a fresh engine heap for each test.
        block_.resize(8u << 20);
        heap_ = heap_init(block_.data(), block_.size());
        ASSERT_NE(heap_, nullptr);
        bit_writer_init(&w_, heap_, BIT_WRITER_INITIAL_CAPACITY);
    }
    void TearDown() override { bit_writer_release(&w_); }
    // Copies only length bytes, which is the finished output.
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(w_.buffer, w_.buffer + w_.length); }

    std::vector<uint8_t> block_;
    EngineHeap* heap_ = nullptr;
    BitWriter w_{};
};

TEST_F(EngineBitWriter, MatchesTheFixtureWriterBitForBit) {
    bits_write(&w_, 3, 5);
    bits_write(&w_, 13, 0xFFFF1ABC);  // only the low 13 bits count
    bits_write(&w_, 32, 0xDEADBEEF);
    bits_write(&w_, 1, 1);
    // Pads the pending 49 bits to a byte boundary so that the u16 starts aligned, matching the
    // fixture's u16.
    bits_finish(&w_);
    bytes_write_u16(&w_, 0x1234);
    bits_write(&w_, 2, 3);
    bytes_write_u8(&w_, 0x99);  // finishes the pending bits first

    fixture::BitWriter f;
    f.bits(3, 5).bits(13, 0x1ABC).bits(32, 0xDEADBEEF).bits(1, 1).u16(0x1234).bits(2, 3).u8(0x99);
    EXPECT_EQ(bytes(), f.data());
}

TEST_F(EngineBitWriter, GrowsPastItsFirstCapacityByDoublingThenSteps) {
    for (uint32_t i = 0; i < 3000; ++i) bytes_write_u8(&w_, static_cast<uint8_t>(i));
    EXPECT_EQ(w_.length, 3000u);
    EXPECT_EQ(w_.capacity, 3072u);  // 64 doubled to 1024, then two steps of 1024
    // Growing the buffer must keep every byte already written.
    for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(w_.buffer[i], static_cast<uint8_t>(i));
}

TEST_F(EngineBitWriter, OutOfMemoryGivesTheWholeOutputUp) {
    // A heap only 4096 bytes above its minimum cannot hold 100000 bytes, so the writer must fail
    // partway.
    std::vector<uint8_t> small(HEAP_MIN_INIT_SIZE + 4096);
    EngineHeap* tiny = heap_init(small.data(), small.size());
    ASSERT_NE(tiny, nullptr);
    BitWriter w;
    bit_writer_init(&w, tiny, BIT_WRITER_INITIAL_CAPACITY);
    for (uint32_t i = 0; i < 100000; ++i) bytes_write_u8(&w, 1);
    EXPECT_EQ(w.failed, 1);
    uint32_t len = 7;
    // Once failed, take returns null and zeroes len, so no partial output comes out.
    EXPECT_EQ(bit_writer_take(&w, &len), nullptr);
    EXPECT_EQ(len, 0u);
}

TEST_F(EngineBitWriter, ScaledMatrixReadsBackAsScale20) {
    // Each record is aligned and holds a scale flag, a 5-bit width of 22, then 0x140000 (20 ×
    // 65536) twice, which needs 21 bits plus sign. A clear rotate flag follows, then the
    // translation at width 31, or at width 0 when both values are 0.
    matrix_write_scaled(&w_, 0, 0);
    matrix_write_scaled(&w_, -400, 12345);
    auto out = bytes();
    BitReader r;
    bit_reader_init(&r, out.data(), out.size());
    for (auto [tx, ty] : {std::pair{0, 0}, std::pair{-400, 12345}}) {
        bits_align(&r);
        ASSERT_EQ(bit_read_one(&r), 1u);
        uint32_t n = bits_read(&r, 5);
        EXPECT_EQ(n, 22u);
        EXPECT_EQ(bits_read_signed(&r, n), 0x140000);
        EXPECT_EQ(bits_read_signed(&r, n), 0x140000);
        EXPECT_EQ(bit_read_one(&r), 0u);
        n = bits_read(&r, 5);
        EXPECT_EQ(n, tx == 0 && ty == 0 ? 0u : 31u);
        EXPECT_EQ(bits_read_signed(&r, n), tx);
        EXPECT_EQ(bits_read_signed(&r, n), ty);
    }
    bits_align(&r);
    // Two records end exactly at the buffer's end, so nothing trails them.
    EXPECT_EQ(bit_reader_remaining(&r), 0u);
    EXPECT_FALSE(bit_reader_past_end(&r));
}

// Reads straight edge records written by edge_write_*: returns (vertical, delta) pairs.
std::vector<std::pair<int, int32_t>> read_edges(const std::vector<uint8_t>& data, size_t count) {
    std::vector<std::pair<int, int32_t>> edges;
    BitReader r;
    bit_reader_init(&r, data.data(), data.size());
    for (size_t i = 0; i < count; ++i) {
        // Each straight edge holds an edge flag and a straight flag, a 4-bit code that is the
        // width minus 2 (15 gives 17), a clear general flag, the vertical flag, then the signed
        // delta in 17 bits.
        EXPECT_EQ(bit_read_one(&r), 1u);
        EXPECT_EQ(bit_read_one(&r), 1u);
        uint32_t n = bits_read(&r, 4) + 2;
        EXPECT_EQ(n, 17u);
        EXPECT_EQ(bit_read_one(&r), 0u);
        int vertical = static_cast<int>(bit_read_one(&r));
        edges.emplace_back(vertical, bits_read_signed(&r, n));
    }
    EXPECT_FALSE(bit_reader_past_end(&r));
    return edges;
}

TEST_F(EngineBitWriter, LongEdgesAreSplitIntoPiecesOf3000) {
    struct Case {
        int32_t delta;
        std::vector<int32_t> pieces;
    };
    const Case cases[] = {
        {0, {0}},
        {3000, {3000}},
        {3001, {3000, 1}},
        {6000, {3000, 3000}},
        {6001, {3000, 3000, 1}},
        {-3000, {-3000}},
        {-3001, {-3000, -1}},
        {-9000, {-3000, -3000, -3000}},
    };
    for (const Case& c : cases) {
        for (int vertical : {0, 1}) {
            // Each case starts over from an empty writer, so length counts only that case's edges.
            bit_writer_release(&w_);
            if (vertical)
                edge_write_vertical(&w_, c.delta);
            else
                edge_write_horizontal(&w_, c.delta);
            // Rounds the last partial byte up: 3 pieces take 75 bits, which is 10 bytes.
            bits_finish(&w_);
            auto edges = read_edges(bytes(), c.pieces.size());
            ASSERT_EQ(edges.size(), c.pieces.size());
            for (size_t i = 0; i < edges.size(); ++i) {
                EXPECT_EQ(edges[i].first, vertical) << c.delta;
                EXPECT_EQ(edges[i].second, c.pieces[i]) << c.delta << " piece " << i;
            }
            // 25 bits per edge and no padding between them.
            EXPECT_EQ(w_.length, (c.pieces.size() * 25 + 7) / 8) << c.delta;
        }
    }
}

TEST_F(EngineBitWriter, ExtremeDeltaIsSplitWithoutOverflow) {
    edge_write_vertical(&w_, INT32_MIN);
    bits_finish(&w_);
    // 2^31 = 715827 x 3000 + 2648: that many full pieces and the rest.
    const size_t pieces = 715827 + 1;
    // The magnitude of INT32_MIN has no positive int32, yet splitting it must succeed and yield
    // exactly 715828 edges.
    EXPECT_EQ(w_.failed, 0);
    EXPECT_EQ(w_.length, (pieces * 25 + 7) / 8);
    // The last edge carries the rest; it starts (pieces - 1) x 25 bits in.
    std::vector<uint8_t> out = bytes();
    BitReader r;
    bit_reader_init(&r, out.data(), out.size());
    // Skips every full piece at 25 bits each, leaving the reader at the last edge.
    for (size_t i = 0; i + 1 < pieces; ++i) bits_read(&r, 25);
    EXPECT_EQ(bits_read(&r, 8), 0xFDu);  // edge, straight, code 15, not general, vertical
    EXPECT_EQ(bits_read_signed(&r, 17), -2648);
}

}  // namespace
