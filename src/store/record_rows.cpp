#include "store/record_rows.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "store/record_columns.h"

namespace store {

namespace {

// The kinds of record, in the order they are stored: a run's start before its chips, its ports'
// changes and its end.
using Kinds =
    std::tuple<line::RunStartRecord, line::ChipRecord, line::PortRecord, line::RunEndRecord>;
constexpr size_t KINDS = std::tuple_size_v<Kinds>;

// The place of a kind among them (as in line::LogRecord).
template <typename Record, size_t K = 0>
constexpr size_t KindOf() {
    if constexpr (std::is_same_v<Record, std::tuple_element_t<K, Kinds>>)
        return K;
    else
        return KindOf<Record, K + 1>();
}

template <typename F>
void ForEachKind(F&& f) {
    [&]<size_t... K>(std::index_sequence<K...>) {
        (f(std::integral_constant<size_t, K>{}, std::tuple_element_t<K, Kinds>{}), ...);
    }
    (std::make_index_sequence<KINDS>{});
}

template <typename Record>
std::string Table() {
    return std::string(line::RecordKind<Record>::TABLE);
}

// The session's table a kind's records are staged in.
template <typename Record>
std::string StagingTable() {
    return "ktprog_" + Table<Record>() + "_in";
}

// Makes the staging tables when the session has none yet: emptied by every commit.
std::string StagingTables() {
    std::string sql;
    ForEachKind([&](auto, auto record) {
        using Record = decltype(record);
        sql += "CREATE TEMPORARY TABLE IF NOT EXISTS " + StagingTable<Record>() + " (line text";
        for (const Column& c : DeclaredColumns<Record>()) sql += ", " + c.name + " " + c.type;
        sql += ") ON COMMIT DELETE ROWS;\n";
    });
    return sql;
}

template <typename Record>
std::string CopyStatement() {
    return "COPY pg_temp." + StagingTable<Record>() + " (line, " + ColumnList<Record>() +
           ") FROM STDIN";
}

// The key of a staged record: its run id and sequence number, or (without a run id) its line.
constexpr const char* LINE_KEY =
    "CASE WHEN s.run_id = '' THEN pg_catalog.encode(pg_catalog.sha256("
    "pg_catalog.convert_to(coalesce(s.line, ''), 'UTF8')), 'hex') ELSE '' END";

// Stores what is staged that the store does not hold, in the order staged, each record with its
// instant and day.
template <typename Record>
std::string InsertStatement() {
    return "INSERT INTO ktprog." + Table<Record>() + " (" + ColumnList<Record>() +
           ", time, day, line_sha256) SELECT " + ColumnList<Record>("s.") +
           ", s.time_text::timestamptz, pg_catalog.left(s.time_text, 10)::date, " + LINE_KEY +
           " FROM pg_temp." + StagingTable<Record>() + " AS s ON CONFLICT DO NOTHING";
}

// The staged records whose key the store holds with other content, both forms, the first $1 of
// them and how many there are.
template <typename Record>
std::string DifferingStatement() {
    std::string stored, staged;
    for (const Column& c : DeclaredColumns<Record>()) {
        stored += (stored.empty() ? "" : ", ") + std::string("c.") + c.name;
        staged += (staged.empty() ? "" : ", ") + std::string("s.") + c.name;
    }
    std::string both;
    for (const Column& c : DeclaredColumns<Record>())
        both += ", c." + c.name + " AS c_" + c.name + ", s." + c.name + " AS s_" + c.name;
    return "SELECT pg_catalog.count(*) OVER () AS differing" + both + " FROM pg_temp." +
           StagingTable<Record>() + " AS s JOIN ktprog." + Table<Record>() +
           " AS c ON c.run_id = s.run_id AND c.seq = s.seq AND c.line_sha256 = " + LINE_KEY +
           " WHERE ROW(" + stored + ") IS DISTINCT FROM ROW(" + staged +
           ") ORDER BY s.run_id, s.seq LIMIT $1";
}

template <typename Record>
std::string StatementName(const char* what) {
    return std::string("ktprog_") + what + "_" + Table<Record>();
}

// The runs the store knows among those of a batch ($1), with their identity and start.
constexpr const char* KNOWN_RUNS =
    "SELECT i.run_id, i.station, i.operator_name, i.lot, i.job, i.job_sha256, r.time_text, "
    "r.file, r.file_sha256, r.type FROM ktprog.run_identities AS i LEFT JOIN ktprog.runs AS r "
    "ON r.run_id = i.run_id AND r.seq = 0 AND r.line_sha256 = '' "
    "WHERE i.run_id = ANY ($1::text[])";

// The identities of new runs, a column each (unnest of several arrays is syntax of its own, not
// a function to qualify; the session's empty search path finds pg_catalog's).
constexpr const char* NEW_RUNS =
    "INSERT INTO ktprog.run_identities (run_id, station, operator_name, lot, job, job_sha256) "
    "SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], "
    "$5::text[], $6::text[]) ON CONFLICT DO NOTHING";

using Identity = std::array<std::string, 5>;  // station, operator, lot, job, job_sha256

Identity IdentityOf(const line::RunIdentity& id) {
    return {id.station, id.operatorName, id.lot, id.job, id.jobSha256};
}

// A run as a message describes it.
std::string Described(const Identity& id, const std::string& started, const std::string& file) {
    std::string text;
    if (!started.empty()) text += "started " + started + " ";
    text += "at station " + (id[0].empty() ? std::string("(none)") : id[0]);
    if (!id[1].empty()) text += " by " + id[1];
    if (!id[2].empty()) text += " for lot " + id[2];
    if (!id[3].empty()) text += " with job " + id[3];
    if (!file.empty()) text += " with " + file;
    return text;
}

// Whether two records (a chip and its run's start) are of one file: the same bytes, or the same
// name where one of them does not know its bytes.
bool SameFile(const std::string& file, const std::string& sha256, const std::string& otherFile,
              const std::string& otherSha256) {
    return sha256.empty() || otherSha256.empty() ? file == otherFile : sha256 == otherSha256;
}

// A field's value for a message: a text as it is, anything else as the log writes it.
std::string Shown(const line::LogRecord& record, std::string_view key) {
    std::string json = line::FieldJson(record, key);
    if (json.size() >= 2 && json.front() == '"' && json.back() == '"')
        json = json.substr(1, json.size() - 2);
    return json;
}

std::string Difference(const line::LogRecord& stored, const line::LogRecord& logged) {
    const std::vector<std::string_view> keys = line::DifferingFields(stored, logged);
    std::string text;
    constexpr size_t MOST = 3;
    for (size_t i = 0; i < keys.size() && i < MOST; ++i) {
        text += i ? "; " : "";
        if (keys[i] != "outcome") text += "its \"" + std::string(keys[i]) + "\" ";
        text += Shown(stored, keys[i]) + " in the store, " + Shown(logged, keys[i]) + " in the log";
    }
    if (keys.size() > MOST) text += "; and " + std::to_string(keys.size() - MOST) + " more fields";
    return text;
}

}  // namespace

std::string RecordName(const line::LogRecord& record) {
    const line::RunIdentity& id = line::IdentityOf(record);
    const std::string run = id.runId.empty() ? "a run without an id" : "run " + id.runId;
    if (const auto* c = std::get_if<line::ChipRecord>(&record))
        return "chip " + std::to_string(c->chip) + " of " + run;
    if (const auto* p = std::get_if<line::PortRecord>(&record))
        return "the state of " + p->port + " in record " + std::to_string(id.sequence) + " of " +
               run;
    if (std::holds_alternative<line::RunStartRecord>(record)) return "the start of " + run;
    return "the end of " + run;
}

// What the store holds of a run.
struct StoredRun {
    bool known = false;  // the store holds the run
    Identity identity;
    bool hasStart = false;
    std::string started, file, fileSha256, type;
};

// What is staged in the transaction, and what the batch says of its runs.
struct RecordWriter::Staged {
    std::array<std::string, KINDS> rows;  // COPY's text not sent yet
    std::array<long, KINDS> count{};      // staged in the chunk
    long inChunk = 0;
    struct Run {
        long firstSeq = -1;
        Identity identity;  // of its first record in the batch
        std::vector<Identity> others;
        std::optional<line::RunStartRecord> start;
        std::set<std::array<std::string, 3>> chipTypes;  // type, file, file_sha256
        bool touched = false;                            // by the chunk
        bool asked = false;                              // the store asked what it holds of it
        bool inStore = false;                            // its identity stored
        StoredRun stored;
    };
    std::map<std::string, Run> runs;
    Conflicts conflicts;
    size_t named = 0;  // records with other content still to be named
    long stored = 0;
    bool refused = false;  // a run the store holds from another: nothing more is stored
};

// Beyond this much waiting text a kind's records go by COPY before more are staged.
constexpr size_t COPY_CHUNK = size_t{1} << 20;

RecordWriter::RecordWriter(Connection& connection)
    : connection_(connection), staged_(std::make_unique<Staged>()) {}

RecordWriter::~RecordWriter() = default;

void RecordWriter::Begin(pqxx::transaction_base& t, size_t named) {
    t_ = &t;
    *staged_ = Staged{};
    staged_->named = named;
    // What a chunk's statements group (the counts kept as chips arrive, the records compared)
    // is held in memory, not written out and read again.
    t.exec("SET LOCAL work_mem = '64MB'");
    t.exec(StagingTables());
}

template <typename Record>
void RecordWriter::Stage(const Record& r, std::string_view line) {
    if (staged_->refused) return;
    constexpr size_t kind = KindOf<Record>();
    // A record without a run id is keyed by its line (one handed over without its line by the
    // one the log holds); a record of a run needs none.
    std::string& rows = staged_->rows[kind];
    if (!r.id.runId.empty())
        AppendCopyLine(rows, r, "");
    else if (line.empty())
        AppendCopyLine(rows, r, line::ToJsonLine(r));
    else
        AppendCopyLine(rows, r, line);
    rows += '\n';
    ++staged_->count[kind];
    if (!r.id.runId.empty()) {
        Staged::Run& run = staged_->runs[r.id.runId];
        run.touched = true;
        const Identity identity = IdentityOf(r.id);
        if (run.firstSeq < 0 || r.id.sequence < run.firstSeq) {
            if (run.firstSeq >= 0 && identity != run.identity) run.others.push_back(run.identity);
            run.firstSeq = r.id.sequence;
            run.identity = identity;
        } else if (identity != run.identity) {
            run.others.push_back(identity);
        }
        if constexpr (std::is_same_v<Record, line::RunStartRecord>) {
            if (r.id.sequence == 0) run.start = r;
        }
        if constexpr (std::is_same_v<Record, line::ChipRecord>)
            run.chipTypes.insert({r.type, r.file, r.fileSha256});
    }
    if (rows.size() >= COPY_CHUNK) Send(kind);
    if (++staged_->inChunk >= CHUNK_RECORDS) Flush(false);
}

void RecordWriter::Add(const line::LogRecord& record, std::string_view line) {
    std::visit([&](const auto& r) { Stage(r, line); }, record);
}

void RecordWriter::Add(const line::ChipRecord& record, std::string_view line) {
    Stage(record, line);
}

void RecordWriter::Send(size_t kind) {
    if (staged_->rows[kind].empty()) return;
    ForEachKind([&](auto k, auto record) {
        if (k != kind) return;
        connection_.CopyIn(CopyStatement<decltype(record)>(), staged_->rows[kind]);
    });
    staged_->rows[kind].clear();
}

void RecordWriter::CheckRuns() {
    std::vector<std::string> ids;
    for (auto& [id, run] : staged_->runs)
        if (run.touched && !run.asked) ids.push_back(id);
    if (!ids.empty()) {
        connection_.prepare("ktprog_known_runs", KNOWN_RUNS);
        for (const pqxx::row& row : t_->exec_prepared("ktprog_known_runs", ArrayLiteral(ids))) {
            StoredRun& k = staged_->runs[row["run_id"].c_str()].stored;
            k.known = true;
            for (size_t i = 0; i < k.identity.size(); ++i)
                k.identity[i] = row[static_cast<int>(i) + 1].c_str();
            k.hasStart = !row["time_text"].is_null();
            if (k.hasStart) {
                k.started = row["time_text"].c_str();
                k.file = row["file"].c_str();
                k.fileSha256 = row["file_sha256"].c_str();
                k.type = row["type"].c_str();
            }
        }
        for (const std::string& id : ids) staged_->runs[id].asked = true;
    }
    std::vector<std::string>& conflicts = staged_->conflicts.runs;
    for (const auto& [id, run] : staged_->runs) {
        if (!run.touched) continue;
        const std::string logStarted = run.start ? run.start->time : "";
        const std::string logFile = run.start ? run.start->file : "";
        if (const StoredRun& k = run.stored; k.known) {
            const bool otherStart =
                k.hasStart && run.start &&
                (k.started != run.start->time || k.type != run.start->type ||
                 !SameFile(k.file, k.fileSha256, run.start->file, run.start->fileSha256));
            const bool otherFile =
                k.hasStart &&
                std::any_of(run.chipTypes.begin(), run.chipTypes.end(), [&](const auto& chip) {
                    return chip[0] != k.type || !SameFile(chip[1], chip[2], k.file, k.fileSha256);
                });
            if (k.identity != run.identity || otherStart || otherFile) {
                conflicts.push_back("the store holds run " + id + " from another run: " +
                                    Described(k.identity, k.started, k.file) + " in the store, " +
                                    Described(run.identity, logStarted, logFile) + " in the log");
                continue;
            }
        }
        if (!run.others.empty()) {
            conflicts.push_back("the records of run " + id +
                                " name two runs: " + Described(run.identity, logStarted, logFile) +
                                ", and " + Described(run.others.front(), "", ""));
            continue;
        }
        if (run.start)
            for (const auto& [type, file, sha256] : run.chipTypes)
                if (type != run.start->type ||
                    !SameFile(file, sha256, run.start->file, run.start->fileSha256)) {
                    conflicts.push_back("the chips of run " + id +
                                        " are of another type or file than its start (" + type +
                                        ", " + file + ")");
                    break;
                }
    }
    if (!conflicts.empty()) staged_->refused = true;
}

void RecordWriter::Flush(bool last) {
    Staged& s = *staged_;
    if (s.refused) return;
    for (size_t kind = 0; kind < KINDS; ++kind) Send(kind);
    CheckRuns();
    if (s.refused) return;
    pqxx::transaction_base& t = *t_;
    // The identities of runs the store does not hold yet, each its first record's.
    std::array<std::vector<std::string>, 6> columns;
    for (auto& [id, run] : s.runs) {
        if (!run.touched || run.inStore) continue;
        run.inStore = true;
        if (run.stored.known) continue;
        columns[0].push_back(id);
        for (size_t i = 0; i < run.identity.size(); ++i) columns[i + 1].push_back(run.identity[i]);
    }
    if (!columns[0].empty()) {
        connection_.prepare("ktprog_new_runs", NEW_RUNS);
        t.exec_prepared("ktprog_new_runs", ArrayLiteral(columns[0]), ArrayLiteral(columns[1]),
                        ArrayLiteral(columns[2]), ArrayLiteral(columns[3]),
                        ArrayLiteral(columns[4]), ArrayLiteral(columns[5]));
    }
    RowReader rows;
    ForEachKind([&](auto kind, auto record) {
        using Record = decltype(record);
        const long staged = s.count[kind];
        if (staged == 0) return;
        const std::string insertName = StatementName<Record>("store"),
                          differingName = StatementName<Record>("differing");
        connection_.prepare(insertName, InsertStatement<Record>());
        const long added = static_cast<long>(t.exec_prepared(insertName).affected_rows());
        s.stored += added;
        if (added == staged) return;
        // Some keys were there before (or twice in the batch): those with other content.
        connection_.prepare(differingName, DifferingStatement<Record>());
        const pqxx::result found =
            t.exec_prepared(differingName, static_cast<long>(std::max<size_t>(s.named, 1)));
        if (found.empty()) return;
        const auto storedPlaces = rows.Places<Record>(found, "c_"),
                   stagedPlaces = rows.Places<Record>(found, "s_");
        long described = 0;
        for (const pqxx::row& row : found) {
            if (s.named == 0) break;
            std::string problem;
            const std::optional<Record> inStore = rows.Read<Record>(row, storedPlaces, problem);
            const std::optional<Record> inLog = rows.Read<Record>(row, stagedPlaces, problem);
            if (!inStore || !inLog) continue;
            const line::LogRecord a = *inStore, b = *inLog;
            s.conflicts.records.push_back(RecordName(b) +
                                          " differs from the stored record: " + Difference(a, b));
            --s.named;
            ++described;
        }
        s.conflicts.otherRecords += found[0]["differing"].as<long>() - described;
    });
    // The next chunk in tables of its own (the batch's last goes with the commit).
    if (last) return;
    std::string empty;
    ForEachKind([&](auto kind, auto record) {
        if (s.count[kind] > 0)
            empty += (empty.empty() ? "" : ", ") + std::string("pg_temp.") +
                     StagingTable<decltype(record)>();
    });
    if (!empty.empty()) t.exec("TRUNCATE " + empty);
    s.count.fill(0);
    s.inChunk = 0;
    for (auto& [id, run] : s.runs) run.touched = false;
}

long RecordWriter::Finish(Conflicts& conflicts) {
    Flush(true);
    conflicts = staged_->conflicts;
    return staged_->stored;
}

long StoreRecords(Connection& connection, pqxx::transaction_base& t,
                  const std::vector<RecordToStore>& records) {
    RecordWriter writer(connection);
    writer.Begin(t);
    for (const RecordToStore& r : records) writer.Add(r.record, r.line);
    Conflicts conflicts;
    return writer.Finish(conflicts);
}

std::vector<line::LogRecord> StoredRecords(pqxx::transaction_base& t, const std::string& runId) {
    struct Ordered {
        std::string runId;
        long seq;
        std::string time;
        size_t kind;
        line::LogRecord record;
    };
    std::vector<Ordered> ordered;
    RowReader rows;
    ForEachKind([&](auto kind, auto record) {
        using Record = decltype(record);
        const pqxx::result found =
            t.exec_params("SELECT " + ColumnList<Record>() + " FROM ktprog." + Table<Record>() +
                              " WHERE $1 = '' OR run_id = $1 ORDER BY id",
                          runId);
        const auto places = rows.Places<Record>(found);
        for (const pqxx::row& row : found) {
            std::string problem;
            if (std::optional<Record> r = rows.Read<Record>(row, places, problem))
                ordered.push_back({r->id.runId, r->id.sequence, r->time, kind, std::move(*r)});
        }
    });
    std::stable_sort(ordered.begin(), ordered.end(), [](const Ordered& a, const Ordered& b) {
        return std::tie(a.runId, a.seq, a.time, a.kind) < std::tie(b.runId, b.seq, b.time, b.kind);
    });
    std::vector<line::LogRecord> records;
    for (Ordered& o : ordered) records.push_back(std::move(o.record));
    return records;
}

}  // namespace store
