// The one way into the store: a connection made from a store's address, the store's schema
// version, and what went wrong said for the user (naming the store, never its password).
#pragma once

#include <exception>
#include <memory>
#include <pqxx/pqxx>
#include <string>

#include "store/store_address.h"

namespace store {

// Opens a connection; throws pqxx::broken_connection when the store cannot be reached.
std::unique_ptr<pqxx::connection> Connect(const StoreAddress& address);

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
