// The one way into the store: a connection made from a store's address, the store's schema
// version, and what went wrong said for the user (naming the store, never its password).
#pragma once

#include <exception>
#include <memory>
#include <pqxx/pqxx>
#include <string>

#include "store/store_address.h"

namespace store {

// A connection to the store, made as PostgreSQL's own client programs make theirs: from the
// address's keyword/value parameters (PQconnectdbParams), then a session that finds nothing by
// a search path (every name the store's statements use is qualified with its schema, so that no
// object another role makes can stand in for one of the store's), with ISO dates and every digit
// of a number, and without the server's notices in the program's output.
class ConnectionParameters : public pqxx::connectionpolicy {
  public:
    explicit ConnectionParameters(const StoreAddress& address);
    handle do_startconnect(handle original) override;
    handle do_completeconnect(handle original) override;
    handle do_dropconnect(handle original) noexcept override;
    handle do_disconnect(handle original) noexcept override;

  protected:
    handle made_ = nullptr;  // the connection libpq made, while it is open

  private:
    std::vector<std::pair<std::string, std::string>> parameters_;
};

class Connection : private ConnectionParameters, public pqxx::connection_base {
  public:
    explicit Connection(const StoreAddress& address);
    ~Connection() noexcept;

    // Sends `rows` (lines of COPY's text format) with `copy` ("COPY ... FROM STDIN") in the
    // transaction that is open: libpq's own COPY, the fastest way rows go in.
    void CopyIn(const std::string& copy, const std::string& rows);
};

// Opens a connection; throws pqxx::broken_connection when the store cannot be reached.
std::unique_ptr<Connection> Connect(const StoreAddress& address);

// What went wrong, in a sentence for the user: "cannot reach the store postgresql://...: ..." or
// "the store postgresql://... refused: ...". The password is hidden wherever it occurs.
std::string Problem(const StoreAddress& address, const std::exception& error);

// Whether the error means the store is away (the connection could not be made or broke), as
// opposed to a store that answered and refused.
bool IsAway(const std::exception& error);

// The version of the store's schema: 0 when it has none.
int SchemaVersionOf(pqxx::transaction_base& transaction);

// Empty when the store's schema is the one this program reads and writes; else what is wrong
// and what to do.
std::string SchemaProblem(const StoreAddress& address, int version);

// Asks the store: empty when it answers and has this program's schema; else what is wrong.
std::string StoreProblem(const StoreAddress& address);

}  // namespace store
