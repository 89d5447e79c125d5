// Any bytes as a line of a production run's log, read as `report` and the store read it: the
// reader stays inside the line and the bytes it may read after it (the sanitizers watch a buffer
// of exactly that size), a line read in place and a copy of it read alike, a damaged line says
// why, a record it gives is whole (a time, its type's fuses), and what the writer makes of a
// record of any kind reads back as the same record.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "line/log_reader.h"
#include "line/log_time.h"
#include "line/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<char> buffer(size + line::LOG_LINE_PADDING, '\n');
    if (size) std::memcpy(buffer.data(), data, size);
    line::LogReader reader;
    const line::LogLine inPlace = reader.ReadPadded(std::string_view(buffer.data(), size));
    const line::LogLine copied = line::ReadLogLine(text);
    if (inPlace.kind != copied.kind || inPlace.problem != copied.problem) __builtin_trap();
    if (copied.kind == line::LogLine::Kind::Damaged && copied.problem.empty()) __builtin_trap();
    if (copied.kind != line::LogLine::Kind::Record) return 0;
    const line::LogLine again = line::ReadLogLine(line::ToJsonLine(copied.record));
    if (again.kind != line::LogLine::Kind::Record || !(again.record == copied.record))
        __builtin_trap();
    const line::ChipRecord* chip = std::get_if<line::ChipRecord>(&copied.record);
    if (!chip) return 0;
    if (!line::ParseLogTime(chip->time)) __builtin_trap();
    if (!line::CheckFuses(*chip, line::TypeFuseCount(chip->type)).empty()) __builtin_trap();
    if ((chip->outcome == ChipOutcome::Passed) != (chip->exitCode == 0)) __builtin_trap();
    return 0;
}
