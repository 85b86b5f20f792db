// The content writer lives in tools/contentwriter, shared with the content builder; fixtures keep
// naming it through this header and the fixture namespace.
#pragma once

#include "contentwriter/swf_writer.h"

namespace fixture {
using namespace swfout;
}  // namespace fixture
