/*
 * Turns a fuse map into JEDEC text and saves it. The text is built completely in memory before
 * ReplaceFile is called, and the stage that call reports, not its error code, selects the status
 * returned.
 */
#include "jedec/jedec_writer.h"

#include <cstdio>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "platform/system/files.h"

namespace {

// "L%05d " and the `count` fuse characters from `first` on, as they are in the buffer.
void AppendFuseLine(std::string& file, const uint8_t* fuses, int16_t first, int count) {
    char prefix[16];
    int n = std::snprintf(prefix, sizeof prefix, "L%05d ", first);
    file.append(prefix, static_cast<size_t>(n));
    // With a count of 0 the line still appears, as "L02048 *" for first 2048, and sets no fuse
    // when read back.
    if (count > 0) file.append(reinterpret_cast<const char*>(fuses) + first, count);
    file += "*\n";
}

}  // namespace

std::string FormatJedecFile(const FuseMap& map, const DeviceType& type) {
    const FuseGeometry& fuseGeometry = map.fuseGeometry;
    const uint8_t* fuses = map.FuseBuffer.data();
    std::string file = "\x02\n";
    file += type.name;
    file += "\nFuse map produced by universal device programmer*\n";

    char line[32];
    // The cast keeps the number within 0 to 65535, so the longest result, "QF65535*" and its line
    // feed, fits the buffer.
    int n = std::snprintf(line, sizeof line, "QF%05ld*\n",
                          static_cast<long>(static_cast<uint16_t>(fuseGeometry.totalFuses)));
    file.append(line, static_cast<size_t>(n));

    // With rows of 32 fuses, row 2 starts at address 64 and is written as "L00064 ".
    for (int r = 0; r < fuseGeometry.rowCount; ++r)
        AppendFuseLine(file, fuses, static_cast<int16_t>(r * fuseGeometry.rowLength),
                       fuseGeometry.rowLength);
    AppendFuseLine(file, fuses, fuseGeometry.arraySize, fuseGeometry.extraCount);

    // The sum is not recomputed here, so it must be brought up to date after any fuse change
    // before formatting.
    file += "C" + ChecksumText(static_cast<uint16_t>(map.checksum)) + "*\n";
    return file;
}

JedecWriteResult SaveJedecFile(const std::string& path, const FuseMap& map,
                               const DeviceType& type) {
    WriteStage stage;
    int error = ReplaceFile(path, FormatJedecFile(map, type), &stage);
    switch (stage) {
        case WriteStage::Created:
            return {JedecWriteStatus::Written, 0};
        case WriteStage::NotCreated:
            return {JedecWriteStatus::NotCreated, error};
        case WriteStage::NotWritten:
            break;
    }
    return {JedecWriteStatus::NotWritten, error};
}
