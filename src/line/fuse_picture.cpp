/*
 * Turns a yield report into one SVG string. FusePicture walks the report's types, looks up each
 * one's array layout in the catalogue and draws a titled grid of cells, stacking the grids
 * downwards. The running width and y carry over from type to type and end as the size of the whole
 * picture. Title words the yield line, and XmlText escapes text taken from the report before it
 * enters the markup.
 */
#include "line/fuse_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "line/log_reader.h"

namespace line {

namespace {

// Text for XML: its markup characters escaped, and any control character (which XML cannot hold)
// shown as U+FFFD.
std::string XmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // Without the cast, a platform with signed char would see the bytes of UTF-8
                // characters (0x80 and up) as negative and replace them too.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    out += "\xEF\xBF\xBD";
                else
                    out += c;
        }
    }
    return out;
}

std::string Title(const TypeFaults& t) {
    const Tally& tally = t.tally;
    // Stays as it is when no chip was judged, which also avoids a division by zero; 45 passed of
    // 50 judged gives "90.0 %".
    char yield[32] = "none judged";
    if (tally.Judged() > 0)
        std::snprintf(
            yield, sizeof yield, "%.1f %%",
            100.0 * static_cast<double>(tally.passed) / static_cast<double>(tally.Judged()));
    std::string title = t.type + ": " + std::to_string(tally.passed) + " of " +
                        std::to_string(tally.Judged()) + " passed (" + yield + ")";
    if (tally.noChip) title += ", " + std::to_string(tally.noChip) + " no chip";
    if (tally.notJudged) title += ", " + std::to_string(tally.notJudged) + " not judged";
    return title + "; fuses shaded by how often a failed chip had them at fault";
}

}  // namespace

std::string FusePicture(const YieldReport& report, const Catalogue& catalogue) {
    constexpr int CELL = 12, MARGIN = 10, TITLE = 24;
    // Collected apart because the svg element, which comes first, needs the final width and
    // height.
    std::ostringstream body;
    int width = 2 * MARGIN, y = MARGIN;
    for (const TypeFaults& t : report.types) {
        const DeviceType* type = TypeNamed(t.type, catalogue);
        // A type the catalogue does not know takes no space in the picture.
        if (!type) continue;
        const int columns = type->rowLength;
        const int total = type->TotalFuses();
        // Rounded up so that a partly filled last row counts: 100 fuses in 44 columns make 3 rows.
        const int rows = (total + columns - 1) / columns;
        // The darkest shade is set per type, so equal greys in two arrays can mean different
        // counts.
        long most = 0;
        for (long n : t.fuses) most = std::max(most, n);
        // Kept unescaped, since the width estimate below must not count "&amp;" as five
        // characters.
        const std::string title = Title(t);
        body << "<g class=\"type\" data-type=\"" << XmlText(t.type) << "\">\n";
        body << "<text x=\"" << MARGIN << "\" y=\"" << y + 16
             << "\" font-family=\"sans-serif\" font-size=\"14\">" << XmlText(title) << "</text>\n";
        // The picture is as wide as its title (about 8 pixels a character at this size).
        width = std::max(width, 2 * MARGIN + static_cast<int>(title.size()) * 8);
        y += TITLE;
        for (int n = 0; n < total; ++n) {
            // The counts may be fewer than the type's fuses; a fuse without one counts as 0.
            const long count =
                static_cast<size_t>(n) < t.fuses.size() ? t.fuses[static_cast<size_t>(n)] : 0;
            // Runs from 255 (count 0) down to 40 (the highest count): 1 of 4 takes off 54 and
            // gives 201, "#c9c9c9".
            const int shade =
                most == 0 ? 255
                          : 255 - static_cast<int>(std::lround(215.0 * static_cast<double>(count) /
                                                               static_cast<double>(most)));
            // Exactly "#", six digits and the terminating null.
            char fill[8];
            std::snprintf(fill, sizeof fill, "#%02x%02x%02x", shade, shade, shade);
            body << "<rect class=\"fuse\" data-fuse=\"" << n << "\" data-count=\"" << count
                 << "\" x=\"" << MARGIN + (n % columns) * CELL << "\" y=\""
                 << y + (n / columns) * CELL << "\" width=\"" << CELL << "\" height=\"" << CELL
                 << "\" fill=\"" << fill << "\" stroke=\"#c0c0c0\" stroke-width=\"0.5\">"
                 << "<title>" << FuseNumberText(static_cast<unsigned>(n)) << ": " << count
                 << "</title></rect>\n";
        }
        body << "</g>\n";
        y += rows * CELL + MARGIN;
        width = std::max(width, 2 * MARGIN + columns * CELL);
    }
    std::ostringstream svg;
    // With no type drawn this is still a valid, empty picture, 420 wide and 10 high.
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << std::max(width, 420)
        << "\" height=\"" << y << "\">\n"
        << body.str() << "</svg>\n";
    return svg.str();
}

}  // namespace line
