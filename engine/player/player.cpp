#include "player/player.h"

#include <cstring>

#include "player/stage_context.h"
#include "runtime/array_storage.h"
#include "runtime/heap.h"
#include "runtime/math_random.h"
#include "runtime/member_table.h"
#include "runtime/pool.h"
#include "runtime/script_function.h"
#include "runtime/vm.h"

namespace {

// The runtime's hooks that the player core can already serve: function bodies run in the
// interpreter, arrays are the engine's Array storage. Clip hooks join with the clip objects.
ScriptHooks make_player_hooks() {
    ScriptHooks h{};
    h.run_actions = vm_run_hook;
    array_install_hooks(&h);
    return h;
}

const ScriptHooks* player_script_hooks() {
    static const ScriptHooks hooks = make_player_hooks();
    return &hooks;
}

// Heap segment hooks with the player as their context; the budget stays the heap's business.
void* player_segment_request(void* player, size_t size, uint32_t /*budget*/) {
    return player_host_alloc(static_cast<lqCore*>(player), size);
}

void player_segment_release(void* player, void* base) { player_host_free(static_cast<lqCore*>(player), base); }

// Frees everything the player owns. The record itself lives in the heap, so what is needed
// after heap_destroy is copied out first. `give_block_back` is false on a failed creation: the
// creator then still holds the block it offered.
void player_destroy(lqCore* player, bool give_block_back) {
    player->deferred_delete = 0;
    if (player->stage != nullptr) {
        StageContext* stage = player->stage;
        player->stage = nullptr;
        stage_destroy(stage);
    }
    member_table_release(player->host_variables);
    player->host_variables = nullptr;
    heap_free_block(player->base_url);
    player->base_url = nullptr;
    script_runtime_clear_builtins(&player->runtime);
    gc_collect(&player->runtime);
    ptr_array_free(&player->runtime.functions);
    code_regions_free(&player->runtime);

    if (player->outside_heap != 0) {
        // The heap is its owner's: give back what this player took from it, the record last.
        for (ObjectPool& pool : player->context.pools) pool_release_all(&pool);
        heap_free_block(player);
        return;
    }

    // The seam the host layer fills reaches the host through this record, which heap_destroy
    // takes away; the block then goes back through the route copied out here.
    const HostSeam host = player->block_release.memory_free != nullptr ? player->block_release : player->host;
    void* block = player->heap_block;
    // A block the engine obtained from the host goes back to it; one the host handed over ready
    // (own-heap flag) stays the host's.
    const bool free_block = give_block_back && player->own_heap == 0;
    heap_destroy(player->context.heap);
    if (free_block) host_seam_free(&host, block);
}

}  // namespace

lqCore* player_create(void* host_data, size_t size, void* block, uint8_t own_heap, const HostSeam* seam) {
    if (block == nullptr || size < PLAYER_MIN_BLOCK_SIZE || size >= PLAYER_MAX_BLOCK_SIZE) return nullptr;
    EngineHeap* heap = heap_init(block, size);
    if (heap == nullptr) return nullptr;
    auto* player = static_cast<lqCore*>(heap_alloc_zeroed(heap, sizeof(lqCore)));
    if (player == nullptr) {
        heap_destroy(heap);
        return nullptr;
    }
    if (seam != nullptr) player->host = *seam;
    heap->hook_context = player;
    heap->segment_request_hook = player_segment_request;
    heap->segment_release_hook = player_segment_release;
    heap->out_of_memory_hook = player_out_of_memory;
    heap->purge_hook = player_purge;

    player->host_data = host_data;
    player->heap_block = block;
    player->heap_block_size = static_cast<uint32_t>(size);
    player->own_heap = own_heap;
    player->context.heap = heap;
    if (player_init(player) == 0) {
        player_destroy(player, false);
        return nullptr;
    }
    return player;
}

lqCore* player_create_in_heap(void* host_data, EngineHeap* heap, const HostSeam* seam) {
    if (heap == nullptr) return nullptr;
    auto* player = static_cast<lqCore*>(heap_alloc_zeroed(heap, sizeof(lqCore)));
    if (player == nullptr) return nullptr;
    if (seam != nullptr) player->host = *seam;
    player->host_data = host_data;
    player->own_heap = 1;
    player->outside_heap = 1;
    player->context.heap = heap;
    if (player_init(player) == 0) {
        player_destroy(player, false);
        return nullptr;
    }
    return player;
}

int player_init(lqCore* player) {
    EngineHeap* heap = player->context.heap;
    runtime_context_init(&player->context, heap);
    player->context.host = &player->host;
    script_runtime_init(&player->runtime, &player->context, player, player_script_hooks());

    player->host_variables = member_table_new(&player->context);
    if (player->host_variables == nullptr) return 0;

    player->next_dynamic_character = PLAYER_FIRST_DYNAMIC_CHARACTER;
    // Players created within the same millisecond draw the same sequence.
    random_seed(&player->runtime.random, host_seam_time_ms(&player->host));
    player->runtime.timezone_offset = PLAYER_DEFAULT_TIMEZONE_OFFSET;
    player->language_index = PLAYER_DEFAULT_LANGUAGE_INDEX;
    player->current_sound_id = -1;
    player->quality_setting = 2;
    player->ripple_active = 0;
    return 1;
}

void player_delete(lqCore* player) {
    if (player == nullptr) return;
    if (player->api_depth > 0) {
        // Inside one of the player's own calls the record is still in use further up the stack.
        if (player->deferred_delete == 0) {
            player->deferred_delete = 1;
            player_abort(player, PLAYER_ABORT_DELETED_IN_CALL);
        }
        return;
    }
    player_destroy(player, true);
}

void player_enter(lqCore* player) {
    if (player == nullptr) return;
    // The counter is a byte: nesting that deep means runaway recursion, which the interpreter's
    // own limits stop long before; saturating keeps the deferral sound.
    if (player->api_depth < UINT8_MAX) player->api_depth += 1;
    script_runtime_begin_host_call(&player->runtime);
}

int player_leave(lqCore* player) {
    if (player == nullptr) return 0;
    script_runtime_end_host_call(&player->runtime);
    if (player->api_depth > 0) player->api_depth -= 1;
    if (player->api_depth == 0 && player->deferred_delete != 0) {
        player_destroy(player, true);
        return 0;
    }
    return 1;
}

void player_abort(lqCore* player, int32_t reason) {
    ScriptRuntime* rt = &player->runtime;
    rt->aborted = 1;
    rt->abort_reason = reason;
    if (rt->abort_notify_suppressed == 0) {
        host_seam_notify(&player->host, HOST_NOTIFY_ABORTED, static_cast<intptr_t>(reason));
    }
}

void player_set_abort_notify_suppressed(lqCore* player, bool suppressed) {
    player->runtime.abort_notify_suppressed = suppressed ? 1 : 0;
}

void player_clear_abort(lqCore* player) {
    player->runtime.aborted = 0;
    player->runtime.abort_reason = 0;
    player->runtime.stopped_by = SCRIPT_LIMIT_NONE;
    player->runtime.stopped_loop = nullptr;
}

void player_out_of_memory(void* player) { player_abort(static_cast<lqCore*>(player), PLAYER_ABORT_OUT_OF_MEMORY); }

void player_purge(void* player) {
    auto* p = static_cast<lqCore*>(player);
    if (p->stage != nullptr && p->content_hooks != nullptr && p->content_hooks->free_bitmap_caches != nullptr) {
        p->content_hooks->free_bitmap_caches(p->stage);
    }
}

uint32_t player_time_ms(const lqCore* player) { return host_seam_time_ms(&player->host); }

void* player_host_alloc(lqCore* player, size_t size) { return host_seam_alloc(&player->host, size); }

void player_host_free(lqCore* player, void* block) { host_seam_free(&player->host, block); }

uint32_t random_next(RandomState* state, uint32_t n) {
    // n = 0 has no range to draw from; answering 0 keeps a careless caller from dividing by zero.
    if (n == 0) return 0;
    return random_step(state) % n;
}

namespace {

int32_t radix_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Leading blanks and one sign are skipped; an empty rest fails. In lax mode one '.' is accepted
// and the digits after it are checked against the base but not added, so the integer part
// stands. A character that is no digit of the base ends the scan: strict mode then fails, lax
// mode keeps what was read. Accumulation wraps in 32 bits.
int string_to_int_radix(const char* text, int32_t* cell, int32_t base, int strict) {
    *cell = 0;
    if (base < 2 || base > 36 || text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    if (*p == '\0') return 0;
    uint32_t value = 0;
    bool after_point = false;
    for (; *p != '\0'; ++p) {
        if (*p == '.' && strict == 0 && !after_point) {
            after_point = true;
            continue;
        }
        const int32_t d = radix_digit(*p);
        if (d < 0 || d >= base) break;
        if (!after_point) value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    }
    if (*p != '\0' && strict != 0) return 0;
    if (negative) value = 0u - value;
    *cell = static_cast<int32_t>(value);
    return 1;
}

char* int_to_string_radix(int32_t value, int32_t base, char* end) {
    // Bases below 2 would never end the digit loop; they write nothing like those above 36.
    if (base < 2 || base > 36) return end;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    char* p = end;
    if (value == 0) {
        *--p = '0';
        return p;
    }
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    while (magnitude != 0) {
        *--p = kDigits[magnitude % static_cast<uint32_t>(base)];
        magnitude /= static_cast<uint32_t>(base);
    }
    if (value < 0) *--p = '-';
    return p;
}
