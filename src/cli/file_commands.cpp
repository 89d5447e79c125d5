// The commands that work on files and the catalogue only, and the start of every command.
#include <cerrno>
#include <cstdio>
#include <string>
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

// The text is printed through "%s", so a percent sign in a file name is not taken as a format. The
// result gets it without the prefix: Error("cannot create a.jed") prints "ktprog-cli: cannot
// create a.jed" and stores "cannot create a.jed". The method is const but changes the result
// through its reference.
void CommandRun::Error(const std::string& text) const {
    std::fprintf(console.err, "ktprog-cli: %s\n", text.c_str());
    result.messages.push_back(text);
}

// Printed even when quiet, and not added to the result's messages, so it does not appear among
// them in JSON.
void CommandRun::Warning(const std::string& text) const {
    std::fprintf(console.err, "ktprog-cli: warning: %s\n", text.c_str());
}

// The only one of the three that the verbosity silences.
void CommandRun::Note(const std::string& text) const {
    if (options.verbosity != Verbosity::Quiet) std::fprintf(console.err, "%s\n", text.c_str());
}

namespace {

// Why `given` names no type: "the device type 'kt5540f' is ambiguous: it fits KT5540F8 and
// KT5540F14; give one of them, ...", "unknown device type 'kt55': give an index 0-5 or ...".
std::string TypeLookupProblem(const Manufacturer& maker, const std::string& given,
                              const TypeLookup& lookup) {
    std::string names;
    // Joins the candidates as a sentence would: two give "A and B", three give "A, B and C". The
    // first gets no separator, the last gets " and ", those between get a comma.
    for (size_t i = 0; i < lookup.candidates.size(); ++i)
        names += (i == 0                              ? ""
                  : i + 1 == lookup.candidates.size() ? " and "
                                                      : ", ") +
                 ShortTypeName(maker, lookup.candidates[i]);
    // Six types give "an index 0-5"; a single type gets its own wording, as "0-0" would read
    // badly.
    const std::string indexes = maker.TypeCount() == 1
                                    ? "the index 0"
                                    : "an index 0-" + std::to_string(maker.TypeCount() - 1);
    const std::string give = indexes + " or a name as 'ktprog-cli devices' lists it";
    if (lookup.Ambiguous())
        return "the device type '" + given + "' is ambiguous: it fits " + names +
               "; give one of them, " + give;
    // Here the candidates are only near matches, so they are offered as a question, which is left
    // out when there are none.
    return "unknown device type '" + given + "'" +
           (names.empty() ? "" : " (did you mean " + names + "?)") + ": give " + give;
}

}  // namespace

// The order matters: the settings choose a type, -t may replace it, and only then is the map's
// geometry set from the selection. A type changed later would leave the map laid out for the old
// one.
int StartCore(const CommandRun& run, CommandState& state) {
    const CliOptions& options = run.options;
    state.paths = FindProgramPaths(GetModuleFileName());
    // Ports are not probed: every port counts as present, so the stored one is kept.
    state.selection = Selection(*options.catalogue);
    LoadSettings(LocateSettingsFiles(state.paths.programDirectory), PortTable{}, state.linkSettings,
                 state.selection);
    if (!options.type.empty()) {
        const Manufacturer& maker = state.selection.SelectedManufacturer();
        // The name is looked up only among the types of the manufacturer that the settings
        // selected.
        const TypeLookup lookup = LookUpDeviceType(maker, options.type);
        // A negative index covers both an unknown and an ambiguous name; the message tells them
        // apart.
        if (lookup.index < 0) {
            run.Error(TypeLookupProblem(maker, options.type, lookup));
            return EXIT_USAGE;
        }
        state.selection.SelectType(static_cast<int16_t>(lookup.index));
    }
    if (!AllocateBuffers(state.map)) {
        run.Error("not enough memory for the fuse buffers");
        return EXIT_LINK_FAILURE;
    }
    ClearBuffers(state.map);
    SetGeometry(state.map, state.selection);
    state.map.checksum = ComputeChecksum(state.map);
    run.result.type = state.selection.SelectedDeviceType().name;
    return EXIT_OK;
}

int LoadMap(const CommandRun& run, CommandState& state, const std::string& path, MapUse use,
            MapCheck* checked) {
    // Noted before the read, so a result still names the file when it cannot be opened. File()
    // gives null for results that keep no file facts.
    if (FileFacts* facts = run.result.File()) facts->file = AbsolutePath(path);
    std::vector<uint8_t> data;
    if (int error = ReadMapFile(path, data)) {
        run.Error(MapFileError(path, error));
        return EXIT_FILE_ERROR;
    }
    return TakeMap(run, state, path, data, use, checked);
}

void SayFindings(const CommandRun& run, const MapCheck& check, MapUse use, const std::string& path,
                 const DeviceType& type) {
    const bool force = run.options.force;
    FileFacts* facts = run.result.File();
    const bool forChip = use == MapUse::Chip || use == MapUse::Production;
    // A refused file gets its refusals said and nothing else: what would warn of a file that
    // goes on does not follow them.
    const bool refused = Refused(check, use) && !force;
    for (MapFinding finding : check.findings) {
        const FindingEffect effect = EffectOf(finding, use, check);
        if (effect == FindingEffect::None) continue;
        // Recorded even when a refused file keeps the finding from being printed, so the result
        // can list more than the error stream shows.
        if (facts) facts->findings.push_back(FindingWord(finding));
        const std::string text = FindingText(finding, check, path, type);
        // Take a file with one refusing and one warning finding. Without --force only the refusal
        // is said, as an error; with it both are said, as warnings.
        if (refused) {
            if (effect == FindingEffect::Refuse)
                run.Error(text + (forChip ? "; nothing was sent to the chip" : "") +
                          "; give --force to use it all the same");
        } else if (effect == FindingEffect::Refuse) {
            run.Warning(text + "; going on because of --force");
        } else if (effect == FindingEffect::Warn) {
            run.Warning(text + "; going on");
        } else {
            run.Note("note: " + text);
        }
    }
    // True only when --force made the difference: a file that would have passed anyway is not
    // marked as forced.
    if (facts && (forChip || use == MapUse::Convert)) facts->forced = force && Refused(check, use);
}

int TakeMap(const CommandRun& run, CommandState& state, const std::string& path,
            const std::vector<uint8_t>& data, MapUse use, MapCheck* checked) {
    FileFacts* facts = run.result.File();
    // The hash is of the bytes as read and is taken before the check, so a refused file has one
    // too.
    if (facts) facts->fileSha256 = Sha256Hex(data.data(), data.size());
    // A plain load skips the check, which is why `checksum` gives a figure even for a file that a
    // chip command would refuse.
    if (use != MapUse::Load) {
        const DeviceType& type = state.selection.SelectedDeviceType();
        const MapCheck check = CheckMapForChip(data.data(), data.size(), type);
        SayFindings(run, check, use, path, type);
        // Handed over before the refusal returns, so the caller can see what was found in a
        // refused file as well.
        if (checked) *checked = check;
        // Returning before ParseJedec leaves the working map as it was, without any fuse of the
        // refused file.
        if (Refused(check, use) && !run.options.force) return EXIT_FILE_ERROR;
    }
    ParseJedec(data.data(), data.size(), state.map.FuseBuffer.data());
    state.map.checksum = ComputeChecksum(state.map);
    if (facts) facts->checksum = static_cast<uint16_t>(state.map.checksum);
    return EXIT_OK;
}

int RunDevices(const CommandRun& run, DevicesResult& result) {
    // Only the pointer is stored, so the catalogue must outlive the printing of the result, not
    // just this call.
    result.catalogue = run.options.catalogue;
    return EXIT_OK;
}

int RunChecksum(const CommandRun& run, CommandState& state, const std::string& path,
                ChecksumResult&) {
    // The result parameter goes unused because LoadMap fills the same object through run.result.
    return LoadMap(run, state, path, MapUse::Load);
}

int RunConvert(const CommandRun& run, CommandState& state, const std::string& in,
               const std::string& out, FileResult& result) {
    MapCheck check;
    // A file that is unreadable or refused ends the command here, before the output file is
    // touched.
    if (int rc = LoadMap(run, state, in, MapUse::Convert, &check)) return rc;
    result.output = AbsolutePath(out);
    const DeviceType& type = state.selection.SelectedDeviceType();
    JedecWriteResult w = SaveJedecFile(out, state.map, type);
    if (w.status == JedecWriteStatus::NotCreated) {
        run.Error("cannot create " + out + ": " + ErrorText(w.error));
        return EXIT_FILE_ERROR;
    }
    if (w.status == JedecWriteStatus::NotWritten) {
        run.Error("cannot write " + out + ": " + ErrorText(w.error) +
                  " (any file that was there is unchanged)");
        return EXIT_FILE_ERROR;
    }
    // The file written says what the chip gets; where that is not what the file read claimed,
    // the difference is said, so that a damaged file does not come out looking whole.
    for (const std::string& mend :
         ConversionMends(check, in, out, type, static_cast<uint16_t>(state.map.checksum)))
        run.Warning(mend);
    // Differences reported as warnings do not change the exit code.
    return EXIT_OK;
}

int RunInfo(const CommandRun& run, CommandState& state, const std::string& path,
            InfoResult& result) {
    result.facts.file = AbsolutePath(path);
    std::vector<uint8_t> data;
    // Reads the file itself instead of using LoadMap, so nothing is loaded into the map and a
    // refusal does not cut the report short.
    if (int error = ReadMapFile(path, data)) {
        run.Error(MapFileError(path, error));
        return EXIT_FILE_ERROR;
    }
    const DeviceType& type = state.selection.SelectedDeviceType();
    const MapCheck check = CheckMapForChip(data.data(), data.size(), type);
    const JedecInfo& fields = check.info;
    // The file's own faults fail it; its type's only when one was chosen.
    const MapUse use = run.options.type.empty() ? MapUse::Inspect : MapUse::InspectForType;
    // Created only once the file has been read, so a result without it means there was nothing to
    // report on.
    InfoReport& info = result.info.emplace();
    if (fields.hasFuseCount) info.fuseCount = fields.fuseCount;
    info.fuseCountDamaged = fields.fuseCountDamaged;
    if (fields.hasChecksum) info.fileChecksum = fields.fileChecksum;
    info.checksumDamaged = fields.checksumDamaged;
    // One fuse checksum for a file: that of the map a chip of the type gets, as `checksum` says.
    info.fuseChecksum = check.chipChecksum;
    // Without a QF field the fuse count is the type's only by assumption: the file itself says
    // nothing to check its C field against.
    if (fields.hasFuseCount) info.fileFuseChecksum = check.fileFuseChecksum;
    // Stays unset unless the file has both a C field and a QF field: "cannot tell" is kept apart
    // from "does not agree".
    if (fields.hasChecksum && info.fileFuseChecksum)
        info.checksumAgrees = *info.fileFuseChecksum == fields.fileChecksum;
    info.refused = Refused(check, use);
    info.transmission = check.transmission;
    if (check.transmission.present) {
        char digits[16];
        // Pads with zeros to the width found for the field: a value of 0x1A with four digits
        // becomes "001A".
        std::snprintf(digits, sizeof digits, "%0*X", check.transmission.digits,
                      check.transmission.value);
        info.transmissionChecksum = digits;
        // A checksum that was not computed leaves the agreement unset instead of reporting a
        // mismatch.
        if (!check.transmission.NotComputed())
            info.transmissionAgrees = check.transmission.agreesWith.has_value();
    }

    // Every finding is said.
    for (MapFinding finding : check.findings) {
        result.facts.findings.push_back(FindingWord(finding));
        const std::string text = FindingText(finding, check, path, type);
        switch (EffectOf(finding, use, check)) {
            case FindingEffect::Refuse:
                run.Error(text);
                break;
            case FindingEffect::Warn:
                run.Warning(text);
                break;
            default:
                // Also reached by findings that have no effect for this use, which SayFindings
                // would skip.
                run.Note("note: " + text);
                break;
        }
    }
    if (!fields.hasFuseCount && !fields.fuseCountDamaged)
        run.Note(
            "note: no QF field: the fuse count is unknown, so the C field cannot be checked "
            "against it");
    // --force plays no part here: a refused file gives the file error with or without it.
    return info.refused ? EXIT_FILE_ERROR : EXIT_OK;
}
