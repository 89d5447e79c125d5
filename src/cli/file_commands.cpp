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
#include "jedec/map_check.h"
#include "platform/system/files.h"
#include "platform/system/sha256.h"
#include "platform/system/system.h"
#include "settings/settings.h"

void PrintError(Console& console, const std::string& text) {
    std::fprintf(console.err, "ktprog-cli: %s\n", text.c_str());
    if (console.result) console.result->messages.push_back(text);
}

void PrintWarning(Console& console, const std::string& text) {
    std::fprintf(console.err, "ktprog-cli: warning: %s\n", text.c_str());
}

void PrintNote(Console& console, const CliOptions& options, const std::string& text) {
    if (options.verbosity != Verbosity::Quiet) std::fprintf(console.err, "%s\n", text.c_str());
}

namespace {

// Why `given` names no type: "the device type 'kt5540f' is ambiguous: it fits KT5540F8 and
// KT5540F14; give one of them, ...", "unknown device type 'kt55': give an index 0-5 or ...".
std::string TypeLookupProblem(const Manufacturer& maker, const std::string& given,
                              const TypeLookup& lookup) {
    std::string names;
    for (size_t i = 0; i < lookup.candidates.size(); ++i)
        names += (i == 0                              ? ""
                  : i + 1 == lookup.candidates.size() ? " and "
                                                      : ", ") +
                 ShortTypeName(maker, lookup.candidates[i]);
    const std::string indexes = maker.TypeCount() == 1
                                    ? "the index 0"
                                    : "an index 0-" + std::to_string(maker.TypeCount() - 1);
    const std::string give = indexes + " or a name as 'ktprog-cli devices' lists it";
    if (lookup.Ambiguous())
        return "the device type '" + given + "' is ambiguous: it fits " + names +
               "; give one of them, " + give;
    return "unknown device type '" + given + "'" +
           (names.empty() ? "" : " (did you mean " + names + "?)") + ": give " + give;
}

}  // namespace

int StartCore(const CliOptions& options, Console& console, CommandState& state) {
    state.paths = FindProgramPaths(GetModuleFileName());
    // Ports are not probed: every port counts as present, so the stored one is kept.
    state.selection = Selection(*options.catalogue);
    LoadSettings(LocateSettingsFiles(state.paths.programDirectory), PortTable{}, state.linkSettings,
                 state.selection);
    if (!options.type.empty()) {
        const Manufacturer& maker = state.selection.SelectedManufacturer();
        const TypeLookup lookup = LookUpDeviceType(maker, options.type);
        if (lookup.index < 0) {
            PrintError(console, TypeLookupProblem(maker, options.type, lookup));
            return EXIT_USAGE;
        }
        state.selection.SelectType(static_cast<int16_t>(lookup.index));
    }
    if (!AllocateBuffers(state.map)) {
        PrintError(console, "not enough memory for the fuse buffers");
        return EXIT_LINK_FAILURE;
    }
    ClearBuffers(state.map);
    SetGeometry(state.map, state.selection);
    state.map.checksum = ComputeChecksum(state.map);
    if (console.result) console.result->type = state.selection.SelectedDeviceType().name;
    return EXIT_OK;
}

// The facts of the file the command's result keeps, where it keeps any.
static FileFacts* FactsOf(Console& console) {
    return console.result ? console.result->File() : nullptr;
}

int LoadMap(const CliOptions& options, Console& console, CommandState& state,
            const std::string& path, MapUse use, MapCheck* checked) {
    if (FileFacts* facts = FactsOf(console)) facts->file = AbsolutePath(path);
    std::vector<uint8_t> data;
    if (int error = ReadMapFile(path, data)) {
        PrintError(console, MapFileError(path, error));
        return EXIT_FILE_ERROR;
    }
    return TakeMap(options, console, state, path, data, use, checked);
}

void SayFindings(const CliOptions& options, Console& console, const MapCheck& check, MapUse use,
                 const std::string& path, const DeviceType& type, FileFacts* facts) {
    const bool forChip = use == MapUse::Chip || use == MapUse::Production;
    // A refused file gets its refusals said and nothing else: what would warn of a file that
    // goes on does not follow them.
    const bool refused = Refused(check, use) && !options.force;
    for (MapFinding finding : check.findings) {
        const FindingEffect effect = EffectOf(finding, use, check);
        if (effect == FindingEffect::None) continue;
        if (facts) facts->findings.push_back(FindingWord(finding));
        const std::string text = FindingText(finding, check, path, type);
        if (refused) {
            if (effect == FindingEffect::Refuse)
                PrintError(console, text + (forChip ? "; nothing was sent to the chip" : "") +
                                        "; give --force to use it all the same");
        } else if (effect == FindingEffect::Refuse) {
            PrintWarning(console, text + "; going on because of --force");
        } else if (effect == FindingEffect::Warn) {
            PrintWarning(console, text + "; going on");
        } else {
            PrintNote(console, options, "note: " + text);
        }
    }
    if (facts && (forChip || use == MapUse::Convert))
        facts->forced = options.force && Refused(check, use);
}

int TakeMap(const CliOptions& options, Console& console, CommandState& state,
            const std::string& path, const std::vector<uint8_t>& data, MapUse use,
            MapCheck* checked) {
    FileFacts* facts = FactsOf(console);
    if (facts) facts->fileSha256 = Sha256Hex(data.data(), data.size());
    if (use != MapUse::Load) {
        const DeviceType& type = state.selection.SelectedDeviceType();
        const MapCheck check = CheckMapForChip(data.data(), data.size(), type);
        SayFindings(options, console, check, use, path, type, facts);
        if (checked) *checked = check;
        if (Refused(check, use) && !options.force) return EXIT_FILE_ERROR;
    }
    ParseJedec(data.data(), data.size(), state.map.FuseBuffer.data());
    state.map.checksum = ComputeChecksum(state.map);
    if (facts) facts->checksum = static_cast<uint16_t>(state.map.checksum);
    return EXIT_OK;
}

int RunDevices(const CliOptions& options, Console& console, DevicesResult& result) {
    result.catalogue = options.catalogue;
    const Manufacturer& m = options.catalogue->manufacturers[0];
    for (int i = 0; i < m.TypeCount(); ++i) {
        const DeviceType& t = m.types[i];
        std::fprintf(console.out, "%d  %-20s code %-3d %4d fuses  adaptor %s\n", i, t.name,
                     t.deviceCode, t.TotalFuses(), t.adaptorName);
    }
    return EXIT_OK;
}

int RunChecksum(const CliOptions& options, Console& console, CommandState& state,
                const std::string& path, FileResult&) {
    if (int rc = LoadMap(options, console, state, path, MapUse::Load)) return rc;
    std::fprintf(console.out, "%s\n",
                 ChecksumText(static_cast<uint16_t>(state.map.checksum)).c_str());
    return EXIT_OK;
}

int RunConvert(const CliOptions& options, Console& console, CommandState& state,
               const std::string& in, const std::string& out, FileResult& result) {
    MapCheck check;
    if (int rc = LoadMap(options, console, state, in, MapUse::Convert, &check)) return rc;
    result.output = AbsolutePath(out);
    const DeviceType& type = state.selection.SelectedDeviceType();
    JedecWriteResult w = SaveJedecFile(out, state.map, type);
    if (w.status == JedecWriteStatus::NotCreated) {
        PrintError(console, "cannot create " + out + ": " + ErrorText(w.error));
        return EXIT_FILE_ERROR;
    }
    if (w.status == JedecWriteStatus::NotWritten) {
        PrintError(console, "cannot write " + out + ": " + ErrorText(w.error) +
                                " (any file that was there is unchanged)");
        return EXIT_FILE_ERROR;
    }
    // The file written says what the chip gets; where that is not what the file read claimed,
    // the difference is said, so that a damaged file does not come out looking whole.
    for (const std::string& mend :
         ConversionMends(check, in, out, type, static_cast<uint16_t>(state.map.checksum)))
        PrintWarning(console, mend);
    return EXIT_OK;
}

int RunInfo(const CliOptions& options, Console& console, CommandState& state,
            const std::string& path, FileResult& result) {
    result.facts.file = AbsolutePath(path);
    std::vector<uint8_t> data;
    if (int error = ReadMapFile(path, data)) {
        PrintError(console, MapFileError(path, error));
        return EXIT_FILE_ERROR;
    }
    const DeviceType& type = state.selection.SelectedDeviceType();
    const MapCheck check = CheckMapForChip(data.data(), data.size(), type);
    const JedecInfo& fields = check.info;
    InfoReport info;
    if (fields.hasFuseCount) info.fuseCount = fields.fuseCount;
    info.fuseCountDamaged = fields.fuseCountDamaged;
    if (fields.hasChecksum) info.fileChecksum = fields.fileChecksum;
    info.checksumDamaged = fields.checksumDamaged;
    // One fuse checksum for a file: that of the map a chip of the type gets, as `checksum` says.
    info.fuseChecksum = check.chipChecksum;
    // Without a QF field the fuse count is the type's only by assumption: the file itself says
    // nothing to check its C field against.
    if (fields.hasFuseCount) info.fileFuseChecksum = check.fileFuseChecksum;
    if (fields.hasChecksum && info.fileFuseChecksum)
        info.checksumAgrees = *info.fileFuseChecksum == fields.fileChecksum;
    const TransmissionCheck& transmission = check.transmission;
    if (transmission.present) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%0*X", transmission.digits, transmission.value);
        info.transmissionChecksum = digits;
        if (!transmission.NotComputed())
            info.transmissionAgrees = transmission.agreesWith.has_value();
    }

    FILE* out = console.out;
    if (info.fuseCount)
        std::fprintf(out, "QF: %u\n", *info.fuseCount);
    else
        std::fprintf(out, "QF: %s\n", info.fuseCountDamaged ? "damaged" : "none");
    if (info.fileChecksum)
        std::fprintf(out, "C: %s\n", ChecksumText(*info.fileChecksum).c_str());
    else
        std::fprintf(out, "C: %s\n", info.checksumDamaged ? "damaged" : "none");
    std::fprintf(out, "fuse checksum: %s\n", ChecksumText(*info.fuseChecksum).c_str());
    // Where the C field is checked against another figure (the type's fixed fuses differ, or
    // the file's count), that figure too, named for what it is.
    if (fields.hasChecksum && info.fileFuseChecksum && *info.fileFuseChecksum != *info.fuseChecksum)
        std::fprintf(out,
                     "file's own fuse checksum: %s (its first %u fuses as the file sets them; "
                     "the C field is checked against this)\n",
                     ChecksumText(*info.fileFuseChecksum).c_str(), fields.fuseCount);
    // A file refused for its other faults is not called OK beside the refusal: what matched is
    // said for what it is.
    const MapUse use = options.type.empty() ? MapUse::Inspect : MapUse::InspectForType;
    const bool refused = Refused(check, use);
    if (info.checksumAgrees)
        std::fprintf(out, "checksum: %s\n",
                     !*info.checksumAgrees ? "MISMATCH"
                     : refused             ? "C field matches the fuses as read"
                                           : "OK");
    else if (fields.hasFuseCount && fields.hasChecksum)
        std::fprintf(out, "checksum: cannot be checked\n");
    if (transmission.present) {
        const char* value = info.transmissionChecksum.c_str();
        if (transmission.NotComputed()) {
            std::fprintf(out, "transmission checksum: %s (none computed)\n", value);
        } else if (transmission.agreesWith) {
            const LineEnds form = *transmission.agreesWith;
            std::fprintf(out, "transmission checksum: %s OK%s\n", value,
                         form == LineEnds::Lf     ? " (summed with LF line ends)"
                         : form == LineEnds::CrLf ? " (summed with CR LF line ends)"
                                                  : "");
        } else {
            char sum[16];
            std::snprintf(sum, sizeof sum, "%0*X", transmission.digits > 4 ? 5 : 4,
                          transmission.digits > 4 ? transmission.sum : transmission.sum & 0xFFFF);
            std::fprintf(
                out, "transmission checksum: %s MISMATCH (the bytes from STX to ETX sum to %s)\n",
                value, sum);
        }
    }
    result.info = info;

    // Every finding is said; the file's own faults fail it, its type's only when one was chosen.
    bool failed = false;
    for (MapFinding finding : check.findings) {
        result.facts.findings.push_back(FindingWord(finding));
        const std::string text = FindingText(finding, check, path, type);
        switch (EffectOf(finding, use, check)) {
            case FindingEffect::Refuse:
                PrintError(console, text);
                failed = true;
                break;
            case FindingEffect::Warn:
                PrintWarning(console, text);
                break;
            default:
                PrintNote(console, options, "note: " + text);
                break;
        }
    }
    if (!fields.hasFuseCount && !fields.fuseCountDamaged)
        PrintNote(console, options,
                  "note: no QF field: the fuse count is unknown, so the C field cannot be "
                  "checked against it");
    return failed ? EXIT_FILE_ERROR : EXIT_OK;
}
