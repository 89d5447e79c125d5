// A job: what a production run burns and how, fixed once by the engineer so that the line cannot
// swap it. One small text file holds the map itself (its bytes, with their SHA-256 and fuse
// checksum), the device type, the rate, the steps and the options; `run --job` takes everything
// from it and refuses a map whose hash differs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace line {

struct Job {
    std::string type;  // the device type's name as `devices` lists it
    long rate = 0;     // the rate the programmers are switched to
    std::string steps = "blank,program,verify";
    long stopAfterFailures = 0;
    std::string mapName;  // the map's file name when the job was made
    std::string mapSha256;
    std::optional<uint16_t> checksum;  // the map's fuse checksum
    std::string map;                   // the map's bytes
};

// The job as its file holds it.
std::string FormatJob(const Job& job);
// Reads a job file's bytes: empty when it is whole and its map is the one its hash names, else
// why not (a field missing or damaged, a map whose SHA-256 differs from the recorded one).
std::string ParseJob(const std::string& text, Job& job);
// Reads the job file at `path` for a run: empty, the job and the SHA-256 of the file's bytes; else
// the whole sentence that says why it cannot be used.
std::string ReadJobFile(const std::string& path, Job& job, std::string& fileSha256);

}  // namespace line
