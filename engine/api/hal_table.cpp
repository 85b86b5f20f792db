#include "lumiq/hal_table.h"

namespace {

// The entry of slot `Slot`: calls the host object's operation of that slot with the same
// arguments and returns its answer. The host-data word is the CLumiqHal object itself.
template <int Slot, typename Fn = HalSlotFn<Slot>>
struct HalTrampoline;

template <int Slot, typename R, typename... A>
struct HalTrampoline<Slot, R (*)(void*, A...)> {
    static R call(void* host, A... args) {
        return (static_cast<CLumiqHal*>(host)->*HalSlotInfo<Slot>::method)(args...);
    }
};

// All 65 entries in slot order; the group arrays are consecutive runs of it. Address constants,
// so the table is data before any code runs.
#define LUMIQ_HAL_TRAMPOLINE(slot, name) reinterpret_cast<HalEntry>(&HalTrampoline<slot>::call),
const HalEntry kEntries[HAL_ENTRY_COUNT] = {LUMIQ_HAL_SLOTS(LUMIQ_HAL_TRAMPOLINE)};
#undef LUMIQ_HAL_TRAMPOLINE

// The list must name 65 slots counting up from 1, or an entry would sit at the wrong place.
#define LUMIQ_HAL_SLOT_NUMBER(slot, name) slot,
constexpr int kSlotNumbers[] = {LUMIQ_HAL_SLOTS(LUMIQ_HAL_SLOT_NUMBER)};
#undef LUMIQ_HAL_SLOT_NUMBER
constexpr bool slots_count_up() {
    for (int i = 0; i < HAL_ENTRY_COUNT; ++i) {
        if (kSlotNumbers[i] != i + 1) return false;
    }
    return true;
}
static_assert(sizeof(kSlotNumbers) / sizeof(kSlotNumbers[0]) == HAL_ENTRY_COUNT, "65 slots");
static_assert(slots_count_up(), "slots listed in order");

constexpr int group_first(int g) {
    int first = 0;
    for (int i = 0; i < g; ++i) first += HAL_GROUP_SIZES[i];
    return first;
}
static_assert(group_first(HAL_GROUP_COUNT) == HAL_ENTRY_COUNT, "group sizes cover the 65 entries");

const HalFunctionTable kTable = {
    HAL_TABLE_VERSION,
    HAL_TABLE_DECLARED_SIZE,
    {&kEntries[group_first(0)], &kEntries[group_first(1)], &kEntries[group_first(2)], &kEntries[group_first(3)],
     &kEntries[group_first(4)], &kEntries[group_first(5)], &kEntries[group_first(6)], &kEntries[group_first(7)],
     &kEntries[group_first(8)], &kEntries[group_first(9)], &kEntries[group_first(10)], &kEntries[group_first(11)],
     &kEntries[group_first(12)], &kEntries[group_first(13)], &kEntries[group_first(14)], &kEntries[group_first(15)]},
};

}  // namespace

const HalFunctionTable* CLumiqHal::FunctionTable() { return &kTable; }
