#include "jedec/jedec_writer.h"

#include <cstdio>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_buffer.h"
#include "platform/system/files.h"

namespace {

// "L%05d " and the `count` fuse characters from `first` on, as they are in the buffer.
void AppendFuseLine(std::string& file, int16_t first, int count) {
    char prefix[16];
    int n = std::snprintf(prefix, sizeof prefix, "L%05d ", first);
    file.append(prefix, static_cast<size_t>(n));
    if (count > 0) file.append(reinterpret_cast<const char*>(FuseBuffer) + first, count);
    file += "*\n";
}

}  // namespace

std::string FormatJedecFile() {
    std::string file = "\x02\n";
    file += SelectedDeviceType().name;
    file += "\nFuse map produced by universal device programmer*\n";

    char line[32];
    int n = std::snprintf(line, sizeof line, "QF%05ld*\n",
                          static_cast<long>(static_cast<uint16_t>(fuseGeometry.totalFuses)));
    file.append(line, static_cast<size_t>(n));

    for (int r = 0; r < fuseGeometry.rowCount; ++r)
        AppendFuseLine(file, static_cast<int16_t>(r * fuseGeometry.rowLength),
                       fuseGeometry.rowLength);
    AppendFuseLine(file, fuseGeometry.arraySize, fuseGeometry.extraCount);

    n = std::snprintf(line, sizeof line, "C%04hX*\n", static_cast<unsigned short>(checksum));
    file.append(line, static_cast<size_t>(n));
    return file;
}

JedecWriteResult SaveJedecFile(const std::string& path) {
    WriteStage stage;
    int error = ReplaceFile(path, FormatJedecFile(), &stage);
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
