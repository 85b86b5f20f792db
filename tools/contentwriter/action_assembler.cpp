/*
 * Encodes action records into the byte vector out_. Codes at or above ACTION_HAS_LENGTH get a u16
 * little-endian length followed by their data, and lower codes are single bytes. Push entries are
 * prebuilt as PushValue type bytes and payloads, then concatenated. Forward references are left as
 * zero placeholders. blocks_ is a stack of open function, With and Try parts whose size fields are
 * patched when each part closes. branches_ records jump and If offset fields, which are resolved
 * against label_positions_ only in bytes(). Parts must therefore close innermost first, and every
 * label a branch uses must be bound before bytes().
 */
#include "contentwriter/action_assembler.h"

#include <cstring>
#include <stdexcept>

#include "runtime/action_codes.h"

namespace swfout {

namespace {

// Little-endian: 0x1234 is written as 0x34 then 0x12. Every u16 field of a record, the length
// included, uses this order.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low byte first, so 1 becomes 01 00 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A reader ends a record string at its first zero byte. An inner zero would cut the string short
// and shift every later field, so it is refused.
void put_cstring(std::vector<uint8_t>& out, std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw std::logic_error("zero byte inside an action string");
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Guards each computed length or count before narrowing. For example, 65536 pool entries throws
// instead of wrapping to 0.
uint16_t checked_u16(size_t v, const char* what) {
    if (v > 0xFFFF) throw std::logic_error(std::string(what) + " does not fit 16 bits");
    return static_cast<uint16_t>(v);
}

}  // namespace

// Type 0 holds the text and its terminating zero, so "ab" gives 61 62 00.
PushValue PushValue::string(std::string_view text) {
    PushValue v{0, {}};
    put_cstring(v.payload, text);
    return v;
}

// The float's bit pattern is copied unchanged, so negative zero and NaN bits reach the payload as
// given.
PushValue PushValue::f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PushValue v{1, {}};
    put_u32(v.payload, bits);
    return v;
}

PushValue PushValue::null() { return {2, {}}; }
PushValue PushValue::undefined() { return {3, {}}; }
PushValue PushValue::reg(uint8_t number) { return {4, {number}}; }
// The payload is a single byte, 1 for true and 0 for false.
PushValue PushValue::boolean(bool value) { return {5, {static_cast<uint8_t>(value ? 1 : 0)}}; }

PushValue PushValue::f64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    // The content format stores the high word first, each word little-endian.
    PushValue v{6, {}};
    // For 1.0 (bits 0x3FF0000000000000) this yields 00 00 F0 3F, then 00 00 00 00.
    put_u32(v.payload, static_cast<uint32_t>(bits >> 32));
    put_u32(v.payload, static_cast<uint32_t>(bits));
    return v;
}

PushValue PushValue::integer(int32_t value) {
    PushValue v{7, {}};
    // Negative values keep their two's-complement bits, so -1 becomes FF FF FF FF.
    put_u32(v.payload, static_cast<uint32_t>(value));
    return v;
}

PushValue PushValue::constant8(uint8_t index) { return {8, {index}}; }

PushValue PushValue::constant16(uint16_t index) {
    PushValue v{9, {}};
    put_u16(v.payload, index);
    return v;
}

PushValue PushValue::raw(uint8_t type, std::vector<uint8_t> payload) { return {type, std::move(payload)}; }

// The copy gives the lookup a zero-ended string, which a string_view need not be. A negative
// result is treated as an unknown name.
uint8_t ActionAssembler::code_of(std::string_view name) {
    const std::string text(name);
    const int32_t code = action_code_by_name(text.c_str());
    if (code < 0) throw std::logic_error("unknown action name: " + text);
    return static_cast<uint8_t>(code);
}

ActionAssembler& ActionAssembler::op(std::string_view name) { return op(code_of(name)); }

// Codes the action table marks as taking operands are refused, because an empty record would leave
// them without any. Codes the table does not know (info is null) pass through, so arbitrary codes
// can still be emitted.
ActionAssembler& ActionAssembler::op(uint8_t code) {
    const ActionInfo* info = action_info(code);
    if (info != nullptr && (info->operands == ACTION_OPERANDS_VARIABLE || info->operand_size > 0)) {
        throw std::logic_error(std::string("action ") + info->name + " needs operands: use its builder or record()");
    }
    // Below ACTION_HAS_LENGTH the code is a lone byte. Other codes get a record whose length is 0.
    if (code < ACTION_HAS_LENGTH) {
        out_.push_back(code);
        return *this;
    }
    return put_record(code, {});
}

ActionAssembler& ActionAssembler::record(std::string_view name, const std::vector<uint8_t>& data) {
    return put_record(code_of(name), data);
}

// Unlike op(), this does not consult the action table, so any code may carry any data. The length
// is still computed.
ActionAssembler& ActionAssembler::record(uint8_t code, const std::vector<uint8_t>& data) {
    if (code < ACTION_HAS_LENGTH && !data.empty()) {
        throw std::logic_error("codes below 0x80 carry no data: use raw()");
    }
    if (code < ACTION_HAS_LENGTH) {
        out_.push_back(code);
        return *this;
    }
    return put_record(code, data);
}

// Layout is the code, the u16 data length, then the data. For example, store_register(3) gives the
// code byte, 01 00, 03.
ActionAssembler& ActionAssembler::put_record(uint8_t code, const std::vector<uint8_t>& data) {
    out_.push_back(code);
    put_u16(out_, checked_u16(data.size(), "record length"));
    out_.insert(out_.end(), data.begin(), data.end());
    return *this;
}

ActionAssembler& ActionAssembler::end() {
    out_.push_back(ACTION_END);
    return *this;
}

ActionAssembler& ActionAssembler::push(std::initializer_list<PushValue> values) {
    return push(std::vector<PushValue>(values));
}

// Each entry is its type byte followed by its payload, in the order given. An empty list makes a
// Push of length 0.
ActionAssembler& ActionAssembler::push(const std::vector<PushValue>& values) {
    std::vector<uint8_t> data;
    for (const PushValue& v : values) {
        data.push_back(v.type);
        data.insert(data.end(), v.payload.begin(), v.payload.end());
    }
    return put_record(ACTION_PUSH, data);
}

// The u16 count comes first, then each entry as a zero-ended string.
ActionAssembler& ActionAssembler::constant_pool(const std::vector<std::string>& entries) {
    std::vector<uint8_t> data;
    put_u16(data, checked_u16(entries.size(), "constant count"));
    for (const std::string& e : entries) put_cstring(data, e);
    return put_record(ACTION_CONSTANT_POOL, data);
}

ActionAssembler& ActionAssembler::store_register(uint8_t reg) { return put_record(ACTION_STORE_REGISTER, {reg}); }

ActionAssembler& ActionAssembler::goto_frame(uint16_t frame) {
    std::vector<uint8_t> data;
    put_u16(data, frame);
    return put_record(ACTION_GOTO_FRAME, data);
}

ActionAssembler& ActionAssembler::goto_label(std::string_view label) {
    std::vector<uint8_t> data;
    put_cstring(data, label);
    return put_record(ACTION_GO_TO_LABEL, data);
}

ActionAssembler& ActionAssembler::goto_frame2(bool play) {
    return put_record(ACTION_GOTO_FRAME2, {static_cast<uint8_t>(play ? 1 : 0)});
}

// Bit 1 of the flags byte announces the u16 scene bias that follows; bit 0 is the play flag.
// goto_frame2(true, 5) writes 03 05 00.
ActionAssembler& ActionAssembler::goto_frame2(bool play, uint16_t scene_bias) {
    std::vector<uint8_t> data{static_cast<uint8_t>((play ? 1 : 0) | 2)};
    put_u16(data, scene_bias);
    return put_record(ACTION_GOTO_FRAME2, data);
}

// Both strings are zero-ended and written back to back, so an empty window is a single zero byte.
ActionAssembler& ActionAssembler::get_url(std::string_view url, std::string_view window) {
    std::vector<uint8_t> data;
    put_cstring(data, url);
    put_cstring(data, window);
    return put_record(ACTION_GET_URL, data);
}

ActionAssembler& ActionAssembler::get_url2(uint8_t flags) { return put_record(ACTION_GET_URL2, {flags}); }

ActionAssembler& ActionAssembler::set_target(std::string_view target) {
    std::vector<uint8_t> data;
    put_cstring(data, target);
    return put_record(ACTION_SET_TARGET, data);
}

// The u16 frame comes first, then the one-byte skip count.
ActionAssembler& ActionAssembler::wait_for_frame(uint16_t frame, uint8_t skip) {
    std::vector<uint8_t> data;
    put_u16(data, frame);
    data.push_back(skip);
    return put_record(ACTION_WAIT_FOR_FRAME, data);
}

ActionAssembler& ActionAssembler::wait_for_frame2(uint8_t skip) { return put_record(ACTION_WAIT_FOR_FRAME2, {skip}); }

ActionAssembler& ActionAssembler::call() { return put_record(ACTION_CALL, {}); }

// Ids index label_positions_. A new label starts unbound at -1.
ActionAssembler::Label ActionAssembler::new_label() {
    label_positions_.push_back(-1);
    return Label{static_cast<int>(label_positions_.size() - 1)};
}

// The position is the current end of out_, so the label marks whatever record is emitted next.
// Binding twice is refused, so each label resolves to one place.
ActionAssembler& ActionAssembler::bind(Label label) {
    if (label.id < 0 || static_cast<size_t>(label.id) >= label_positions_.size()) {
        throw std::logic_error("label of another assembler");
    }
    if (label_positions_[label.id] >= 0) throw std::logic_error("label bound twice");
    label_positions_[label.id] = static_cast<long>(out_.size());
    return *this;
}

// Writes a zero placeholder and remembers its position, the last two bytes just written. bytes()
// fills it in, which is why the label may still be unbound here.
ActionAssembler& ActionAssembler::jump(Label target) {
    if (target.id < 0 || static_cast<size_t>(target.id) >= label_positions_.size()) {
        throw std::logic_error("label of another assembler");
    }
    put_record(ACTION_JUMP, {0, 0});
    branches_.push_back({out_.size() - 2, target.id});
    return *this;
}

// Uses the same placeholder scheme as jump(), with the If code.
ActionAssembler& ActionAssembler::branch_if(Label target) {
    if (target.id < 0 || static_cast<size_t>(target.id) >= label_positions_.size()) {
        throw std::logic_error("label of another assembler");
    }
    put_record(ACTION_IF, {0, 0});
    branches_.push_back({out_.size() - 2, target.id});
    return *this;
}

// The offset is written as given, bypassing labels, so branches into the middle of a record or out
// of the block can be built.
ActionAssembler& ActionAssembler::jump_offset(int16_t offset) {
    std::vector<uint8_t> data;
    put_u16(data, static_cast<uint16_t>(offset));
    return put_record(ACTION_JUMP, data);
}

ActionAssembler& ActionAssembler::branch_if_offset(int16_t offset) {
    std::vector<uint8_t> data;
    put_u16(data, static_cast<uint16_t>(offset));
    return put_record(ACTION_IF, data);
}

// The body size is the record's last field. After put_record it occupies the last two bytes of
// out_, and the body starts at the current end.
ActionAssembler& ActionAssembler::define_function(std::string_view name, const std::vector<std::string>& params) {
    std::vector<uint8_t> data;
    put_cstring(data, name);
    put_u16(data, checked_u16(params.size(), "parameter count"));
    for (const std::string& p : params) put_cstring(data, p);
    put_u16(data, 0);  // body size, written by end_function()
    put_record(ACTION_DEFINE_FUNCTION, data);
    blocks_.push_back({BlockKind::Function, out_.size() - 2, out_.size(), 0});
    return *this;
}

// Field order is name, parameter count, register count, flags, then each parameter's register and
// name, then the size placeholder. end_function() patches that placeholder as for define_function.
ActionAssembler& ActionAssembler::define_function2(std::string_view name, uint8_t register_count, uint16_t flags,
                                                   const std::vector<Function2Param>& params) {
    std::vector<uint8_t> data;
    put_cstring(data, name);
    put_u16(data, checked_u16(params.size(), "parameter count"));
    data.push_back(register_count);
    put_u16(data, flags);
    for (const Function2Param& p : params) {
        data.push_back(p.reg);
        put_cstring(data, p.name);
    }
    put_u16(data, 0);
    put_record(ACTION_DEFINE_FUNCTION2, data);
    blocks_.push_back({BlockKind::Function, out_.size() - 2, out_.size(), 0});
    return *this;
}

ActionAssembler& ActionAssembler::end_function() {
    close_block(BlockKind::Function, "end_function");
    return *this;
}

// With's data is only the u16 body size, so a 0 placeholder is written and a block opened on it.
ActionAssembler& ActionAssembler::with_begin() {
    put_record(ACTION_WITH, {0, 0});
    blocks_.push_back({BlockKind::With, out_.size() - 2, out_.size(), 0});
    return *this;
}

ActionAssembler& ActionAssembler::with_end() {
    close_block(BlockKind::With, "with_end");
    return *this;
}

// Flag value 4 marks a register catch target. The record's code sits at out_.size(), its length at
// +1 and +2, and its flags at +3. The try, catch and finally sizes follow at flags+1, flags+3 and
// flags+5. On an empty assembler, the flags land at 3 and the sizes at 4, 6 and 8.
ActionAssembler& ActionAssembler::try_begin(const CatchTarget& target) {
    std::vector<uint8_t> data{static_cast<uint8_t>(target.in_register ? 4 : 0)};
    put_u16(data, 0);  // try size
    put_u16(data, 0);  // catch size
    put_u16(data, 0);  // finally size
    if (target.in_register) {
        data.push_back(target.reg);
    } else {
        put_cstring(data, target.name);
    }
    const size_t flags_field = out_.size() + 3;
    put_record(ACTION_TRY, data);
    blocks_.push_back({BlockKind::Try, flags_field + 1, out_.size(), flags_field});
    return *this;
}

// Closing the Try part writes the try size. Flag value 1 then marks a catch part, whose size goes
// at flags+3 and whose body starts here.
ActionAssembler& ActionAssembler::catch_begin() {
    if (blocks_.empty() || blocks_.back().kind != BlockKind::Try) {
        throw std::logic_error("catch_begin outside a try block");
    }
    const size_t flags_field = blocks_.back().flags_field;
    close_block(BlockKind::Try, "catch_begin");
    out_[flags_field] |= 1;
    blocks_.push_back({BlockKind::Catch, flags_field + 3, out_.size(), flags_field});
    return *this;
}

// Closes whichever part is open, try or catch, sets flag value 2, and opens the finally part sized
// at flags+5.
ActionAssembler& ActionAssembler::finally_begin() {
    if (blocks_.empty() || (blocks_.back().kind != BlockKind::Try && blocks_.back().kind != BlockKind::Catch)) {
        throw std::logic_error("finally_begin outside a try or catch block");
    }
    const size_t flags_field = blocks_.back().flags_field;
    close_block(blocks_.back().kind, "finally_begin");
    out_[flags_field] |= 2;
    blocks_.push_back({BlockKind::Finally, flags_field + 5, out_.size(), flags_field});
    return *this;
}

// Only the innermost part is closed. A part never opened keeps size 0 and its flag clear.
ActionAssembler& ActionAssembler::try_end() {
    if (blocks_.empty() || (blocks_.back().kind != BlockKind::Try && blocks_.back().kind != BlockKind::Catch &&
                            blocks_.back().kind != BlockKind::Finally)) {
        throw std::logic_error("try_end outside a try statement");
    }
    close_block(blocks_.back().kind, "try_end");
    return *this;
}

ActionAssembler& ActionAssembler::raw(const std::vector<uint8_t>& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

// The declared length is written regardless of data.size(), so records can claim more or fewer
// bytes than follow.
ActionAssembler& ActionAssembler::record_with_length(uint8_t code, uint16_t declared_length,
                                                     const std::vector<uint8_t>& data) {
    out_.push_back(code);
    put_u16(out_, declared_length);
    out_.insert(out_.end(), data.begin(), data.end());
    return *this;
}

// Writes the size without measuring the body, then pops the block. Try parts are not accepted
// here.
ActionAssembler& ActionAssembler::end_block_with_size(uint16_t declared_size) {
    if (blocks_.empty() || (blocks_.back().kind != BlockKind::Function && blocks_.back().kind != BlockKind::With)) {
        throw std::logic_error("end_block_with_size needs an open function or With block");
    }
    patch_u16(blocks_.back().size_field, declared_size);
    blocks_.pop_back();
    return *this;
}

void ActionAssembler::patch_u16(size_t at, uint16_t value) {
    out_[at] = static_cast<uint8_t>(value);
    out_[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The size is the number of bytes appended since the block began. A body of one Push of a single
// integer is 3 + 5 = 8 bytes, so 8 is written.
void ActionAssembler::close_block(BlockKind expected, const char* what) {
    if (blocks_.empty() || blocks_.back().kind != expected) {
        throw std::logic_error(std::string(what) + " does not match the innermost open block");
    }
    const Block block = blocks_.back();
    blocks_.pop_back();
    patch_u16(block.size_field, checked_u16(out_.size() - block.start, "block size"));
}

// Patches a copy, so out_ keeps its placeholders and bytes() may be called again after more
// records are added.
std::vector<uint8_t> ActionAssembler::bytes() const {
    if (!blocks_.empty()) throw std::logic_error("a function, With or Try block is still open");
    std::vector<uint8_t> result = out_;
    for (const Branch& b : branches_) {
        const long target = label_positions_[b.label];
        if (target < 0) throw std::logic_error("branch to a label that was never bound");
        // The offset counts from the end of the branch record, which is field + 2. A Jump written
        // at position 0 has its field at 3, so a label bound at 5 gives 0 and a label bound at 0
        // gives -5.
        const long offset = target - static_cast<long>(b.field + 2);
        if (offset < INT16_MIN || offset > INT16_MAX) throw std::logic_error("branch offset beyond 16 bits");
        const uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(offset));
        result[b.field] = static_cast<uint8_t>(v);
        result[b.field + 1] = static_cast<uint8_t>(v >> 8);
    }
    return result;
}

}  // namespace swfout
