// A host file layer over bytes held in memory, for content that loads files (child movies, XML,
// variables) in tests and benchmarks that need no folder on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct lqCore;

namespace fixture {

// The bytes a file of this name opens to; null: the open fails.
using FileBytes = std::function<const std::vector<uint8_t>*(const char* name)>;

// Makes the player's file callbacks read from memory: a file opened for reading is what `bytes`
// gives for its name (kept alive while it is open); an open for writing fails. The layer is one
// for every player that uses it: the last call's `bytes` serves them all.
void serve_files_from_memory(lqCore* player, FileBytes bytes);

}  // namespace fixture
