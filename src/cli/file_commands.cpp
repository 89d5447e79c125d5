// The commands that work on files and the catalogue only, and the start of every command.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "cli/cli.h"
#include "jedec/jedec_info.h"
#include "jedec/jedec_reader.h"
#include "jedec/jedec_writer.h"
#include "platform/system/files.h"
#include "platform/system/system.h"
#include "settings/settings.h"

void PrintError(Console& console, const std::string& text) {
    std::fprintf(console.err, "ktprog-cli: %s\n", text.c_str());
    if (console.report) console.report->messages.push_back(text);
}

void PrintNote(Console& console, const CliOptions& options, const std::string& text) {
    if (options.verbosity != Verbosity::Quiet) std::fprintf(console.err, "%s\n", text.c_str());
}

int StartCore(const CliOptions& options, Console& console, CommandState& state) {
    state.paths = FindProgramPaths(GetModuleFileName());
    // Ports are not probed: every port counts as present, so the stored one is kept.
    LoadSettings(LocateSettingsFiles(state.paths.programDirectory), PortTable{}, state.linkSettings,
                 state.selection);
    if (!options.type.empty()) {
        int index = FindDeviceType(state.selection.SelectedManufacturer(), options.type.c_str());
        if (index < 0) {
            PrintError(console, "unknown device type '" + options.type +
                                    "': give an index 0-5 or a name as 'ktprog-cli devices' "
                                    "lists it");
            return EXIT_USAGE;
        }
        state.selection.SelectType(static_cast<int16_t>(index));
    }
    if (!AllocateBuffers(state.map)) {
        PrintError(console, "not enough memory for the fuse buffers");
        return EXIT_LINK_FAILURE;
    }
    ClearBuffers(state.map);
    SetGeometry(state.map, state.selection);
    state.map.checksum = ComputeChecksum(state.map);
    if (console.report) console.report->type = state.selection.SelectedDeviceType().name;
    return EXIT_OK;
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

int ReadInputFile(const std::string& path, std::vector<uint8_t>& data) {
    InputFile file;
    if (int error = file.Open(path)) return error;
    if (static_cast<uint64_t>(file.Size()) > JEDEC_SIZE_LIMIT) return EFBIG;
    data.clear();
    std::vector<uint8_t> block(65536);
    for (;;) {
        ssize_t n = file.Read(block.data(), block.size());
        if (n < 0) return errno;
        if (n == 0) return 0;
        data.insert(data.end(), block.begin(), block.begin() + n);
        if (data.size() > JEDEC_SIZE_LIMIT) return EFBIG;  // it grew while being read
    }
}

std::string InputFileError(const std::string& path, int error) {
    if (error == EFBIG) return path + " is not a JEDEC fuse map: it is larger than any can be";
    if (error == NOT_A_REGULAR_FILE)
        return path + " is not a regular file; give the path of a JEDEC file";
    return "cannot read " + path + ": " + ErrorText(error);
}

namespace {

// The catalogue's types with `fuses` fuses, by name: "KT5530A, KT5540F8 (8 PIN)".
std::string TypesWithFuseCount(uint32_t fuses) {
    std::string names;
    for (const DeviceType& t : manufacturers[0].types) {
        if (static_cast<uint32_t>(t.TotalFuses()) != fuses) continue;
        names += (names.empty() ? "" : ", ") + std::string(t.name);
    }
    return names;
}

}  // namespace

int LoadMap(const CliOptions& options, Console& console, CommandState& state,
            const std::string& path, bool fitType) {
    if (console.report) console.report->file = AbsolutePath(path);
    std::vector<uint8_t> data;
    if (int error = ReadInputFile(path, data)) {
        PrintError(console, InputFileError(path, error));
        return EXIT_FILE_ERROR;
    }
    if (fitType && !options.force) {
        JedecInfo info = InspectJedec(data.data(), data.size());
        const DeviceType& type = state.selection.SelectedDeviceType();
        const uint32_t fuses = static_cast<uint32_t>(type.TotalFuses());
        const std::string force = "; give --force to use it all the same";
        if (info.fuseCountDamaged) {
            PrintError(console, path +
                                    ": its QF field (the fuse count) is damaged, so it cannot "
                                    "be told whether the file was made for " +
                                    std::string(type.name) + force);
            return EXIT_FILE_ERROR;
        }
        if (info.hasFuseCount && info.fuseCount != fuses) {
            std::string others = TypesWithFuseCount(info.fuseCount);
            PrintError(console, path + " was made for " + std::to_string(info.fuseCount) +
                                    " fuses (QF" + std::to_string(info.fuseCount) + "), but " +
                                    type.name + " has " + std::to_string(fuses) + "; " +
                                    (others.empty() ? "no type has that many"
                                                    : "the types with that many are " + others +
                                                          " (choose one with -t)") +
                                    force);
            return EXIT_FILE_ERROR;
        }
    }
    ParseJedec(data.data(), data.size(), state.map.FuseBuffer.data());
    state.map.checksum = ComputeChecksum(state.map);
    if (console.report) console.report->checksum = static_cast<uint16_t>(state.map.checksum);
    return EXIT_OK;
}

int RunDevices(Console& console) {
    if (console.report) console.report->devices = true;
    const Manufacturer& m = manufacturers[0];
    for (int i = 0; i < m.typeCount; ++i) {
        const DeviceType& t = m.types[i];
        std::fprintf(console.out, "%d  %-20s code %-3d %4d fuses  adaptor %s\n", i, t.name,
                     t.deviceCode, t.TotalFuses(), t.adaptorName);
    }
    return EXIT_OK;
}

int RunChecksum(const CliOptions& options, Console& console, CommandState& state,
                const std::string& path) {
    if (int rc = LoadMap(options, console, state, path, false)) return rc;
    std::fprintf(console.out, "%s\n",
                 ChecksumText(static_cast<uint16_t>(state.map.checksum)).c_str());
    return EXIT_OK;
}

int RunConvert(const CliOptions& options, Console& console, CommandState& state,
               const std::string& in, const std::string& out) {
    if (int rc = LoadMap(options, console, state, in, true)) return rc;
    if (console.report) console.report->output = AbsolutePath(out);
    JedecWriteResult w = SaveJedecFile(out, state.map, state.selection.SelectedDeviceType());
    if (w.status == JedecWriteStatus::NotCreated) {
        PrintError(console, "cannot create " + out + ": " + ErrorText(w.error));
        return EXIT_FILE_ERROR;
    }
    if (w.status == JedecWriteStatus::NotWritten) {
        PrintError(console, "cannot write " + out + ": " + ErrorText(w.error) +
                                " (any file that was there is unchanged)");
        return EXIT_FILE_ERROR;
    }
    return EXIT_OK;
}

InfoReport InspectFile(const std::vector<uint8_t>& data, uint32_t fuseCount) {
    JedecInfo info = InspectJedec(data.data(), data.size());
    InfoReport report;
    if (info.hasFuseCount) report.fuseCount = info.fuseCount;
    report.fuseCountDamaged = info.fuseCountDamaged;
    if (info.hasChecksum) report.fileChecksum = info.fileChecksum;
    report.checksumDamaged = info.checksumDamaged;
    if (info.hasFuseCount) fuseCount = info.fuseCount;
    if (fuseCount > 0 && fuseCount <= BUFFER_SIZE && !info.fuseCountDamaged) {
        std::vector<uint8_t> fuses(BUFFER_SIZE);
        ParseJedec(data.data(), data.size(), fuses.data());
        report.fuseChecksum = FuseChecksum(fuses.data(), fuseCount);
    }
    return report;
}

std::string FileDamage(const std::string& path, const InfoReport& info) {
    if (info.fuseCountDamaged || info.checksumDamaged)
        return path + ": its " +
               (info.fuseCountDamaged ? "QF field (the fuse count)"
                                      : "C field (the fuse checksum)") +
               " is damaged; do not program from this file";
    if (info.fuseCount && *info.fuseCount > BUFFER_SIZE)
        return path + ": QF" + std::to_string(*info.fuseCount) + " exceeds the " +
               std::to_string(BUFFER_SIZE) + "-fuse buffer; this file cannot be loaded whole";
    if (info.fileChecksum && info.fuseChecksum && *info.fileChecksum != *info.fuseChecksum)
        return path + ": the C field (" + ChecksumText(*info.fileChecksum) +
               ") does not match the fuses (" + ChecksumText(*info.fuseChecksum) +
               "): the file is damaged or was edited; do not program from it";
    return {};
}

int RunInfo(const CliOptions& options, Console& console, const std::string& path) {
    if (console.report) console.report->file = AbsolutePath(path);
    std::vector<uint8_t> data;
    if (int error = ReadInputFile(path, data)) {
        PrintError(console, InputFileError(path, error));
        return EXIT_FILE_ERROR;
    }
    // Without a QF field the fuse count is unknown: the C field cannot be checked.
    InfoReport info = InspectFile(data, 0);
    if (console.report) console.report->info = info;

    FILE* out = console.out;
    if (info.fuseCount)
        std::fprintf(out, "QF: %u\n", *info.fuseCount);
    else
        std::fprintf(out, "QF: %s\n", info.fuseCountDamaged ? "damaged" : "none");
    if (info.fileChecksum)
        std::fprintf(out, "C: %s\n", ChecksumText(*info.fileChecksum).c_str());
    else
        std::fprintf(out, "C: %s\n", info.checksumDamaged ? "damaged" : "none");

    std::string damage = FileDamage(path, info);
    const bool mismatch =
        info.fileChecksum && info.fuseChecksum && *info.fileChecksum != *info.fuseChecksum;
    if (!damage.empty() && !mismatch) {
        PrintError(console, damage);
        return EXIT_FILE_ERROR;
    }
    if (!info.fuseCount) {
        PrintNote(console, options,
                  "no QF field: the fuse count is unknown, so the C field cannot be checked");
        return EXIT_OK;
    }
    std::fprintf(out, "fuse checksum: %s\n", ChecksumText(*info.fuseChecksum).c_str());
    if (!info.fileChecksum) {
        PrintNote(console, options, "no C field: nothing to compare the fuse checksum with");
        return EXIT_OK;
    }
    if (mismatch) {
        std::fprintf(out, "checksum: MISMATCH\n");
        PrintError(console, damage);
        return EXIT_FILE_ERROR;
    }
    std::fprintf(out, "checksum: OK\n");
    return EXIT_OK;
}
