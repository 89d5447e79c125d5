// The commands that work on files and the catalogue only.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_buffer.h"
#include "cli/cli.h"
#include "jedec/jedec_info.h"
#include "jedec/jedec_reader.h"
#include "jedec/jedec_writer.h"
#include "platform/system/files.h"
#include "shell/settings.h"

void PrintError(const std::string& text) {
    std::fprintf(stderr, "ktprog-cli: %s\n", text.c_str());
}

void PrintNote(const CliOptions& options, const std::string& text) {
    if (options.verbosity != Verbosity::Quiet) std::fprintf(stderr, "%s\n", text.c_str());
}

int StartCore(const CliOptions& options) {
    FindProgramPaths();
    LoadSettings();
    if (!options.type.empty()) {
        int index = FindDeviceType(options.type.c_str());
        if (index < 0) {
            PrintError("unknown device type '" + options.type +
                       "': give an index 0-5 or a name as 'ktprog-cli devices' lists it");
            return EXIT_USAGE;
        }
        manufacturers[selectedManufacturer].selectedType = static_cast<int16_t>(index);
    }
    if (!AllocateFuseBuffer() || !AllocateReadBackBuffer()) {
        PrintError("not enough memory for the fuse buffers");
        return EXIT_LINK_FAILURE;
    }
    ClearBuffers();
    SetGeometry();
    checksum = ComputeChecksum();
    return EXIT_OK;
}

int LoadMap(const std::string& path) {
    JedecReadResult r = LoadJedecFile(path, FuseBuffer);
    if (r.status == JedecReadStatus::NotOpened) {
        PrintError("cannot open " + path + ": " + ErrorText(r.error));
        return EXIT_FILE_ERROR;
    }
    if (r.status == JedecReadStatus::ReadFailed) {
        PrintError("cannot read " + path + ": " + ErrorText(r.error));
        return EXIT_FILE_ERROR;
    }
    checksum = ComputeChecksum();
    return EXIT_OK;
}

int RunDevices() {
    const Manufacturer& m = SelectedManufacturer();
    for (int i = 0; i < m.typeCount; ++i) {
        const DeviceType& t = m.types[i];
        std::printf("%d  %-20s code %-3d %4d fuses  adaptor %s\n", i, t.name, t.deviceCode,
                    t.rowLength * t.rowCount + t.extraCount, t.adaptorName);
    }
    return EXIT_OK;
}

int RunChecksum(const std::string& path) {
    if (int rc = LoadMap(path)) return rc;
    std::printf("%04X\n", static_cast<unsigned>(checksum & 0xFFFF));
    return EXIT_OK;
}

int RunConvert(const std::string& in, const std::string& out) {
    if (int rc = LoadMap(in)) return rc;
    JedecWriteResult w = SaveJedecFile(out);
    if (w.status == JedecWriteStatus::NotCreated) {
        PrintError("cannot create " + out + ": " + ErrorText(w.error));
        return EXIT_FILE_ERROR;
    }
    if (w.status == JedecWriteStatus::NotWritten) {
        PrintError("cannot write " + out + ": " + ErrorText(w.error) +
                   " (any file that was there is unchanged)");
        return EXIT_FILE_ERROR;
    }
    return EXIT_OK;
}

namespace {

// The whole file in memory; returns 0 or the system's error code.
int ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
    InputFile file;
    if (int error = file.Open(path)) return error;
    uint8_t block[65536];
    for (;;) {
        ssize_t n = file.Read(block, sizeof block);
        if (n < 0) return errno;
        if (n == 0) return 0;
        data.insert(data.end(), block, block + n);
    }
}

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

}  // namespace

int RunInfo(const CliOptions& options, const std::string& path) {
    std::vector<uint8_t> data;
    if (int error = ReadWholeFile(path, data)) {
        PrintError("cannot read " + path + ": " + ErrorText(error));
        return EXIT_FILE_ERROR;
    }
    JedecInfo info = InspectJedec(data.data(), data.size());
    static uint8_t fuses[BUFFER_SIZE];
    ParseJedec(data.data(), data.size(), fuses);

    if (info.hasFuseCount)
        std::printf("QF: %u\n", info.fuseCount);
    else
        std::printf("QF: none\n");
    if (info.hasChecksum)
        std::printf("C: %04X\n", info.fileChecksum);
    else
        std::printf("C: none\n");

    if (!info.hasFuseCount) {
        PrintNote(options,
                  "no QF field: the fuse count is unknown, so the C field cannot be checked");
        return EXIT_OK;
    }
    if (info.fuseCount > BUFFER_SIZE) {
        PrintError(path + ": QF" + std::to_string(info.fuseCount) + " exceeds the " +
                   std::to_string(BUFFER_SIZE) + "-fuse buffer; this file cannot be loaded whole");
        return EXIT_FILE_ERROR;
    }
    uint16_t sum = FuseChecksum(fuses, info.fuseCount);
    std::printf("fuse checksum: %04X\n", sum);
    if (!info.hasChecksum) {
        PrintNote(options, "no C field: nothing to compare the fuse checksum with");
        return EXIT_OK;
    }
    if (sum != info.fileChecksum) {
        std::printf("checksum: MISMATCH\n");
        PrintError(path + ": the C field (" + Hex4(info.fileChecksum) +
                   ") does not match the fuses (" + Hex4(sum) +
                   "): the file is damaged or was edited; do not program from it");
        return EXIT_FILE_ERROR;
    }
    std::printf("checksum: OK\n");
    return EXIT_OK;
}
