// The live page's view of the line as the JSON its script reads (GET /api/line): every name a
// user typed goes out as a JSON string, and the page puts it into the document as text.
#pragma once

#include <string>

#include "store/line_view.h"

namespace serve {

std::string LineViewJson(const store::LineView& view);

}  // namespace serve
