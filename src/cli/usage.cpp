/*
 * Words the command line's errors and help. The validators return an empty text for a good value
 * and otherwise a message starting with "wants", which the parser throws with the option's name in
 * front. ErrorText takes the parser's exception, finds its kind and rewords its message, adding an
 * example of the command or a near word from Closest, which OneOf uses as well. HelpFormatter sets
 * the placeholder after an option's name, and GlobalOptionsFooter uses it to list the global
 * options.
 */
#include "cli/usage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <sstream>

namespace usage {

namespace {

// A value as a message quotes it: control characters shown, never obeyed.
std::string Quoted(const std::string& value) {
    std::string text = "'";
    // Read as unsigned, so the bytes of UTF-8 characters, 0x80 and up, do not count as below 0x20
    // and pass unchanged. An escape byte, 0x1B, comes out as the four characters \x1b.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "'";
}

// The edit distance of two words (insertions, deletions, substitutions and swaps of neighbours).
size_t Distance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i letters of `a` and the first j of `b`. Row and
    // column 0 stand for an empty word: reaching it takes one step for each letter.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours the wrong way round cost one step instead of two substitutions:
            // "cuont" is 1 away from "count", not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// How each command is given, for a message that says what is missing.
constexpr std::pair<std::string_view, std::string_view> EXAMPLES[] = {
    {"checksum", "ktprog-cli -t KT5530A checksum clock.jed"},
    {"convert", "ktprog-cli -t KT5530A convert in.jed out.jed"},
    {"info", "ktprog-cli -t KT5530A info clock.jed"},
    {"read", "ktprog-cli -p COM2 -t KT5530A read -o chip.jed"},
    {"blank", "ktprog-cli -p COM2 -t KT5530A blank"},
    {"ident", "ktprog-cli -p COM2 ident"},
    {"devices", "ktprog-cli devices"},
    {"program", "ktprog-cli -p COM2 -t KT5530A program clock.jed"},
    {"verify", "ktprog-cli -p COM2 -t KT5530A verify clock.jed"},
    {"auto", "ktprog-cli -p COM2 -t KT5530A auto clock.jed"},
    {"run", "ktprog-cli -p COM2 -t KT5530A run clock.jed --log chips.jsonl"},
    {"report", "ktprog-cli report chips.jsonl"},
    {"job", "ktprog-cli -t KT5530A job create clock.jed -o clock.ktjob"},
    {"ports", "ktprog-cli ports --bind COM2 /dev/ttyUSB0"},
    {"store", "ktprog-cli store init --store postgresql://ktprog@db/ktprog_line"},
    {"serve", "ktprog-cli serve --store postgresql://office@db/ktprog_line"},
};

// An empty result, for a command without an entry or for no command, makes ErrorText leave the
// example out.
std::string Example(const std::string& command) {
    for (const auto& [name, example] : EXAMPLES)
        if (name == command) return std::string(example);
    return "";
}

// What an option that takes several values wants, by name.
constexpr std::pair<std::string_view, std::string_view> SEVERAL_VALUES[] = {
    {"--bind", "--bind wants a port and a device: ktprog-cli ports --bind COM2 /dev/ttyUSB0"},
};

// The option names ("--count", "-p") `app` takes, and with `nested` those of its commands.
void OptionNames(const CLI::App& app, std::vector<std::string>& names, bool nested = true) {
    // Names are added to what `names` already holds, so ErrorText can gather the global options
    // and a command's own in one list.
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& s : option->get_snames()) names.push_back("-" + s);
        for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
    }
    // The empty filter asks the parser for every subcommand; without an argument it would give
    // only those found on the command line. The inner call leaves `nested` at true, so deeper
    // levels are included.
    if (nested)
        for (const CLI::App* sub : app.get_subcommands({})) OptionNames(*sub, names);
}

// "The following argument was not expected: --cuont x" -> {"--cuont", "x"}.
std::vector<std::string> Unexpected(const std::string& message) {
    std::vector<std::string> words;
    // Words are split at white space, so an argument that held a space comes back as several
    // words. A message without ": " gives none.
    const size_t colon = message.find(": ");
    if (colon == std::string::npos) return words;
    std::istringstream in(message.substr(colon + 2));
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

CLI::Validator WholeNumber(long least, const std::string& of) {
    // The lambda keeps copies of its arguments, since the parser calls it long after this function
    // has returned.
    return CLI::Validator(
        [least, of](std::string& value) -> std::string {
            long n = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The number must reach the end of the text, so "12x" is refused; so are an empty
            // text, a leading space or plus sign, and a number too large for a long, for which
            // from_chars reports an error.
            if (error == std::errc() && end == value.data() + value.size() && n >= least) return "";
            return "wants a whole number of " + of + ", " + std::to_string(least) +
                   " or more, not " + Quoted(value);
        },
        "", "whole number");
}

CLI::Validator Seconds(double most) {
    return CLI::Validator(
        [most](std::string& value) -> std::string {
            try {
                size_t used = 0;
                const double s = std::stod(value, &used);
                // stod stops at the first character it cannot use: for "5s" it uses 1 of 2, so the
                // value is refused. It also reads "inf" and "nan", which isfinite turns away.
                if (used == value.size() && std::isfinite(s) && s >= 0 && s <= most) return "";
            } catch (const std::exception&) {
            }
            // Reached also when stod throws, for a text that is no number or one out of range, so
            // each refusal gets the same message.
            char limit[32];
            std::snprintf(limit, sizeof limit, "%.0f", most);
            return std::string("wants a number of seconds from 0 to ") + limit + ", not " +
                   Quoted(value);
        },
        "", "seconds");
}

CLI::Validator Rate() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            // The texts are compared, not the numbers, so "09600" is refused.
            for (const char* rate : {"57600", "28800", "19200", "9600"})
                if (value == rate) return "";
            return "wants a rate of 57600, 28800, 19200 or 9600 baud, not " + Quoted(value);
        },
        "", "rate");
}

CLI::Validator OneOf(const std::vector<std::string>& words) {
    return CLI::Validator(
        [words](std::string& value) -> std::string {
            if (std::find(words.begin(), words.end(), value) != words.end()) return "";
            std::string list;
            for (const std::string& w : words) list += (list.empty() ? "" : ", ") + w;
            // Closest leaves this empty when no word is near enough, and the message then ends
            // without a suggestion.
            const std::string near = Closest(value, words);
            return "wants one of " + list + ", not " + Quoted(value) +
                   (near.empty() ? "" : "; did you mean " + near + "?");
        },
        "", "one of");
}

CLI::Validator NotEmpty(const std::string& what) {
    return CLI::Validator(
        [what](std::string& value) -> std::string {
            return value.empty() ? "wants " + what + ", not an empty one" : "";
        },
        "", "not empty");
}

std::string Closest(const std::string& word, const std::vector<std::string>& candidates) {
    // A short word is easily near anything: only one slip is forgiven there.
    const size_t allowed = word.size() <= 4 ? 1 : 2;
    std::string best;
    // Starting one above what is allowed makes the comparison below refuse farther words, and of
    // equally near ones the first is kept. "raed", four letters, finds "read" by one swap; "rd" is
    // two letters short of it and finds nothing.
    size_t bestDistance = allowed + 1;
    for (const std::string& c : candidates) {
        const size_t d = Distance(word, c);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

std::string ErrorText(const CLI::ParseError& error, const CLI::App& app, const std::string& command,
                      const std::vector<std::string>& commands) {
    const std::string message = error.what();
    const std::string example = Example(command);
    const std::string seeExample = example.empty() ? "" : ": " + example;
    if (dynamic_cast<const CLI::ValidationError*>(&error)) {
        // "--count: wants a whole number..." reads as "--count wants a whole number...".
        const size_t colon = message.find(": wants ");
        // Only the colon is cut; the space after it stays and parts the option's name from
        // "wants".
        if (colon != std::string::npos) return message.substr(0, colon) + message.substr(colon + 1);
        return message;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // rfind from position 0 tests whether the message begins with the option's name.
        for (const auto& [name, text] : SEVERAL_VALUES)
            if (message.rfind(name, 0) == 0) return std::string(text);
        return message;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        // Without a command the whole list is offered. With one, such as `store`, it is that
        // command's own subcommand that is missing.
        if (message.find("subcommand") != std::string::npos) {
            if (command.empty())
                return "give a command: " + [&] {
                    std::string list;
                    for (const std::string& c : commands) list += (list.empty() ? "" : ", ") + c;
                    return list;
                }();
            return command + " wants what to do" + seeExample;
        }
        // "FILE is required", "--output is required".
        const std::string what = message.substr(0, message.find(' '));
        // The first word of the message names what is missing. For `program` without its operand,
        // "FILE is required" becomes "program wants a JEDEC file: " and the example; a name not
        // listed here, such as --output, stays as it is.
        const std::string wanted = what == "FILE"  ? "a JEDEC file"
                                   : what == "LOG" ? "a log of a production run"
                                   : what == "IN"  ? "the JEDEC file to load"
                                   : what == "OUT" ? "the JEDEC file to write"
                                                   : what;
        return (command.empty() ? std::string("the command") : command) + " wants " + wanted +
               seeExample;
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        // What this command takes (its own options and the global ones) is what a near word may
        // have meant; an option of another command is said to be one.
        std::vector<std::string> options, everyOption;
        OptionNames(app, options, false);
        const CLI::App* sub = nullptr;
        if (!command.empty()) {
            try {
                // The parser throws for a name it does not know. `sub` then stays null, and near
                // words are sought among the global options alone.
                sub = app.get_subcommand(command);
            } catch (const CLI::OptionNotFound&) {
            }
        }
        if (sub) OptionNames(*sub, options);
        OptionNames(app, everyOption);
        // The parser lists the words last first: an option among them is what went wrong.
        std::vector<std::string> words = Unexpected(message);
        std::reverse(words.begin(), words.end());
        for (const std::string& word : words) {
            // Operands and a lone "-" are passed over; the first word that looks like an option
            // decides the message.
            if (word.size() < 2 || word[0] != '-') continue;
            // A value joined to the name is cut off before the search: "--cuont=5" is looked up as
            // "--cuont", one swap from "--count".
            const std::string name = word.substr(0, word.find('='));
            if (sub && std::find(everyOption.begin(), everyOption.end(), name) != everyOption.end())
                return command + " takes no option " + Quoted(name) + seeExample;
            const std::string near = Closest(name, options);
            return "unknown option " + Quoted(name) +
                   (near.empty() ? "" : "; did you mean " + near + "?");
        }
        // No option was among the words, so the first one typed is named.
        if (!words.empty())
            return "unexpected " + Quoted(words.front()) +
                   (command.empty() ? "" : " after " + command + seeExample);
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
        // "--quiet excludes --verbose": the two cannot be had together.
        const size_t at = message.find(" excludes ");
        // The 10 is the length of " excludes " with both its spaces: "--quiet excludes --verbose"
        // becomes "give --quiet or --verbose, not both".
        if (at != std::string::npos)
            return "give " + message.substr(0, at) + " or " + message.substr(at + 10) +
                   ", not both";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error))
        return message + (example.empty() ? "" : "; for example: " + example);
    return message;
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    // A text set on the option itself takes the place of the one built below.
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    if (option->get_type_size() == 0) return "";  // a flag
    std::string text;
    // An operand's name says what it wants ("FILE", "LOG"); an option's placeholder does.
    const bool operand = option->get_lnames().empty() && option->get_snames().empty();
    if (!operand && !option->get_type_name().empty())
        text += " " + get_label(option->get_type_name());
    // The parser marks an option without an upper limit on its values by this number; the dots
    // tell the reader that more may follow.
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
    return text;
}

std::string GlobalOptionsFooter(const CLI::App& app) {
    std::string text = "Global options (before or after the command):\n";
    const HelpFormatter formatter;
    for (const CLI::Option* option : app.get_options()) {
        // An option with neither a long nor a short name is an operand, which has no place among
        // the options.
        if (option->get_lnames().empty() && option->get_snames().empty()) continue;
        text += formatter.make_option(option, false);
    }
    return text;
}

}  // namespace usage
