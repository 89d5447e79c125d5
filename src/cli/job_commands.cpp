#include "cli/job_commands.h"

#include <cerrno>

#include "catalogue/fuse_map.h"
#include "platform/system/files.h"
#include "platform/system/sha256.h"

int RunJobCreate(const CliOptions& options, Console& console, CommandState& state,
                 const JobArguments& arguments, FileResult& result) {
    if (options.type.empty()) {
        PrintError(console,
                   "a job fixes the device type: give it with -t (ktprog-cli devices "
                   "lists them)");
        return EXIT_USAGE;
    }
    if (options.force) {
        PrintError(console, "a job is never made of a map the check refuses: leave --force off");
        return EXIT_USAGE;
    }
    std::vector<uint8_t> data;
    if (int error = ReadMapFile(arguments.file, data)) {
        PrintError(console, MapFileError(arguments.file, error));
        return EXIT_FILE_ERROR;
    }
    result.facts.file = AbsolutePath(arguments.file);
    if (int rc = TakeMap(options, console, state, arguments.file, data, MapUse::Production))
        return rc;
    line::Job job;
    job.type = state.selection.SelectedDeviceType().name;
    job.rate = options.rate != 0 ? options.rate : baudRates[state.linkSettings.baudIndex];
    job.stopAfterFailures = arguments.stopAfterFailures;
    job.mapName = AbsolutePath(arguments.file);
    job.mapSha256 = Sha256Hex(data.data(), data.size());
    job.checksum = static_cast<uint16_t>(state.map.checksum);
    job.map.assign(data.begin(), data.end());
    WriteStage stage;
    if (int error = ReplaceFile(arguments.output, line::FormatJob(job), &stage)) {
        PrintError(console, "cannot write " + arguments.output + ": " + ErrorText(error));
        return EXIT_FILE_ERROR;
    }
    result.output = AbsolutePath(arguments.output);
    std::fprintf(console.out, "%s: %s (sha256 %s...), checksum %s, %s, %ld baud\n",
                 arguments.output.c_str(), job.mapName.c_str(), job.mapSha256.substr(0, 12).c_str(),
                 ChecksumText(*job.checksum).c_str(), job.type.c_str(), job.rate);
    return EXIT_OK;
}
