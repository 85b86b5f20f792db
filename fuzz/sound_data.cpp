// Arbitrary bytes as a sound file loaded by script: recognised (ID3v2 skipped, MPEG frames counted,
// SMAF and MIDI named) and their ID3 tags read into a Sound's id3 object. Neither may crash, hang
// or read beyond the data, whatever sizes the tags and frames claim.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "classes/sound_data.h"
#include "player/define_tags.h"
#include "support/fuzz_runtime.h"

namespace {

constexpr size_t kHeapBytes = 8u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* block = std::malloc(kHeapBytes);
    if (size > (1u << 20)) return 0;
    SoundCharacter sound{};
    const int recognised = sound_sniff(&sound, data, static_cast<uint32_t>(size));
    fuzz_check(recognised == 0 || sound.sample_rate != 0);

    FuzzRuntime f;
    array_install_hooks(&f.hooks);
    fuzz_runtime_start(&f, block, kHeapBytes, 8);
    fuzz_runtime_add_basics(&f);
    ScriptObject* target = new_plain_object(&f.runtime);
    if (target == nullptr) return 0;
    id3_read(target, data, static_cast<uint32_t>(size));
    object_release(target);
    return 0;
}
