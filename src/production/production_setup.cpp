/*
 * Turns an order into a run that is ready, or into an exit code and messages that say why not, and
 * later starts that run. Data goes one way: the map's bytes come from a job or a JEDEC file, pass
 * the gate, become a fuse map, and a plan is drawn up once the log and the store are open. The
 * first step that fails ends the chain and the later ones are not tried. The finished set-up owns
 * the fuse map, the log and the sink, while its plan merely points at the map, so it has to
 * outlive the run.
 */
#include "production/production_setup.h"

#include <cstdint>
#include <utility>

#include "jedec/jedec_reader.h"
#include "line/log_file.h"
#include "platform/system/files.h"
#include "platform/system/sha256.h"
#include "production/job.h"

namespace line {

// These four are defined here because the header only declares LogFile: destroying or moving a
// unique_ptr to it needs the complete type, which line/log_file.h brings in above.
ProductionSetup::ProductionSetup() = default;
ProductionSetup::~ProductionSetup() = default;
ProductionSetup::ProductionSetup(ProductionSetup&&) noexcept = default;
ProductionSetup& ProductionSetup::operator=(ProductionSetup&&) noexcept = default;

namespace {

// The map the run burns, as read: its bytes and how the records name it.
struct MapBytes {
    std::vector<uint8_t> data;
    std::string name;  // as messages name it
    std::string file;  // as the records name it: an absolute path
    std::string sha256;
};

// Works on its own copies of the selection and the link settings, since a job may replace the type
// and the rate. It serves for one Prepare, which moves done_ out.
class Setup {
  public:
    explicit Setup(const ProductionOrder& order) : order_(order) {}

    ProductionSetup Prepare(const SinkOpener& openSink);

  private:
    // Says why the set-up ends there; false, for `return Fail(...)`.
    bool Fail(ExitClass exitClass, const std::string& text) {
        done_.exitCode = ExitCode(exitClass);
        done_.messages.push_back({true, text});
        return false;
    }
    void Warn(const std::string& text) { done_.messages.push_back({false, text}); }

    bool ReadJob(MapBytes& map);
    bool ReadMap(MapBytes& map);
    bool CheckAndLoad(const MapBytes& map);
    bool OpenLog();
    bool OpenStore(const SinkOpener& openSink);
    void Plan(const MapBytes& map);

    // Held by reference: the order must live as long as this object.
    const ProductionOrder& order_;
    ProductionSetup done_;
    // What the set-up holds once it is ready.
    std::unique_ptr<FuseMap> map_;
    std::unique_ptr<LogFile> log_;
    std::unique_ptr<RecordSink> sink_;
    // ProductionSetup makes PrepareProduction its friend, not this class, so the map, log and sink
    // stay in the members here until that function moves them across.
    friend ProductionSetup line::PrepareProduction(const ProductionOrder&, const SinkOpener&);
    Selection selection_;
    LinkSettings settings_;
    long stopAfterFailures_ = 0;
};

// A job fixes the map, the type, the rate and the options: what is asked beside it must agree
// with it, and a map named beside it must be the job's own.
bool Setup::ReadJob(MapBytes& map) {
    Job job;
    std::string jobSha256;
    const std::string& path = order_.jobPath;
    if (const std::string why = ReadJobFile(path, job, jobSha256); !why.empty())
        return Fail(ExitClass::FileError, why);
    auto refuse = [&](const std::string& what) {
        return Fail(ExitClass::UsageError, "the job " + path + " " + what);
    };
    // 0 means not given, so it never conflicts. With a job that stops after 5 failures, an order
    // of 0 or 5 passes and 3 is refused; "never" cannot be asked for against such a job, as it too
    // is 0.
    if (order_.rate != 0 && order_.rate != job.rate)
        return refuse("runs at " + std::to_string(job.rate) + " baud; leave -b off");
    if (order_.stopAfterFailures != 0 && order_.stopAfterFailures != job.stopAfterFailures)
        return refuse("stops a port after " + std::to_string(job.stopAfterFailures) +
                      " failures in a row; leave --stop-after-failures off");
    // The file is read just to compare its hash. Its bytes are dropped at the end of this block,
    // and what gets burnt is the copy inside the job.
    if (!order_.mapPath.empty()) {
        std::vector<uint8_t> data;
        if (int error = ReadMapFile(order_.mapPath, data))
            return Fail(ExitClass::FileError, MapFileError(order_.mapPath, error));
        if (Sha256Hex(data.data(), data.size()) != job.mapSha256)
            return Fail(ExitClass::FileError,
                        order_.mapPath + " is not the map of the job " + path +
                            " (its SHA-256 differs); nothing was sent to a chip");
    }
    if (order_.typeGiven) {
        if (job.type != selection_.SelectedDeviceType().name)
            return refuse("is for " + job.type + "; leave -t off");
    } else {
        const int index = FindDeviceType(selection_.SelectedManufacturer(), job.type.c_str());
        // The index is tested first, so types[] is not read with a negative one. The name is then
        // compared exactly, whatever the lookup accepted as a match.
        if (index < 0 || job.type != selection_.SelectedManufacturer().types[index].name)
            return Fail(ExitClass::FileError, "the job " + path + " is for " + job.type +
                                                  ", which is no type of this program");
        selection_.SelectType(static_cast<int16_t>(index));
    }
    SelectRate(settings_, job.rate);
    stopAfterFailures_ = job.stopAfterFailures;
    map.data.assign(job.map.begin(), job.map.end());
    // Messages and records both take the map's name from the job as it stands; the path of a file
    // named beside the job is not recorded.
    map.name = job.mapName;
    map.file = job.mapName;
    map.sha256 = job.mapSha256;
    // Plan later adds station, operator and lot to this same id, so it must fill in fields and not
    // replace the whole.
    done_.start.id.job = AbsolutePath(path);
    done_.start.id.jobSha256 = jobSha256;
    return true;
}

bool Setup::ReadMap(MapBytes& map) {
    const std::string& path = order_.mapPath;
    if (int error = ReadMapFile(path, map.data))
        return Fail(ExitClass::FileError, MapFileError(path, error));
    map.name = path;
    map.file = AbsolutePath(path);
    map.sha256 = Sha256Hex(map.data.data(), map.data.size());
    SelectRate(settings_, order_.rate);
    stopAfterFailures_ = order_.stopAfterFailures;
    return true;
}

// The file, once, before anything is sent: it loads, its C field agrees with its fuses, and it
// was made for the type.
bool Setup::CheckAndLoad(const MapBytes& map) {
    const DeviceType& type = selection_.SelectedDeviceType();
    // Placed in done_ before the verdict, so the caller has the findings even when the set-up ends
    // here.
    GateReport& gate = done_.gate.emplace();
    gate.check = CheckMapForChip(map.data.data(), map.data.size(), type);
    gate.name = map.name;
    gate.type = &type;
    gate.refused = Refused(gate.check, MapUse::Production);
    // Force on a map the gate accepts leaves this false; on a refused one both flags are true and
    // loading goes on.
    gate.forced = gate.refused && order_.force;
    if (gate.refused && !order_.force) {
        // Does not go through Fail, so no error is added to the messages: a caller that prints
        // those alone would show no reason.
        done_.exitCode = EXIT_FILE_ERROR;  // the gate's findings say why
        return false;
    }
    auto fuses = std::make_unique<FuseMap>();
    if (!AllocateBuffers(*fuses))
        return Fail(ExitClass::LinkFailure, "not enough memory for the fuse buffers");
    ClearBuffers(*fuses);
    SetGeometry(*fuses, selection_);
    ParseJedec(map.data.data(), map.data.size(), fuses->FuseBuffer.data());
    // Has to follow the parse, as it is worked out from the loaded fuses.
    fuses->checksum = ComputeChecksum(*fuses);
    map_ = std::move(fuses);
    return true;
}

bool Setup::OpenLog() {
    const std::string& path = order_.logPath;
    if (path.empty()) return true;
    auto log = std::make_unique<LogFile>();
    bool ended = false;
    const int error = log->Open(path, ended);
    // Said before the error is looked at, so the warning is kept even if opening then fails.
    if (ended)
        Warn("the last line of the log " + path +
             " was unfinished (a run that ended abruptly); it is ended before the new records");
    if (error)
        return Fail(ExitClass::FileError,
                    error == NOT_A_REGULAR_FILE
                        ? path + " is not a regular file; give a file to append the log to"
                        : "cannot open the log " + path + ": " + ErrorText(error));
    log_ = std::move(log);
    return true;
}

// Each record goes to the store once the log has it: the log is where the records wait while
// the store is away, and what `store sync` sends from.
bool Setup::OpenStore(const SinkOpener& openSink) {
    if (order_.storeAddress.empty()) return true;
    if (order_.logPath.empty())
        return Fail(ExitClass::UsageError,
                    "--store needs --log: each record goes to the log first, and what the store "
                    "does not take waits there to be sent (store sync)");
    std::string problem;
    // An order with a store address needs an opener; without one the sink is null and the set-up
    // ends as a usage error.
    sink_ = openSink ? openSink(order_.storeAddress, order_.logPath, problem) : nullptr;
    if (!sink_) return Fail(ExitClass::UsageError, problem);
    return true;
}

// Runs last: it dereferences map_, which CheckAndLoad sets only on success.
void Setup::Plan(const MapBytes& map) {
    RunStartRecord& start = done_.start;
    start.file = map.file;
    start.fileSha256 = map.sha256;
    // Keeps the low 16 bits: 0x12345 would be recorded as 0x2345.
    start.checksum = static_cast<uint16_t>(map_->checksum);
    start.type = selection_.SelectedDeviceType().name;
    start.programVersion = order_.programVersion;
    start.id.station = order_.station;
    start.id.operatorName = order_.operatorName;
    start.id.lot = order_.lot;

    ProductionPlan& plan = done_.plan;
    plan.ports = order_.ports;
    // Stays valid when map_ is moved into the ProductionSetup, because moving a unique_ptr leaves
    // the object where it is.
    plan.map = map_.get();
    plan.type = &selection_.SelectedDeviceType();
    plan.settings = settings_;
    // A copy, so every field of start must be set above this line to reach the run.
    plan.start = start;
    plan.count = order_.count;
    plan.stopAfterFailures = stopAfterFailures_;
    plan.reconnectWaitSeconds = order_.reconnectWaitSeconds;
    plan.interruptFd = order_.interruptFd;
    plan.takeSignal = order_.takeSignal;
}

ProductionSetup Setup::Prepare(const SinkOpener& openSink) {
    selection_ = order_.selection;
    settings_ = order_.settings;
    MapBytes map;
    if (order_.mapPath.empty() && order_.jobPath.empty()) {
        Fail(ExitClass::UsageError, "a production run needs a map or a job");
        return std::move(done_);
    }
    // With both paths given the job wins, and ReadJob checks the map file against it.
    const bool read = order_.jobPath.empty() ? ReadMap(map) : ReadJob(map);
    // The order matters: a refused map leaves the log unopened, and the store is not tried without
    // its log.
    if (read && CheckAndLoad(map) && OpenLog() && OpenStore(openSink)) Plan(map);
    return std::move(done_);
}

}  // namespace

ProductionSetup PrepareProduction(const ProductionOrder& order, const SinkOpener& openSink) {
    Setup setup(order);
    ProductionSetup prepared = setup.Prepare(openSink);
    // Done after a failure too: if the store could not be opened, the map and the open log still
    // move over and are released with the set-up.
    prepared.map_ = std::move(setup.map_);
    prepared.log_ = std::move(setup.log_);
    prepared.sink_ = std::move(setup.sink_);
    return prepared;
}

ProductionResult RunProduction(ProductionSetup& setup, ChipFeed& feed, LineFace& face) {
    ProductionResult result =
        RunProduction(setup.plan, feed, face, setup.log_.get(), setup.sink_.get());
    // Nothing is lost, but the run is not done until the store has every record.
    result.recordsWaiting = setup.sink_ ? setup.sink_->RecordsWaiting() : 0;
    // Raises the codes handed back, for each port and for the run; result.end stays as the run
    // returned it.
    if (result.recordsWaiting > 0) {
        for (PortResult& port : result.ports)
            port.exitCode = WorstExitCode(std::vector<int>{port.exitCode, EXIT_RECORDS_WAITING});
        result.exitCode = WorstExitCode(std::vector<int>{result.exitCode, EXIT_RECORDS_WAITING});
    }
    return result;
}

}  // namespace line
