#include "store/connection.h"

#include "store/schema.h"

namespace store {

namespace {

// libpq's and the server's messages: their first line, without "ERROR:" and the line end.
std::string FirstLine(std::string text) {
    for (const char* prefix : {"ERROR:", "FATAL:"})
        if (text.rfind(prefix, 0) == 0) text.erase(0, std::string(prefix).size());
    text.erase(0, text.find_first_not_of(" \t"));
    const size_t end = text.find('\n');
    if (end != std::string::npos) text.erase(end);
    return text;
}

}  // namespace

std::unique_ptr<pqxx::connection> Connect(const StoreAddress& address) {
    return std::make_unique<pqxx::connection>(address.connection);
}

bool IsAway(const std::exception& error) {
    return dynamic_cast<const pqxx::broken_connection*>(&error) != nullptr ||
           dynamic_cast<const pqxx::in_doubt_error*>(&error) != nullptr;
}

std::string Problem(const StoreAddress& address, const std::exception& error) {
    const std::string why = FirstLine(error.what());
    if (IsAway(error)) return address.Hide("cannot reach the store " + address.shown + ": " + why);
    return address.Hide("the store " + address.shown + " refused: " + why);
}

int SchemaVersionOf(pqxx::transaction_base& t) {
    const pqxx::row exists = t.exec1("SELECT to_regclass('ktprog.schema_version') IS NOT NULL");
    if (!exists[0].as<bool>()) return 0;
    return t.exec1("SELECT coalesce(max(version), 0) FROM ktprog.schema_version")[0].as<int>();
}

std::string StoreProblem(const StoreAddress& address) {
    try {
        std::unique_ptr<pqxx::connection> c = Connect(address);
        pqxx::read_transaction t(*c);
        return SchemaProblem(address, SchemaVersionOf(t));
    } catch (const std::exception& e) {
        return Problem(address, e);
    }
}

std::string SchemaProblem(const StoreAddress& address, int version) {
    if (version == SCHEMA_VERSION) return "";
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
