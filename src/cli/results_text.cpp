// The text form of every kind of result, made from the result alone once the command is done.
#include <cstdio>
#include <string>

#include "catalogue/fuse_map.h"
#include "cli/results.h"
#include "cli/yield_report.h"

namespace {

void Lines(FILE* out, const std::vector<std::string>& lines) {
    // The line is passed as an argument, not as the format, so a percent sign in a file name
    // prints as it stands.
    for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
}

// "E52", "1A2B3": a transmission checksum's digits as the file writes them.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    // `digits` is the least width, filled with zeros, and cuts nothing off: 0xE52 with 4 gives
    // "0E52", while 0x1A2B3 with 4 would still give all five digits.
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

}  // namespace

// The default for kinds without a text of their own. An override replaces it, so outcome lines
// appear only if the override prints them, as ChipResult's does.
void CliResult::PrintText(FILE* out, FILE*) const {
    Lines(out, outcome);
}

void DevicesResult::PrintText(FILE* out, FILE*) const {
    if (!catalogue) return;
    const Manufacturer& m = catalogue->manufacturers[0];
    for (int i = 0; i < m.TypeCount(); ++i) {
        const DeviceType& t = m.types[i];
        std::fprintf(out, "%d  %-20s code %-3d %4d fuses  adaptor %s\n", i, t.name, t.deviceCode,
                     t.TotalFuses(), t.adaptorName);
    }
}

void PortsResult::PrintText(FILE* out, FILE*) const {
    // After --bind or --unbind only the binding is reported; the port and device lists are
    // skipped.
    if (binding) {
        const BindingReport& b = *binding;
        // The stable name is mentioned only if the recorded path differs from the one given and
        // starts with "/dev" (rfind from position 0 tests just the prefix). When unbound, the
        // fourth character of the port's name gives the standard device: COM3 gives '3' - '1' = 2,
        // so /dev/ttyS2.
        if (!b.device.empty())
            std::fprintf(out, "%s is bound to %s%s\n", b.port.c_str(), b.device.c_str(),
                         b.device != b.given && b.device.rfind("/dev", 0) == 0
                             ? (" (the stable name of " + b.given + ")").c_str()
                             : "");
        else
            std::fprintf(out, "%s %s; it stands for /dev/ttyS%d\n", b.port.c_str(),
                         b.wasBound ? "is no longer bound" : "was not bound", b.port[3] - '1');
        return;
    }
    for (const PortReport& p : ports) {
        // For a device set by the environment, the variable's name is built from the port's: COM2
        // shows "(KTPROG_COM2)". A standard device gets no note.
        const std::string from = p.source == PortSource::Bound         ? "  (bound)"
                                 : p.source == PortSource::Environment ? "  (KTPROG_" + p.name + ")"
                                                                       : "";
        std::fprintf(out, "%s  %-24s %s%s\n", p.name.c_str(), p.device.c_str(), p.detail.c_str(),
                     from.c_str());
    }
    // The heading is printed even without devices, then ending in "none found".
    std::fprintf(out, "\nserial devices:%s\n", serialDevices.empty() ? " none found" : "");
    for (const PortReport& d : serialDevices) {
        const std::string name = d.target.empty() ? d.device : d.device + " -> " + d.target;
        std::fprintf(out, "  %-22s %s%s\n", name.c_str(), d.detail.c_str(),
                     d.name.empty() ? "" : ("  (" + d.name + ")").c_str());
    }
}

void ChecksumResult::PrintText(FILE* out, FILE*) const {
    if (facts.checksum) std::fprintf(out, "%s\n", ChecksumText(*facts.checksum).c_str());
}

void InfoResult::PrintText(FILE* out, FILE*) const {
    if (!info) return;
    const InfoReport& i = *info;
    // A field without a value is either damaged or not there at all, and the text keeps the two
    // apart; the C field below does the same.
    if (i.fuseCount)
        std::fprintf(out, "QF: %u\n", *i.fuseCount);
    else
        std::fprintf(out, "QF: %s\n", i.fuseCountDamaged ? "damaged" : "none");
    if (i.fileChecksum)
        std::fprintf(out, "C: %s\n", ChecksumText(*i.fileChecksum).c_str());
    else
        std::fprintf(out, "C: %s\n", i.checksumDamaged ? "damaged" : "none");
    // Read without a test, so whoever fills in `info` must set fuseChecksum too.
    std::fprintf(out, "fuse checksum: %s\n", ChecksumText(*i.fuseChecksum).c_str());
    // Where the C field is checked against another figure (the type's fixed fuses differ, or
    // the file's count), that figure too, named for what it is.
    if (i.fileChecksum && i.fileFuseChecksum && *i.fileFuseChecksum != *i.fuseChecksum)
        std::fprintf(out,
                     "file's own fuse checksum: %s (its first %u fuses as the file sets them; "
                     "the C field is checked against this)\n",
                     ChecksumText(*i.fileFuseChecksum).c_str(), *i.fuseCount);
    // A file refused for its other faults is not called OK beside the refusal: what matched is
    // said for what it is.
    if (i.checksumAgrees)
        std::fprintf(out, "checksum: %s\n",
                     !*i.checksumAgrees ? "MISMATCH"
                     : i.refused        ? "C field matches the fuses as read"
                                        : "OK");
    else if (i.fuseCount && i.fileChecksum)
        std::fprintf(out, "checksum: cannot be checked\n");
    const TransmissionCheck& t = i.transmission;
    if (!t.present) return;
    const char* value = i.transmissionChecksum.c_str();
    // Asked before the comparison, so a file that declares no computed checksum is reported
    // neither as OK nor as a mismatch.
    if (t.NotComputed()) {
        std::fprintf(out, "transmission checksum: %s (none computed)\n", value);
    } else if (t.agreesWith) {
        // agreesWith holds the line ends with which the sum came out right. The note appears just
        // for LF or CR LF; any other value prints a plain OK.
        std::fprintf(out, "transmission checksum: %s OK%s\n", value,
                     *t.agreesWith == LineEnds::Lf     ? " (summed with LF line ends)"
                     : *t.agreesWith == LineEnds::CrLf ? " (summed with CR LF line ends)"
                                                       : "");
    } else {
        // The sum is shown in the width the file used, so that the two can be compared by eye. A
        // sum of 0x1A2B3 prints as "1A2B3" against five digits, but against four only its low 16
        // bits count: "A2B3".
        const std::string sum = t.digits > 4 ? Hex(t.sum, 5) : Hex(t.sum & 0xFFFF, 4);
        std::fprintf(out,
                     "transmission checksum: %s MISMATCH (the bytes from STX to ETX sum to %s)\n",
                     value, sum.c_str());
    }
}

void JobResult::PrintText(FILE* out, FILE*) const {
    // No output means no job was written, so there is nothing to describe. The line itself names
    // the job as the user gave it, with the first 12 digits of the map's hash.
    if (output.empty()) return;
    std::fprintf(out, "%s: %s (sha256 %s...), checksum %s, %s, %ld baud\n", jobFile.c_str(),
                 mapName.c_str(), mapSha256.substr(0, 12).c_str(),
                 facts.checksum ? ChecksumText(*facts.checksum).c_str() : "none", typeName.c_str(),
                 rate);
}

void ChipResult::PrintText(FILE* out, FILE* err) const {
    // A map read to the standard output has it to itself: the outcome lines go beside it.
    Lines(mapToOutput ? err : out, outcome);
    // Written by its size, byte for byte, with no line end added, so the output is exactly the
    // JEDEC text. If no map was read, nothing is written here, and the outcome lines above have
    // still been printed.
    if (map) std::fwrite(map->data(), 1, map->size(), out);
}

void ReportResult::PrintText(FILE* out, FILE*) const {
    // Without figures neither form prints anything, not even a CSV heading.
    if (!yield) return;
    if (csv)
        PrintYieldCsv(out, *yield);
    else
        PrintYieldText(out, *yield);
}

void StoreResult::PrintText(FILE* out, FILE*) const {
    if (schemaMade) {
        const std::string version = std::to_string(schema);
        // 0 is tested first: it means there were no tables before. Otherwise equal versions mean
        // nothing was done, and differing ones an upgrade: 2 before and 3 after gives "tables
        // upgraded from schema version 2 to 3".
        const std::string said =
            schemaBefore == 0 ? "tables made (schema version " + version + ")"
            : schemaBefore == schema
                ? "tables already at schema version " + version + ": nothing to do"
                : "tables upgraded from schema version " + std::to_string(schemaBefore) + " to " +
                      version;
        std::fprintf(out, "%s: %s\n", url.c_str(), said.c_str());
    }
    for (const Log& log : logs) {
        // Records not stored count as already there: 5 records with 3 stored gives "5 records, 3
        // stored, 2 already in the store". Syncing a log again is therefore reported as a normal
        // result. Damaged lines are counted apart and mentioned only if there are some.
        std::string line = log.path + ": " + std::to_string(log.records) +
                           (log.records == 1 ? " record, " : " records, ") +
                           std::to_string(log.stored) + " stored, " +
                           std::to_string(log.records - log.stored) + " already in the store";
        if (log.damaged)
            line += "; " + std::to_string(log.damaged) +
                    (log.damaged == 1 ? " damaged line" : " damaged lines") + " skipped";
        std::fprintf(out, "%s\n", line.c_str());
    }
}
