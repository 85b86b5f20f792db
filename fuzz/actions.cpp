// Runs arbitrary bytes as one action block (the only frame action of a one-frame movie) on a
// player made ready by the production wiring, so the real root clip, the whole global object and
// the clip actions are reached. The first byte picks the content version (version rules are
// exercised too); the host answers the unknown-action question with yes so that decoding goes on
// past unassigned codes.
//
// A block may legitimately run its whole action budget (2,097,151 actions, each possibly a
// conversion that calls into script), which takes seconds under the sanitizers: run with
// -timeout=30 or more so such units are not reported as hangs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "action_movie.h"
#include "fuzz_player_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0xFFFF) return 0;
    const std::vector<uint8_t> movie = action_movie(data + 1, size - 1, static_cast<uint8_t>(data[0] % 10));
    play_first_frame(movie, true, false);
    return 0;
}
