/*
 * Turns a map file into a job file: unfit options are refused first, then the map is read and
 * passed to TakeMap, and last the job is filled in and written. Type, rate and checksum are read
 * from the state only once TakeMap has returned 0.
 */
#include "cli/job_commands.h"

#include <cerrno>

#include "catalogue/fuse_map.h"
#include "platform/system/files.h"
#include "platform/system/sha256.h"

int RunJobCreate(const CommandRun& run, CommandState& state, const JobArguments& arguments,
                 JobResult& result) {
    const CliOptions& options = run.options;
    if (options.type.empty()) {
        run.Error("a job fixes the device type: give it with -t (ktprog-cli devices lists them)");
        return EXIT_USAGE;
    }
    if (options.force) {
        run.Error("a job is never made of a map the check refuses: leave --force off");
        return EXIT_USAGE;
    }
    std::vector<uint8_t> data;
    if (int error = ReadMapFile(arguments.file, data)) {
        run.Error(MapFileError(arguments.file, error));
        return EXIT_FILE_ERROR;
    }
    // Set before the check, so the result of a refused map still names its file.
    result.facts.file = AbsolutePath(arguments.file);
    if (int rc = TakeMap(run, state, arguments.file, data, MapUse::Production)) return rc;
    line::Job job;
    job.type = state.selection.SelectedDeviceType().name;
    // A rate of 0 means none was given; the link settings then pick one from baudRates.
    job.rate = options.rate != 0 ? options.rate : baudRates[state.linkSettings.baudIndex];
    job.stopAfterFailures = arguments.stopAfterFailures;
    job.mapName = AbsolutePath(arguments.file);
    // The hash and the embedded map come from the same bytes in memory, so they agree even if the
    // file changes meanwhile.
    job.mapSha256 = Sha256Hex(data.data(), data.size());
    job.checksum = static_cast<uint16_t>(state.map.checksum);
    job.map.assign(data.begin(), data.end());
    WriteStage stage;
    if (int error = ReplaceFile(arguments.output, line::FormatJob(job), &stage)) {
        run.Error("cannot write " + arguments.output + ": " + ErrorText(error));
        return EXIT_FILE_ERROR;
    }
    result.output = AbsolutePath(arguments.output);
    result.jobFile = arguments.output;
    result.mapName = job.mapName;
    result.mapSha256 = job.mapSha256;
    result.typeName = job.type;
    result.rate = job.rate;
    return EXIT_OK;
}
