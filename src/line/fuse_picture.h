// The picture of a report's fuses at fault: for each type its fuse array in its rows and columns
// (the fuses after the array wrapped into rows of the same length below it), each fuse a cell
// shaded from white (never at fault) to dark (most often at fault in a failed chip), with the
// type's yield in its title. A row or column that fails again and again (a bent adaptor pin)
// stands out; an empty socket shades nothing.
#pragma once

#include <string>

#include "line/yield.h"

namespace line {

// The picture as an SVG document, the types' arrays as `catalogue` lays them out.
std::string FusePicture(const YieldReport& report, const Catalogue& catalogue = builtInCatalogue);

}  // namespace line
