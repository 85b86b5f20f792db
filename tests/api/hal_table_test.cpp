/*
 * Checks the host function table returned by CLumiqHal::FunctionTable(): its header, its sixteen
 * group pointers, and whether each of its 65 entries, called through its group and index, reaches
 * the matching CLumiqHal virtual. RecordingHal logs the name of every operation it runs. call_all
 * invokes every slot in ascending order with value-initialised arguments, so the log must equal
 * kContractOrder. kContractOrder and kContractGroupSizes describe the expected layout apart from
 * the library's HAL_GROUP_SIZES, so a shifted, resized or reordered table shows up as a mismatch.
 * ClockAndNotesHal checks that arguments and return values cross the table in both directions, and
 * hal_slot_position is checked at group boundaries and outside 1..65.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lumiq/hal_table.h"

namespace {

// Overrides every operation and records which one ran.
class RecordingHal : public CLumiqHal {
public:
    // Filled in call order, one entry per operation run, so its length counts how many table calls
    // reached an override.
    std::vector<std::string> log;
    // Records only the name; every override ignores its arguments, which is why call_all can hand
    // all of them null pointers and zeros.
    void r(const char* name) { log.emplace_back(name); }

    uint32_t time_getTime() override {
        r("time_getTime");
        return 0;
    }
    void time_setTimer(uint32_t) override { r("time_setTimer"); }
    void time_killTimer() override { r("time_killTimer"); }
    void time_getDate(_lqDate*) override { r("time_getDate"); }
    void* memory_alloc(uint32_t) override {
        r("memory_alloc");
        return nullptr;
    }
    void memory_free(void*) override { r("memory_free"); }
    void* file_open(_lqString*, _lqHALFileOpenMode) override {
        r("file_open");
        return nullptr;
    }
    uint32_t file_getSize(void*) override {
        r("file_getSize");
        return 0;
    }
    uint8_t file_seek(void*, _lqHALFileOrigin, int32_t) override {
        r("file_seek");
        return 0;
    }
    uint32_t file_read(void*, uint8_t*, uint32_t) override {
        r("file_read");
        return 0;
    }
    uint32_t file_write(void*, const uint8_t*, uint32_t) override {
        r("file_write");
        return 0;
    }
    void file_close(void*) override { r("file_close"); }
    void file_loadData(const char*, _lqHALFileDataType, uint8_t**, int32_t*) override { r("file_loadData"); }
    void file_saveData(const char*, _lqHALFileDataType, const uint8_t*, int32_t) override { r("file_saveData"); }
    void canvas_get(_lqCanvas*) override { r("canvas_get"); }
    void canvas_refresh(const _lqRect*) override { r("canvas_refresh"); }
    lqWord reserved17(lqWord, lqWord, lqWord, lqWord) override {
        r("reserved17");
        return 0;
    }
    void reserved18() override { r("reserved18"); }
    void reserved19() override { r("reserved19"); }
    void reserved20(lqWord) override { r("reserved20"); }
    lqWord reserved21(lqWord) override {
        r("reserved21");
        return 0;
    }
    void* text_createFont(_lqHALTextFontInfo*) override {
        r("text_createFont");
        return nullptr;
    }
    void text_deleteFont(void*) override { r("text_deleteFont"); }
    void text_getFontMetrics(void*, int32_t*, int32_t*) override { r("text_getFontMetrics"); }
    int32_t text_getTextWidth(void*, _lqString*) override {
        r("text_getTextWidth");
        return 0;
    }
    void text_drawText(_lqHALTextDrawInfo*) override { r("text_drawText"); }
    void text_drawTextCanvas(_lqHALTextDrawInfo*, _lqCanvas*) override { r("text_drawTextCanvas"); }
    _lqHALInputTextType inputtext_begin(_lqHALInputTextInfo*) override {
        r("inputtext_begin");
        return LQ_INPUTTEXT_NONE;
    }
    void inputtext_end(uint8_t) override { r("inputtext_end"); }
    uint8_t inputtext_setSelection(int32_t, int32_t) override {
        r("inputtext_setSelection");
        return 0;
    }
    void unicode_convertNativeToUTF16(const char*, uint32_t, char16_t*, uint32_t*) override {
        r("unicode_convertNativeToUTF16");
    }
    void unicode_convertUTF16ToNative(const char16_t*, uint32_t, char*, uint32_t*) override {
        r("unicode_convertUTF16ToNative");
    }
    uint8_t compression_decodeZlib(const uint8_t*, uint32_t, uint8_t*, uint32_t*) override {
        r("compression_decodeZlib");
        return 0;
    }
    uint8_t compression_decodeImage(const _lqImageData*, _lqDecodedImage*) override {
        r("compression_decodeImage");
        return 0;
    }
    uint8_t compression_encodeImage(lqWord, lqWord, lqWord) override {
        r("compression_encodeImage");
        return 0;
    }
    lqWord sound_reserved36(lqWord, lqWord) override {
        r("sound_reserved36");
        return 0;
    }
    void sound_reserved37(lqWord) override { r("sound_reserved37"); }
    void sound_reserved38(lqWord, lqWord) override { r("sound_reserved38"); }
    lqWord sound_reserved39(lqWord, lqWord, lqWord) override {
        r("sound_reserved39");
        return 0;
    }
    lqWord sound_reserved40(lqWord) override {
        r("sound_reserved40");
        return 0;
    }
    lqWord sound_reserved41() override {
        r("sound_reserved41");
        return 0;
    }
    lqWord sound_reserved42(lqWord, lqWord) override {
        r("sound_reserved42");
        return 0;
    }
    lqWord sound_startSound(uint32_t, _lqHALSoundInfo*) override {
        r("sound_startSound");
        return 0;
    }
    lqWord sound_stopSound(int32_t) override {
        r("sound_stopSound");
        return 0;
    }
    lqWord reserved45(lqWord, lqWord, lqWord) override {
        r("reserved45");
        return 0;
    }
    void reserved46(lqWord) override { r("reserved46"); }
    void reserved47(lqWord, lqWord, lqWord) override { r("reserved47"); }
    void command_fscommand(_lqString*, _lqString*) override { r("command_fscommand"); }
    void command_call(_lqString*, _lqString*, _lqString*) override { r("command_call"); }
    int32_t fscommand2_get(int32_t, _lqString*, _lqString*) override {
        r("fscommand2_get");
        return 0;
    }
    int32_t fscommand2_set(int32_t, _lqString*) override {
        r("fscommand2_set");
        return 0;
    }
    int32_t fscommand2_getVars(int32_t, _lqString*, _lqString*) override {
        r("fscommand2_getVars");
        return 0;
    }
    int32_t fscommand2_setVars(int32_t, _lqString*) override {
        r("fscommand2_setVars");
        return 0;
    }
    int32_t fscommand2_send(int32_t, _lqString*) override {
        r("fscommand2_send");
        return 0;
    }
    int32_t misc_notify(_lqNotify) override {
        r("misc_notify");
        return 0;
    }
    void misc_debugOut(uint8_t, const char*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override {
        r("misc_debugOut");
    }
    lqWord reserved57() override {
        r("reserved57");
        return 0;
    }
    lqWord reserved58() override {
        r("reserved58");
        return 0;
    }
    lqWord reserved59(lqWord) override {
        r("reserved59");
        return 0;
    }
    lqWord reserved60(lqWord) override {
        r("reserved60");
        return 0;
    }
    lqWord reserved61(lqWord) override {
        r("reserved61");
        return 0;
    }
    lqWord reserved62(lqWord) override {
        r("reserved62");
        return 0;
    }
    void url_open(_lqString*) override { r("url_open"); }
    lqWord url_reserved64(lqWord) override {
        r("url_reserved64");
        return 0;
    }
    void url_reserved65(lqWord) override { r("url_reserved65"); }
};

// The contract's slot list, written out independently of the library's own list.
const char* const kContractOrder[65] = {
    "time_getTime",
    "time_setTimer",
    "time_killTimer",
    "time_getDate",
    "memory_alloc",
    "memory_free",
    "file_open",
    "file_getSize",
    "file_seek",
    "file_read",
    "file_write",
    "file_close",
    "file_loadData",
    "file_saveData",
    "canvas_get",
    "canvas_refresh",
    "reserved17",
    "reserved18",
    "reserved19",
    "reserved20",
    "reserved21",
    "text_createFont",
    "text_deleteFont",
    "text_getFontMetrics",
    "text_getTextWidth",
    "text_drawText",
    "text_drawTextCanvas",
    "inputtext_begin",
    "inputtext_end",
    "inputtext_setSelection",
    "unicode_convertNativeToUTF16",
    "unicode_convertUTF16ToNative",
    "compression_decodeZlib",
    "compression_decodeImage",
    "compression_encodeImage",
    "sound_reserved36",
    "sound_reserved37",
    "sound_reserved38",
    "sound_reserved39",
    "sound_reserved40",
    "sound_reserved41",
    "sound_reserved42",
    "sound_startSound",
    "sound_stopSound",
    "reserved45",
    "reserved46",
    "reserved47",
    "command_fscommand",
    "command_call",
    "fscommand2_get",
    "fscommand2_set",
    "fscommand2_getVars",
    "fscommand2_setVars",
    "fscommand2_send",
    "misc_notify",
    "misc_debugOut",
    "reserved57",
    "reserved58",
    "reserved59",
    "reserved60",
    "reserved61",
    "reserved62",
    "url_open",
    "url_reserved64",
    "url_reserved65",
};
// Entries per group, in group order; they sum to 65, and slot s (1-based) lies in the first group
// whose running total reaches s. For example, slot 14 is group 2 index 7, because groups 0 and 1
// hold slots 1 to 6 and group 2 holds slots 7 to 14.
const int kContractGroupSizes[16] = {4, 2, 8, 2, 5, 6, 3, 2, 3, 9, 3, 2, 5, 2, 6, 3};

// Calls an entry through its slot's own signature with value-initialised arguments.
template <typename R, typename... A>
void invoke_entry(R (*fn)(void*, A...), void* host) {
    // A{} value-initialises each parameter: pointers become null and integers and enums zero, so
    // each entry gets a call of exactly the type its slot declares.
    fn(host, A{}...);
}

// Slot is 1-based; HalSlotFn<Slot> supplies the slot's function pointer type, and the untyped
// entry at groups[group][index] is cast to that type before the call.
template <int Slot>
void call_slot(const HalFunctionTable* table, void* host, int group, int index) {
    invoke_entry(reinterpret_cast<HalSlotFn<Slot>>(table->groups[group][index]), host);
}

// The comma fold runs left to right, so slots are called from 1 to 65 in order and the log can be
// compared entry by entry with kContractOrder.
template <int... Slots>
void call_all(const HalFunctionTable* table, void* host, std::integer_sequence<int, Slots...>) {
    // Shared with the position lambda, which overwrites group and index just before each
    // call_slot, so each call reads the position of its own slot.
    int group = 0;
    int index = 0;
    int slot = 1;
    // Group and index come from the contract's group sizes, not the library's.
    auto position = [&](int s) {
        // first is the 1-based slot that opens group g. For slot 63 the loop passes groups 0 to 14
        // (62 slots), so first reaches 63 and the result is group 15 index 0.
        int first = 1;
        for (int g = 0; g < 16; ++g) {
            if (s < first + kContractGroupSizes[g]) {
                group = g;
                index = s - first;
                return;
            }
            first += kContractGroupSizes[g];
        }
    };
    ((position(slot = Slots + 1), call_slot<Slots + 1>(table, host, group, index)), ...);
}

TEST(HalFunctionTable, HeaderAndGroupsFollowTheContract) {
    const HalFunctionTable* t = CLumiqHal::FunctionTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->version, 1);
    EXPECT_EQ(t->size, 68);
    int total = 0;
    for (int g = 0; g < 16; ++g) {
        // Comparing the library's sizes with the contract's catches a resized group, which
        // call_all would not notice because it indexes by the contract's sizes alone.
        EXPECT_EQ(HAL_GROUP_SIZES[g], kContractGroupSizes[g]) << "group " << g;
        ASSERT_NE(t->groups[g], nullptr);
        // Only indices below the contract's group size are read; anything past a group's end is
        // never touched.
        for (int i = 0; i < kContractGroupSizes[g]; ++i) EXPECT_NE(t->groups[g][i], nullptr);
        total += kContractGroupSizes[g];
    }
    // Confirms the contract's own sizes add up to the 65 slots that kContractOrder names.
    EXPECT_EQ(total, 65);
    EXPECT_EQ(CLumiqHal::FunctionTable(), t);  // one table for every engine
}

TEST(HalFunctionTable, EveryEntryReachesItsOperationInContractOrder) {
    RecordingHal host;
    // The host is converted to a CLumiqHal pointer before becoming void*, so the entries receive
    // the address of the CLumiqHal base.
    call_all(CLumiqHal::FunctionTable(), static_cast<CLumiqHal*>(&host), std::make_integer_sequence<int, 65>{});
    // Exactly 65 lines: an entry that ran two operations or none fails here, before the order is
    // compared.
    ASSERT_EQ(host.log.size(), 65u);
    for (int k = 0; k < 65; ++k) EXPECT_EQ(host.log[k], kContractOrder[k]) << "slot " << (k + 1);
}

// A host that overrides a few operations: those answer through the table, the rest keep their
// defaults.
class ClockAndNotesHal : public CLumiqHal {
public:
    // 1234 is checked at slot 1 to show that the override's return value comes back through the
    // table.
    uint32_t time_getTime() override { return 1234; }
    // Answers 1 only for LQ_NOTIFY_MAY_CONTINUE, so the two slot 55 calls show that the notify
    // code arrives unchanged.
    int32_t misc_notify(_lqNotify code) override { return code == LQ_NOTIFY_MAY_CONTINUE ? 1 : 0; }
    void* memory_alloc(uint32_t size) override {
        last_size = size;
        // Returns the address of its own field, so the test can tell the pointer came from this
        // override; it stores the size to show that the argument arrived.
        return &last_size;
    }
    uint8_t file_seek(void*, _lqHALFileOrigin origin, int32_t offset) override {
        seek = {origin, offset};
        return 1;
    }
    uint32_t last_size = 0;
    // Starts at {-1, -1}, so a seek that never reached the override cannot match the expected
    // pair.
    std::pair<int, int> seek{-1, -1};
};

TEST(HalFunctionTable, OverriddenOperationsAnswerThroughTheTableOthersKeepDefaults) {
    ClockAndNotesHal host;
    const HalFunctionTable* t = CLumiqHal::FunctionTable();
    void* h = static_cast<CLumiqHal*>(&host);
    // Slot 1 is group 0 index 0. Slot 55 opens group 13, because groups 0 to 12 hold 54 slots.
    // Slot 5 opens group 1, and slot 9 is group 2 index 2.
    EXPECT_EQ(reinterpret_cast<HalSlotFn<1>>(t->groups[0][0])(h), 1234u);
    EXPECT_EQ(reinterpret_cast<HalSlotFn<55>>(t->groups[13][0])(h, LQ_NOTIFY_MAY_CONTINUE), 1);
    EXPECT_EQ(reinterpret_cast<HalSlotFn<55>>(t->groups[13][0])(h, LQ_NOTIFY_CONTENT_OPENED), 0);
    EXPECT_EQ(reinterpret_cast<HalSlotFn<5>>(t->groups[1][0])(h, 4096), &host.last_size);
    EXPECT_EQ(host.last_size, 4096u);
    EXPECT_EQ(reinterpret_cast<HalSlotFn<9>>(t->groups[2][2])(h, nullptr, LQ_FILE_ORIGIN_END, -7), 1);
    // The origin is stored as an int and expected as 2; the negative offset checks that a signed
    // int32_t survives the call.
    EXPECT_EQ(host.seek, std::make_pair(2, -7));
    // Defaults through the table.
    EXPECT_EQ(reinterpret_cast<HalSlotFn<28>>(t->groups[6][0])(h, nullptr), LQ_INPUTTEXT_NONE);
    // Slot 41 is group 9 index 5, since group 9 starts at slot 36; an entry that reached a
    // different default would most likely not answer 1.
    EXPECT_EQ(reinterpret_cast<HalSlotFn<41>>(t->groups[9][5])(h), 1);
    // Slot 8 is group 2 index 1; this host leaves file_getSize alone, so the base default's zero
    // comes back.
    EXPECT_EQ(reinterpret_cast<HalSlotFn<8>>(t->groups[2][1])(h, nullptr), 0u);
}

TEST(HalSlotPosition, MapsSlotsToGroupsAndRefusesOthers) {
    int g = -1;
    int i = -1;
    // Takes a 1-based slot and writes a 0-based group and index. The cases cover the first slot,
    // the last slot of group 2, and the first and last slots of group 15.
    EXPECT_TRUE(hal_slot_position(1, &g, &i));
    EXPECT_EQ(std::make_pair(g, i), std::make_pair(0, 0));
    EXPECT_TRUE(hal_slot_position(14, &g, &i));
    EXPECT_EQ(std::make_pair(g, i), std::make_pair(2, 7));
    EXPECT_TRUE(hal_slot_position(63, &g, &i));
    EXPECT_EQ(std::make_pair(g, i), std::make_pair(15, 0));
    EXPECT_TRUE(hal_slot_position(65, &g, &i));
    EXPECT_EQ(std::make_pair(g, i), std::make_pair(15, 2));
    // Slots 0 and 66 lie outside 1..65 and are refused; g and i are not checked after a refusal.
    EXPECT_FALSE(hal_slot_position(0, &g, &i));
    EXPECT_FALSE(hal_slot_position(66, &g, &i));
}

}  // namespace
