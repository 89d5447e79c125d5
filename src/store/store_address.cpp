/*
 * Reads a connection string with libpq's own parser and turns it into a parameter list, a display
 * name and a copy of the password for masking. The settings given go into the list first, then the
 * time limits they leave open. Hide uses the two helpers to mask the password in a message's text.
 */
#include "store/store_address.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>

namespace store {

namespace {

// The password as it may also stand in a URL: percent-encoded.
std::string PercentEncoded(const std::string& text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned, so one above 127 still gives digit indexes from 0 to 15: é in
    // UTF-8 becomes %C3%A9.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

void Replace(std::string& text, const std::string& what, const std::string& with) {
    // An empty text is found at every position, so without this return the loop would not end.
    if (what.empty()) return;
    // The search resumes behind the inserted text: a password of * becomes ***, which holds *
    // itself and would otherwise be matched again without end.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::string StoreAddress::Parameter(const std::string& keyword) const {
    for (const auto& [key, value] : parameters)
        if (key == keyword) return value;
    return "";
}

std::string StoreAddress::Hide(std::string text) const {
    Replace(text, password, "***");
    // A password a/b may also appear as a%2Fb, which the first pass does not find.
    Replace(text, PercentEncoded(password), "***");
    return text;
}

std::optional<StoreAddress> ReadStoreAddress(const std::string& url, std::string& problem) {
    if (url.empty()) {
        problem = "the store's URL is empty";
        return std::nullopt;
    }
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(
        ::PQconninfoParse(url.c_str(), &error), ::PQconninfoFree);
    if (!options) {
        // libpq's reason may quote a piece of the URL, the password among them.
        ::PQfreemem(error);
        problem =
            "the store's URL cannot be read: give postgresql://USER@HOST[:PORT]/DATABASE or "
            "key=value settings as PostgreSQL's clients take them";
        return std::nullopt;
    }
    StoreAddress address;
    std::string user, host, port, database;
    // The parser reports only what the string itself sets, so the environment is asked here; a
    // connect_timeout added below would override it.
    bool timeout = std::getenv("PGCONNECT_TIMEOUT") != nullptr;
    bool applicationName = false, unacknowledged = false, keepalives = false;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (!o->val) continue;
        const std::string key = o->keyword, value = o->val;
        if (key == "password") address.password = value;
        if (key == "user") user = value;
        // host wins over hostaddr in whichever order the two come.
        if (key == "host" || (key == "hostaddr" && host.empty())) host = value;
        if (key == "port") port = value;
        if (key == "dbname") database = value;
        if (key == "connect_timeout") timeout = true;
        if (key == "fallback_application_name") applicationName = true;
        if (key == "tcp_user_timeout") unacknowledged = true;
        // One keepalive setting in the string, even keepalives=0, holds back all three defaults.
        if (key.rfind("keepalives", 0) == 0) keepalives = true;
        address.parameters.emplace_back(key, value);
    }
    auto add = [&](const char* key, const std::string& value) {
        address.parameters.emplace_back(key, value);
    };
    if (!timeout) add("connect_timeout", std::to_string(CONNECT_SECONDS));
    if (!unacknowledged) add("tcp_user_timeout", std::to_string(UNACKNOWLEDGED_MS));
    if (!keepalives) {
        add("keepalives_idle", std::to_string(KEEPALIVE_SECONDS));
        add("keepalives_interval", std::to_string(KEEPALIVE_SECONDS));
        add("keepalives_count", "3");
    }
    // How the line's database sees a station's connection among its sessions.
    if (!applicationName) add("fallback_application_name", "ktprog");
    address.shown = "postgresql://" + (user.empty() ? "" : user + "@") + host +
                    (port.empty() ? "" : ":" + port) + "/" + database;
    return address;
}

}  // namespace store
