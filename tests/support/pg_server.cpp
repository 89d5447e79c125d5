/*
 * Runs a private PostgreSQL server as a child process. The first Start has MakeCluster fill the
 * data directory, from a shared cached cluster or from initdb, and StartOn then spawns postgres
 * and polls until it answers. Query opens a connection of its own for each call, and the methods
 * that create databases and roles go through it. Failures on the way up return false with error_
 * set, while Query throws. A positive pid_ marks the server as running, and port_ is kept across
 * Stop.
 */
#include "support/pg_server.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

extern char** environ;

namespace {

#ifdef KTPROG_TEST_PG_CACHE
const char* const CLUSTER_CACHE = KTPROG_TEST_PG_CACHE;
#else
const char* const CLUSTER_CACHE = "";
#endif

constexpr const char* SUPERUSER = "ktprog_test";
// A busy machine may take its time with initdb and a start.
constexpr int START_MS = 180000;

// Loopback needs no password, but for the role that tests passwords.
constexpr const char* HBA =
    "host all ktprog_secret 127.0.0.1/32 scram-sha-256\n"
    "host all ktprog_secret ::1/128 scram-sha-256\n"
    "host all all 127.0.0.1/32 trust\n"
    "host all all ::1/128 trust\n";

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Who runs the server's programs: the test's own user, or `nobody` when that is root.
struct RunAs {
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// For root without a `nobody` account, drop stays false and the programs are started as root,
// which PostgreSQL refuses.
RunAs Unprivileged() {
    RunAs as;
    if (::geteuid() != 0) return as;
    if (const passwd* pw = ::getpwnam("nobody")) {
        as.drop = true;
        as.uid = pw->pw_uid;
        as.gid = pw->pw_gid;
    }
    return as;
}

void GiveTo(const RunAs& as, const std::string& path) {
    if (!as.drop) return;
    if (::chown(path.c_str(), as.uid, as.gid) != 0) return;
    std::error_code ignored;
    if (!fs::is_directory(path, ignored)) return;
    // lchown changes a symbolic link itself, not the file it points to.
    for (fs::recursive_directory_iterator it(path, ignored), end; it != end; it.increment(ignored))
        if (::lchown(it->path().c_str(), as.uid, as.gid) != 0) return;
}

// Starts `args` as `as`, its output appended to `logPath`. The child asks for SIGINT (a fast
// shutdown) when the test that started it dies, so a crashed test leaves no server behind.
pid_t Spawn(const std::vector<std::string>& args, const RunAs& as, const std::string& logPath) {
    // argv points into these strings, so the copy must live until execve. Both are built before
    // the fork, which leaves the child little but system calls to make.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return -1;
    // Done while still root, so that the log belongs to the user who runs the program.
    if (as.drop && ::fchown(log, as.uid, as.gid) != 0) {
        ::close(log);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0)
            ::_exit(127);
        // The order matters: once setuid has given root up, the groups can no longer be changed.
        // The prctl below must follow, because a change of credentials clears the parent-death
        // signal. That signal is tied to the thread that forked, so Start belongs on a thread that
        // outlives the server.
        if (as.drop &&
            (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0))
            ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGINT);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(log);
    return pid;
}

// Waits up to `ms` for the child's end: its exit status, 128 + a signal, or -1 when still running.
int WaitFor(pid_t pid, int ms) {
    // With `ms` 0 this checks once and returns. A child ended by SIGKILL (9) gives 137. Any result
    // but -1 means the child has been reaped, so its pid must not be used again.
    for (int waited = 0;; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (waited >= ms) return -1;
        SleepMs(10);
    }
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning, so the port is not reserved. Gives 0 on failure.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// The version of the programs in `bin` (/usr/lib/postgresql/15/bin: "15").
std::string VersionOf(const std::string& bin) {
    return fs::path(bin).parent_path().filename().string();
}

// An exclusive lock between processes, held for the object's lifetime. The constructor blocks
// until the present holder lets go; closing the descriptor releases the lock, as does the end of
// the process.
class Lock {
  public:
    explicit Lock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~Lock() {
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    int fd_;
};

}  // namespace

// data_ is built from dir_, so dir_ must stay declared before it in the class.
PgServer::PgServer(bool durable) : data_(dir_.File("data")), durable_(durable) {}

PgServer::~PgServer() {
    // Runs before the members are destroyed, so the server has ended by the time dir_ goes.
    Stop();
}

std::string PgServer::ProgramDirectory() {
    // A directory named in the variable is final: without a postgres in it the answer is empty,
    // and the installed versions are not searched.
    if (const char* own = std::getenv("KTPROG_TEST_PG_BIN"); own && *own)
        return fs::exists(fs::path(own) / "postgres") ? own : "";
    std::string best;
    long bestVersion = -1;
    std::error_code ignored;
    for (fs::directory_iterator it("/usr/lib/postgresql", ignored), end; it != end;
         it.increment(ignored)) {
        const fs::path bin = it->path() / "bin";
        if (!fs::exists(bin / "postgres", ignored) || !fs::exists(bin / "initdb", ignored))
            continue;
        // Compared as numbers, so 15 beats 9, which would win as text.
        const long version = std::strtol(it->path().filename().c_str(), nullptr, 10);
        if (version > bestVersion) {
            bestVersion = version;
            best = bin.string();
        }
    }
    return best;
}

// The cluster is made once per build (initdb takes seconds on a busy machine) and copied for
// each server.
bool PgServer::MakeCluster() {
    const std::string bin = ProgramDirectory();
    if (bin.empty()) {
        error_ = "PostgreSQL's server programs are not installed (scripts/setup installs them)";
        return false;
    }
    const RunAs as = Unprivileged();
    std::error_code error;
    std::string cluster;
    // Declared out here so that the lock lasts to the end of the method. It has to cover the
    // check, the making and the copy, or two test processes could build the same cluster at once.
    std::unique_ptr<Lock> lock;
    if (*CLUSTER_CACHE) {
        fs::create_directories(CLUSTER_CACHE, error);
        cluster = std::string(CLUSTER_CACHE) + "/cluster-" + VersionOf(bin);
        lock = std::make_unique<Lock>(std::string(CLUSTER_CACHE) + "/lock");
    }
    if (cluster.empty() || !fs::exists(cluster)) {
        TempDir work;
        // initdb runs as the unprivileged user and must be able to create its data directory in
        // here.
        GiveTo(as, work.Path());
        const std::string made = work.File("data");
        const pid_t pid = Spawn({bin + "/initdb", "-D", made, "-U", SUPERUSER, "-A", "trust", "-E",
                                 "UTF8", "--no-locale", "-N"},
                                as, work.File("initdb.log"));
        if (pid < 0 || WaitFor(pid, START_MS) != 0) {
            error_ = "initdb failed: " + ReadFile(work.File("initdb.log"));
            return false;
        }
        // PostgreSQL uses the first line that matches, so HBA lists ktprog_secret ahead of the
        // lines that trust everyone. Written before the cluster is kept, so each copy carries it.
        WriteFile(made + "/pg_hba.conf", HBA);
        if (cluster.empty()) {
            fs::copy(made, data_, fs::copy_options::recursive, error);
        } else {
            // Copied under another name and renamed when complete, so an interrupted copy is never
            // taken for a finished cluster. What such a copy left behind is removed first.
            const std::string making = cluster + ".making";
            fs::remove_all(making, error);
            fs::copy(made, making, fs::copy_options::recursive, error);
            if (!error) fs::rename(making, cluster, error);
        }
        if (error) {
            error_ = "cannot keep the cluster initdb made: " + error.message();
            return false;
        }
    }
    if (!cluster.empty()) fs::copy(cluster, data_, fs::copy_options::recursive, error);
    if (error) {
        error_ = "cannot copy the cluster " + cluster + ": " + error.message();
        return false;
    }
    // postgres refuses a data directory that is open to other users. The ownership comes last,
    // when all the copied files are in place.
    fs::permissions(data_, fs::perms::owner_all, error);
    GiveTo(as, dir_.Path());
    madeCluster_ = true;
    return true;
}

bool PgServer::Start() {
    if (Running()) return true;
    if (!madeCluster_ && !MakeCluster()) return false;
    // port_ is set only by a successful start, so a restart keeps the port and URLs given out
    // earlier stay valid.
    if (port_) return StartOn(port_);
    // A port found free may be taken before the server binds it: then another.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (StartOn(FreePort())) return true;
    return false;
}

bool PgServer::StartOn(int port) {
    const std::string bin = ProgramDirectory();
    const RunAs as = Unprivileged();
    const std::string p = std::to_string(port);
    std::vector<std::string> args = {bin + "/postgres",
                                     "-D",
                                     data_,
                                     "-p",
                                     p,
                                     "-c",
                                     "listen_addresses=127.0.0.1",
                                     "-c",
                                     "unix_socket_directories=",
                                     "-c",
                                     "max_connections=60",
                                     "-c",
                                     "timezone=UTC"};
    // Without these flushes a commit may be lost if the machine fails, which matters little for
    // data that goes with the object.
    if (!durable_)
        args.insert(args.end(), {"-c", "fsync=off", "-c", "synchronous_commit=off", "-c",
                                 "full_page_writes=off"});
    pid_ = Spawn(args, as, dir_.File("server.log"));
    if (pid_ < 0) {
        error_ = "cannot start postgres: " + std::string(std::strerror(errno));
        return false;
    }
    const std::string ping =
        "host=127.0.0.1 port=" + p + " user=" + SUPERUSER + " dbname=postgres connect_timeout=5";
    // Only the sleeps are counted. A ping can itself take up to its 5 s timeout, so the real wait
    // may be longer than START_MS.
    for (int waited = 0; waited < START_MS; waited += 50) {
        if (::PQping(ping.c_str()) == PQPING_OK) {
            port_ = port;
            return true;
        }
        // A result other than -1 means the child has ended and been reaped, so pid_ is cleared
        // here without going through Stop.
        if (WaitFor(pid_, 0) != -1) {
            pid_ = -1;
            error_ = "postgres ended at its start: " + Log();
            return false;
        }
        SleepMs(50);
    }
    error_ = "postgres did not take connections in time: " + Log();
    Stop();
    return false;
}

void PgServer::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGINT);
    // A server still running after a minute is killed, and the wait that follows blocks until it
    // has been reaped. No child is left when this returns.
    if (WaitFor(pid_, 60000) == -1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

std::string PgServer::Url(const std::string& database) const {
    return "postgresql://" + std::string(SUPERUSER) + "@127.0.0.1:" + std::to_string(port_) + "/" +
           database;
}

std::string PgServer::CreateDatabase(const std::string& name) {
    Query("postgres", "CREATE DATABASE \"" + name + "\"");
    return Url(name);
}

void PgServer::CreatePasswordRole(const std::string& database, const std::string& password) {
    std::string quoted;
    // Doubles each single quote, as an SQL literal needs: it's becomes it''s.
    for (char c : password) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    // Roles belong to the whole cluster, not to one database, so a second call on the same server
    // throws.
    Query("postgres", "CREATE ROLE ktprog_secret LOGIN PASSWORD '" + quoted + "'");
    Query("postgres", "ALTER DATABASE \"" + database + "\" OWNER TO ktprog_secret");
    // Run in `database` itself, because a schema grant applies to the database of the connection.
    Query(database, "GRANT ALL ON SCHEMA public TO ktprog_secret");
}

std::vector<std::string> PgServer::Query(const std::string& database,
                                         const std::string& sql) const {
    // The connection closes when the call ends, so session settings and temporary tables do not
    // carry over to the next Query. The result is declared after it and is therefore cleared
    // first.
    std::unique_ptr<PGconn, void (*)(PGconn*)> c(::PQconnectdb(Url(database).c_str()), ::PQfinish);
    if (::PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect: " + std::string(::PQerrorMessage(c.get())));
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(::PQexec(c.get(), sql.c_str()), ::PQclear);
    const ExecStatusType status = ::PQresultStatus(r.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error(sql + ": " + ::PQresultErrorMessage(r.get()));
    std::vector<std::string> rows;
    for (int i = 0; i < ::PQntuples(r.get()); ++i) {
        // The fields 1, NULL and x give "1||x".
        std::string row;
        for (int j = 0; j < ::PQnfields(r.get()); ++j)
            row += (j ? "|" : "") + std::string(::PQgetvalue(r.get(), i, j));
        rows.push_back(row);
    }
    return rows;
}

std::string PgServer::Log() const {
    // Spawn appends, so after a restart this holds the messages of the earlier runs too.
    return ReadFile(dir_.File("server.log"));
}
