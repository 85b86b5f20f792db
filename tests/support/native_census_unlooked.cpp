// The census rows whose walk over their data does not look at the host call's CPU-time net yet:
// played on data no machine walks in a millisecond, each finishes its walk and returns before
// the net stops the player. Each entry names the walk whose loop must step a WorkMeter (or look
// at the net another way); the census test holds each to it, so an entry goes when its loop is
// mended.
#include "support/native_census.h"

namespace census {

std::vector<Unlooked> NotLookedAtYet() {
    return {
    };
}

}  // namespace census
