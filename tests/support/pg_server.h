// A throw-away PostgreSQL server for the tests and benchmarks of the store: a cluster of its own
// in a temporary directory (copied from one that initdb makes once per build), on a free loopback
// port, run as an unprivileged user when the test runs as root (the server refuses root), and
// stopped and removed with the object. No test needs a database someone else runs.
//
// The cluster's superuser is `ktprog_test` and needs no password on loopback; the role
// `ktprog_secret`, when a test makes it (CreatePasswordRole), must give its password.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

class PgServer {
  public:
    // `durable`: every commit on the disk before it is answered, as a line's server keeps them
    // (for benchmarks); otherwise the tests' server spares the disk.
    explicit PgServer(bool durable = false);
    ~PgServer();  // stops the server
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Where PostgreSQL's server programs are (the newest of /usr/lib/postgresql/*/bin, or
    // $KTPROG_TEST_PG_BIN); empty when they are not installed.
    static std::string ProgramDirectory();

    // Starts the server, or starts it again after Stop on the same data and port. False with
    // Error() saying why.
    bool Start();
    // A fast shutdown: the sessions are ended, what was committed stays. Waits for the end.
    void Stop();
    bool Running() const { return pid_ > 0; }
    int Port() const { return port_; }
    const std::string& Error() const { return error_; }

    // A URL for `database` as the superuser (no password).
    std::string Url(const std::string& database = "postgres") const;
    // Creates an empty database and returns its URL.
    std::string CreateDatabase(const std::string& name);
    // Makes the login role `ktprog_secret` with `password`, owning `database`.
    void CreatePasswordRole(const std::string& database, const std::string& password);
    // Runs `sql` in `database` as the superuser. The rows, each a line of its fields separated by
    // '|' (NULL as an empty field); a statement the server refuses throws with its message.
    std::vector<std::string> Query(const std::string& database, const std::string& sql) const;
    // The server's own messages so far (its log).
    std::string Log() const;

  private:
    bool MakeCluster();
    bool StartOn(int port);

    TempDir dir_;
    std::string data_;
    std::string error_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool madeCluster_ = false;
    bool durable_ = false;
};
