// The command line's usage errors and help in our own words, through the parser's own hooks: the
// checks of option values say what an option wants and what it got, a refused command line is
// told with an example of the right one, a word that is almost a command or an option gets a
// "did you mean", and every command's help lists the global options it takes.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace usage {

// "--count wants a whole number of chips, 1 or more, not 'abc'".
CLI::Validator WholeNumber(long least, const std::string& of);
// "--reconnect-wait wants a number of seconds from 0 to 86400, not 'x'".
CLI::Validator Seconds(double most);
// "-b wants a rate of 57600, 28800, 19200 or 9600 baud, not '12'".
CLI::Validator Rate();
// "--by wants one of type, file, job, ..., not 'typ'; did you mean type?".
CLI::Validator OneOf(const std::vector<std::string>& words);
// "--log wants a file name, not an empty one".
CLI::Validator NotEmpty(const std::string& what);

// What a command line the parser refused comes to, in our words. `command` is the command the
// user meant (empty when none); `commands` every command's name.
std::string ErrorText(const CLI::ParseError& error, const CLI::App& app, const std::string& command,
                      const std::vector<std::string>& commands);
// The closest of `candidates` to `word` when it is within a small edit distance, else empty.
std::string Closest(const std::string& word, const std::vector<std::string>& candidates);
// The global options as a command's help lists them after its own.
std::string GlobalOptionsFooter(const CLI::App& app);

// Help without the parser's notes beside an option ("Excludes: --verbose", "(Env:KTPROG_LOT)"):
// the description says those in words, and a refused command line says it again.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_option_opts(const CLI::Option* option) const override;
};

}  // namespace usage
