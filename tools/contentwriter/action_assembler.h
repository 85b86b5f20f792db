// Builder of action bytes: the script compiler's emitter and the interpreter and parser fixtures'
// assembler.
//
// Records are appended in order. Branches name labels that may be bound before or after them; the
// s16 offsets are filled in by bytes(). Blocks whose sizes live in an earlier record (function
// bodies, With bodies, the three parts of Try) are opened and closed, so they nest; the sizes are
// written when a block closes.
//
// Raw mode: raw() appends arbitrary bytes and record_with_length() writes a record whose length
// field says whatever the test wants, so malformed blocks (records longer than the block, cut
// Push entries, strings without their zero, short pools, body sizes past the end) are built with
// the same tool. Misuse of the builder itself (an unknown action name, an unbound label, a block
// left open, a size beyond 16 bits) throws std::logic_error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace swfout {

// One entry of a Push record: the type byte and its payload.
struct PushValue {
    uint8_t type = 0;
    std::vector<uint8_t> payload;

    static PushValue string(std::string_view text);  // type 0, zero-ended
    static PushValue f32(float value);               // type 1
    static PushValue null();                         // type 2
    static PushValue undefined();                    // type 3
    static PushValue reg(uint8_t number);            // type 4
    static PushValue boolean(bool value);            // type 5
    static PushValue f64(double value);              // type 6, high word first
    static PushValue integer(int32_t value);         // type 7
    static PushValue constant8(uint8_t index);       // type 8
    static PushValue constant16(uint16_t index);     // type 9
    // Any type byte with any payload (unknown types, cut payloads).
    static PushValue raw(uint8_t type, std::vector<uint8_t> payload = {});
};

// A parameter of DefineFunction2: register 0 means "passed by name".
struct Function2Param {
    uint8_t reg = 0;
    std::string name;
};

// DefineFunction2 flag bits (u16 little-endian in the record).
enum Function2Flags : uint16_t {
    F2_PRELOAD_THIS = 0x0001,
    F2_SUPPRESS_THIS = 0x0002,
    F2_PRELOAD_ARGUMENTS = 0x0004,
    F2_SUPPRESS_ARGUMENTS = 0x0008,
    F2_PRELOAD_SUPER = 0x0010,
    F2_SUPPRESS_SUPER = 0x0020,
    F2_PRELOAD_ROOT = 0x0040,
    F2_PRELOAD_PARENT = 0x0080,
    F2_PRELOAD_GLOBAL = 0x0100,
};

// Where Try stores a caught exception.
struct CatchTarget {
    bool in_register = false;
    uint8_t reg = 0;
    std::string name;

    static CatchTarget named(std::string_view name) { return {false, 0, std::string(name)}; }
    static CatchTarget register_number(uint8_t reg) { return {true, reg, {}}; }
};

class ActionAssembler {
public:
    struct Label {
        int id = -1;
    };

    // Any action without data by name ("Add") or code; codes 0x80 and above get an empty record.
    // Throws for an unknown name and for an action whose operands the test must supply.
    ActionAssembler& op(std::string_view name);
    ActionAssembler& op(uint8_t code);
    // A record with data: the length field is computed. By name or code.
    ActionAssembler& record(std::string_view name, const std::vector<uint8_t>& data);
    ActionAssembler& record(uint8_t code, const std::vector<uint8_t>& data);
    // The End code (0).
    ActionAssembler& end();

    // Push of several entries in one record.
    ActionAssembler& push(std::initializer_list<PushValue> values);
    ActionAssembler& push(const std::vector<PushValue>& values);
    ActionAssembler& constant_pool(const std::vector<std::string>& entries);
    ActionAssembler& store_register(uint8_t reg);
    ActionAssembler& goto_frame(uint16_t frame);
    ActionAssembler& goto_label(std::string_view label);
    // Without a scene bias the record has the flags byte only.
    ActionAssembler& goto_frame2(bool play);
    ActionAssembler& goto_frame2(bool play, uint16_t scene_bias);
    ActionAssembler& get_url(std::string_view url, std::string_view window);
    ActionAssembler& get_url2(uint8_t flags);
    ActionAssembler& set_target(std::string_view target);
    ActionAssembler& wait_for_frame(uint16_t frame, uint8_t skip);
    ActionAssembler& wait_for_frame2(uint8_t skip);
    ActionAssembler& call();

    // Labels and branches; the offset counts from the end of the branch record.
    Label new_label();
    ActionAssembler& bind(Label label);
    ActionAssembler& jump(Label target);
    ActionAssembler& branch_if(Label target);
    ActionAssembler& jump_offset(int16_t offset);
    ActionAssembler& branch_if_offset(int16_t offset);

    // Function definitions: the body follows until end_function(), which writes its size.
    ActionAssembler& define_function(std::string_view name, const std::vector<std::string>& params);
    ActionAssembler& define_function2(std::string_view name, uint8_t register_count, uint16_t flags,
                                      const std::vector<Function2Param>& params);
    ActionAssembler& end_function();

    ActionAssembler& with_begin();
    ActionAssembler& with_end();

    // Try: the try block follows try_begin(); catch_begin() and finally_begin() open the optional
    // parts (in that order) and set their flag bits; try_end() closes the statement. The catch
    // target is written into the record even without a catch block, as compilers do.
    ActionAssembler& try_begin(const CatchTarget& target = CatchTarget::named(""));
    ActionAssembler& catch_begin();
    ActionAssembler& finally_begin();
    ActionAssembler& try_end();

    // Raw mode.
    ActionAssembler& raw(const std::vector<uint8_t>& bytes);
    ActionAssembler& record_with_length(uint8_t code, uint16_t declared_length, const std::vector<uint8_t>& data);
    // Closes the innermost function or With block writing a size of the test's choice.
    ActionAssembler& end_block_with_size(uint16_t declared_size);

    // Current length, for offsets in hand-made records.
    size_t size() const { return out_.size(); }
    // The finished bytes; throws while a block is open or a used label is unbound.
    std::vector<uint8_t> bytes() const;

private:
    enum class BlockKind { Function, With, Try, Catch, Finally };
    struct Block {
        BlockKind kind;
        size_t size_field;   // position of the u16 size this block fills
        size_t start;        // first byte of the block body
        size_t flags_field;  // Try: position of the flags byte
    };
    struct Branch {
        size_t field;  // position of the s16 offset
        int label;
    };

    ActionAssembler& put_record(uint8_t code, const std::vector<uint8_t>& data);
    void patch_u16(size_t at, uint16_t value);
    void close_block(BlockKind expected, const char* what);
    static uint8_t code_of(std::string_view name);

    std::vector<uint8_t> out_;
    std::vector<Block> blocks_;
    std::vector<Branch> branches_;
    std::vector<long> label_positions_;  // -1 while unbound
};

}  // namespace swfout
