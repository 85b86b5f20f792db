// Stands in for the census rows of the display classes and of the data and loads classes until
// their files (native_census_display.cpp, native_census_data.cpp) are merged, which replace it.
#include "support/native_census.h"

namespace census {

std::vector<Row> DisplayRows() { return {}; }
std::vector<Row> DataRows() { return {}; }

}  // namespace census
