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
#include "platform/system/sha256.h"
#include "jedec/jedec_info.h"
#include "jedec/jedec_reader.h"
#include "jedec/jedec_writer.h"
#include "jedec/map_check.h"
#include "platform/system/files.h"
#include "platform/system/system.h"
#include "settings/settings.h"

void PrintError(Console& console, const std::string& text) {
    std::fprintf(console.err, "ktprog-cli: %s\n", text.c_str());
    if (console.report) console.report->messages.push_back(text);
}

void PrintWarning(Console& console, const std::string& text) {
    std::fprintf(console.err, "ktprog-cli: warning: %s\n", text.c_str());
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
            PrintError(console, (index == TYPE_AMBIGUOUS
                                     ? "the device type '" + options.type + "' fits several types"
                                     : "unknown device type '" + options.type + "'") +
                                    ": give an index 0-5 or a name as 'ktprog-cli devices' "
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

int LoadMap(const CliOptions& options, Console& console, CommandState& state,
            const std::string& path, MapUse use) {
    if (console.report) console.report->file = AbsolutePath(path);
    std::vector<uint8_t> data;
    if (int error = ReadInputFile(path, data)) {
        PrintError(console, InputFileError(path, error));
        return EXIT_FILE_ERROR;
    }
    if (console.report) console.report->fileSha256 = Sha256Hex(data.data(), data.size());
    if (use != MapUse::Load) {
        const DeviceType& type = state.selection.SelectedDeviceType();
        const MapCheck check =
            CheckMapForChip(data.data(), data.size(), static_cast<uint32_t>(type.TotalFuses()));
        const bool forChip = use == MapUse::Chip || use == MapUse::Production;
        bool refused = false;
        for (MapFinding finding : check.findings) {
            // convert cares only that the file was made for the type.
            if (!forChip && finding != MapFinding::FuseCountDamaged &&
                finding != MapFinding::OtherFuseCount)
                continue;
            if (console.report) console.report->findings.push_back(FindingWord(finding));
            const std::string text = FindingText(finding, check, path, type);
            if (!Refuses(finding, use == MapUse::Production)) {
                PrintWarning(console, text + "; going on");
            } else if (options.force) {
                PrintWarning(console, text + "; going on because of --force");
            } else {
                PrintError(console, text + (forChip ? "; nothing was sent to the chip" : "") +
                                        "; give --force to use it all the same");
                refused = true;
            }
        }
        if (console.report && forChip)
            console.report->forced =
                options.force && !check.findings.empty() &&
                !(check.findings.size() == 1 && check.findings[0] == MapFinding::NoChecksum &&
                  use != MapUse::Production);
        if (refused) return EXIT_FILE_ERROR;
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
    if (int rc = LoadMap(options, console, state, path, MapUse::Load)) return rc;
    std::fprintf(console.out, "%s\n",
                 ChecksumText(static_cast<uint16_t>(state.map.checksum)).c_str());
    return EXIT_OK;
}

int RunConvert(const CliOptions& options, Console& console, CommandState& state,
               const std::string& in, const std::string& out) {
    if (int rc = LoadMap(options, console, state, in, MapUse::Convert)) return rc;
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

int RunInfo(const CliOptions& options, Console& console, CommandState& state,
            const std::string& path) {
    if (console.report) console.report->file = AbsolutePath(path);
    std::vector<uint8_t> data;
    if (int error = ReadInputFile(path, data)) {
        PrintError(console, InputFileError(path, error));
        return EXIT_FILE_ERROR;
    }
    const DeviceType& type = state.selection.SelectedDeviceType();
    const MapCheck check =
        CheckMapForChip(data.data(), data.size(), static_cast<uint32_t>(type.TotalFuses()));
    const JedecInfo& fields = check.info;
    InfoReport info;
    if (fields.hasFuseCount) info.fuseCount = fields.fuseCount;
    info.fuseCountDamaged = fields.fuseCountDamaged;
    if (fields.hasChecksum) info.fileChecksum = fields.fileChecksum;
    info.checksumDamaged = fields.checksumDamaged;
    // Without a QF field the fuse count is the type's only by assumption: the file itself says
    // nothing to check its C field against.
    if (fields.hasFuseCount) info.fuseChecksum = check.fuseChecksum;
    if (fields.hasChecksum && info.fuseChecksum)
        info.checksumAgrees = *info.fuseChecksum == fields.fileChecksum;

    FILE* out = console.out;
    if (info.fuseCount)
        std::fprintf(out, "QF: %u\n", *info.fuseCount);
    else
        std::fprintf(out, "QF: %s\n", info.fuseCountDamaged ? "damaged" : "none");
    if (info.fileChecksum)
        std::fprintf(out, "C: %s\n", ChecksumText(*info.fileChecksum).c_str());
    else
        std::fprintf(out, "C: %s\n", info.checksumDamaged ? "damaged" : "none");
    if (info.fuseChecksum)
        std::fprintf(out, "fuse checksum: %s\n", ChecksumText(*info.fuseChecksum).c_str());
    if (info.checksumAgrees)
        std::fprintf(out, "checksum: %s\n", *info.checksumAgrees ? "OK" : "MISMATCH");
    else if (fields.hasFuseCount && fields.hasChecksum)
        std::fprintf(out, "checksum: cannot be checked\n");
    if (console.report) console.report->info = info;

    // Every finding is said; the file's own faults fail it, its type only when one was chosen.
    const bool typeChosen = !options.type.empty();
    bool failed = false;
    for (MapFinding finding : check.findings) {
        if (console.report) console.report->findings.push_back(FindingWord(finding));
        // Without a QF field the C field is checked over the type's fuses: that too is of the type.
        const bool ofTheType = finding == MapFinding::OtherFuseCount ||
                               finding == MapFinding::FusesBeyondType ||
                               (finding == MapFinding::ChecksumMismatch && !fields.hasFuseCount);
        const bool fails = finding != MapFinding::NoChecksum && (!ofTheType || typeChosen);
        const std::string text = FindingText(finding, check, path, type);
        if (fails) {
            PrintError(console, text);
            failed = true;
        } else {
            PrintNote(console, options, "note: " + text);
        }
    }
    if (!fields.hasFuseCount && !fields.fuseCountDamaged)
        PrintNote(console, options,
                  "note: no QF field: the fuse count is unknown, so the C field cannot be "
                  "checked against it");
    return failed ? EXIT_FILE_ERROR : EXIT_OK;
}
