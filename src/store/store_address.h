// Where a store is: the PostgreSQL connection URL (postgresql://USER@HOST:PORT/DATABASE) or
// key=value string a station or the office is given, read as libpq reads it. A password may
// come with it, but never goes out again: every message names the store by a form without it
// and hides the password wherever a library's text might hold it. Passwords are better kept where
// every PostgreSQL client looks for them (~/.pgpass, the file PGPASSFILE names, PGPASSWORD),
// which libpq reads when the URL holds none.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace store {

struct StoreAddress {
    // What the connection is opened with, as libpq's keyword/value arrays take them (never made
    // into one string again): the URL's settings, with time limits unless the URL sets them (or
    // PGCONNECT_TIMEOUT the first): for making the connection, for data the server does not
    // acknowledge, and keepalives that find a server gone without a word; a host that vanished
    // would otherwise hold a run's end, or leave the page waiting for word from it, for many
    // minutes.
    std::vector<std::pair<std::string, std::string>> parameters;
    // How messages name the store: "postgresql://station@db.line:5432/ktprog_line", never with
    // a password.
    std::string shown;
    // The password the URL holds, only to hide it; empty when it holds none.
    std::string password;

    bool HoldsPassword() const { return !password.empty(); }
    // The value of a parameter; empty when it is not set.
    std::string Parameter(const std::string& keyword) const;
    // `text` with the password hidden wherever it occurs.
    std::string Hide(std::string text) const;
};

// Reads `url`. Empty with `problem` (which never repeats the URL) when libpq cannot read it.
std::optional<StoreAddress> ReadStoreAddress(const std::string& url, std::string& problem);

// Seconds a connection may take to be made, unless the URL or PGCONNECT_TIMEOUT says otherwise.
constexpr int CONNECT_SECONDS = 10;
// How long sent data may go unacknowledged, and how soon an idle connection is probed (then
// every KEEPALIVE_SECONDS, given up after three probes without answer).
constexpr int UNACKNOWLEDGED_MS = 30000;
constexpr int KEEPALIVE_SECONDS = 15;

}  // namespace store
