// Stands in for the census rows of the display classes until their file
// (native_census_display.cpp) is merged, which replaces it.
#include "support/native_census.h"

namespace census {

std::vector<Row> DisplayRows() { return {}; }

}  // namespace census
