/*
 * Opens PostgreSQL connections through libpq on behalf of pqxx, loads rows in bulk over them, and
 * turns failures and schema versions into sentences for the user. Connect builds a Connection,
 * whose init() has pqxx call back into do_startconnect; there the handle is made, given its
 * session settings and kept in made_. CopyIn talks to libpq directly through that same handle, so
 * the dropping and disconnecting overrides must clear it. StoreProblem runs the whole path once:
 * connect, read the version, word the result.
 */
#include "store/connection.h"

#include <libpq-fe.h>

#include <vector>

#include "store/schema.h"

namespace store {

namespace {

// libpq's and the server's messages: their first line, without "ERROR:" and the line end.
std::string FirstLine(std::string text) {
    for (const char* prefix : {"ERROR:", "FATAL:"})
        if (text.rfind(prefix, 0) == 0) text.erase(0, std::string(prefix).size());
    // Text of blanks only becomes empty: the search gives npos, and erase then takes everything.
    // "ERROR:  no such table\nLINE 1" ends as "no such table".
    text.erase(0, text.find_first_not_of(" \t"));
    const size_t end = text.find('\n');
    if (end != std::string::npos) text.erase(end);
    return text;
}

}  // namespace

namespace {

// The session's settings, as PostgreSQL's client programs make them safe: an empty search path
// (pg_catalog is still searched first, and the store's statements name their schema).
constexpr const char* SESSION =
    "SELECT pg_catalog.set_config('search_path', '', false), "
    "pg_catalog.set_config('datestyle', 'ISO, YMD', false), "
    "pg_catalog.set_config('extra_float_digits', '3', false), "
    "pg_catalog.set_config('client_min_messages', 'warning', false)";

}  // namespace

ConnectionParameters::ConnectionParameters(const StoreAddress& address)
    : pqxx::connectionpolicy(std::string()), parameters_(address.parameters) {}

pqxx::connectionpolicy::handle ConnectionParameters::do_startconnect(handle original) {
    // A handle that already exists passes through untouched, so the settings below run once per
    // connection made.
    if (original) return original;
    std::vector<const char*> keywords, values;
    // Bound by reference because the arrays keep bare pointers into parameters_; pointers into
    // copies would dangle after each round.
    for (const auto& [keyword, value] : parameters_) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // libpq stops at the null keyword. The final 0 keeps a dbname value a plain name instead of
    // expanding it as a connection string.
    PGconn* connection = ::PQconnectdbParams(keywords.data(), values.data(), 0);
    // Null means only that libpq had no memory. A failed connection still returns an object, which
    // has to be finished.
    if (!connection) throw std::bad_alloc();
    if (::PQstatus(connection) != CONNECTION_OK) {
        // Copied first, since PQfinish frees the message along with the connection.
        const std::string why = ::PQerrorMessage(connection);
        ::PQfinish(connection);
        throw pqxx::broken_connection(why);
    }
    // Before anything else is said, also on a connection made again after it broke.
    PGresult* settings = ::PQexec(connection, SESSION);
    const bool set = settings && ::PQresultStatus(settings) == PGRES_TUPLES_OK;
    ::PQclear(settings);
    if (!set) {
        const std::string why = ::PQerrorMessage(connection);
        ::PQfinish(connection);
        throw pqxx::broken_connection(why);
    }
    // Set only after the settings took, so CopyIn cannot reach a session without them.
    made_ = connection;
    return connection;
}

pqxx::connectionpolicy::handle ConnectionParameters::do_completeconnect(handle original) {
    return do_startconnect(original);
}

pqxx::connectionpolicy::handle ConnectionParameters::do_dropconnect(handle original) noexcept {
    // Forgotten before the base class closes the handle, so no freed pointer stays behind for
    // CopyIn.
    made_ = nullptr;
    return pqxx::connectionpolicy::do_dropconnect(original);
}

pqxx::connectionpolicy::handle ConnectionParameters::do_disconnect(handle original) noexcept {
    made_ = nullptr;
    return pqxx::connectionpolicy::do_disconnect(original);
}

// The policy is the first base, so it is complete before connection_base takes a reference to it.
// init() waits for the body because it calls the policy's virtual methods.
Connection::Connection(const StoreAddress& address)
    : ConnectionParameters(address),
      pqxx::connection_base(static_cast<ConnectionParameters&>(*this)) {
    init();
}

// Closes while both bases still exist, as closing goes through the policy's do_disconnect.
Connection::~Connection() noexcept {
    close();
}

void Connection::CopyIn(const std::string& copy, const std::string& rows) {
    PGconn* c = made_;
    if (!c || ::PQstatus(c) != CONNECTION_OK)
        throw pqxx::broken_connection("the connection to the store was lost");
    // Never returns. The message is copied before the remaining results are read, which could
    // replace it; the connection's state then picks the exception type that IsAway tells apart.
    auto fail = [&](PGresult* result) {
        const std::string why = ::PQerrorMessage(c);
        ::PQclear(result);
        // Whatever COPY left unread is read, so that the connection is in order again.
        while (PGresult* more = ::PQgetResult(c)) ::PQclear(more);
        if (::PQstatus(c) != CONNECTION_OK) throw pqxx::broken_connection(why);
        throw pqxx::sql_error(why, copy);
    };
    PGresult* started = ::PQexec(c, copy.c_str());
    // A null result also lands here, because libpq reports its status as a fatal error.
    if (::PQresultStatus(started) != PGRES_COPY_IN) fail(started);
    ::PQclear(started);
    if (::PQputCopyData(c, rows.data(), static_cast<int>(rows.size())) != 1 ||
        ::PQputCopyEnd(c, nullptr) != 1)
        fail(nullptr);
    // The server's verdict on the rows comes only after the end of the data, and libpq takes no
    // new command until PQgetResult has returned null.
    while (PGresult* result = ::PQgetResult(c)) {
        if (::PQresultStatus(result) != PGRES_COMMAND_OK) fail(result);
        ::PQclear(result);
    }
}

std::unique_ptr<Connection> Connect(const StoreAddress& address) {
    return std::make_unique<Connection>(address);
}

// An in-doubt error counts too: the connection broke during a commit, so whether the commit
// happened is unknown.
bool IsAway(const std::exception& error) {
    return dynamic_cast<const pqxx::broken_connection*>(&error) != nullptr ||
           dynamic_cast<const pqxx::in_doubt_error*>(&error) != nullptr;
}

std::string Problem(const StoreAddress& address, const std::exception& error) {
    const std::string why = FirstLine(error.what());
    if (IsAway(error)) return address.Hide("cannot reach the store " + address.shown + ": " + why);
    return address.Hide("the store " + address.shown + " refused: " + why);
}

// to_regclass gives null for a missing table, where selecting from it directly would raise an
// error and abort the caller's transaction. A table without rows also yields 0, through coalesce.
int SchemaVersionOf(pqxx::transaction_base& t) {
    const pqxx::row exists = t.exec1("SELECT to_regclass('ktprog.schema_version') IS NOT NULL");
    if (!exists[0].as<bool>()) return 0;
    return t.exec1("SELECT coalesce(max(version), 0) FROM ktprog.schema_version")[0].as<int>();
}

std::string StoreProblem(const StoreAddress& address) {
    try {
        std::unique_ptr<Connection> c = Connect(address);
        pqxx::read_transaction t(*c);
        return SchemaProblem(address, SchemaVersionOf(t));
    } catch (const std::exception& e) {
        return Problem(address, e);
    }
}

std::string SchemaProblem(const StoreAddress& address, int version) {
    if (version == SCHEMA_VERSION) return "";
    // Tested before the older versions, since 0 would otherwise be reported as an old schema. With
    // SCHEMA_VERSION at 3, version 2 is older and 4 is newer.
    if (version == 0)
        return "the store " + address.shown +
               " holds no ktprog tables yet: make them with 'ktprog-cli store init --store URL'";
    if (version < SCHEMA_VERSION)
        return "the store " + address.shown + " has the tables of an older ktprog (version " +
               std::to_string(version) + ", this one writes version " +
               std::to_string(SCHEMA_VERSION) +
               "): upgrade them with 'ktprog-cli store init --store URL'";
    return "the store " + address.shown + " has the tables of a newer ktprog (version " +
           std::to_string(version) + ", this one knows up to version " +
           std::to_string(SCHEMA_VERSION) + "): use that ktprog or a newer one";
}

}  // namespace store
