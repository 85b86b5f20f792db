/*
 * Holds the seal flag; the release store and the acquire load make tables installed before the
 * seal visible to readers that see it set.
 */
#include "runtime/process_tables.h"

#include <atomic>

namespace {

std::atomic<bool> g_sealed{false};

}  // namespace

bool process_tables_sealed() { return g_sealed.load(std::memory_order_acquire); }

void process_tables_seal() { g_sealed.store(true, std::memory_order_release); }
