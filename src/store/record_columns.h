// The store's side of the records' declaration (line/records.h): each field's columns with their
// types, a record as a line of COPY's text, and a row read back into its record. A kind of field
// is kept in one column, or a few (a chip's step seconds, a run end's tally), of a type that
// holds what the log's reader accepts of it: its words in their own types, a fuse list as an
// array, a run end's ports as the JSON the log writes. A row is trusted no more than a line: it
// is read back through the checks of the log's reader.
#pragma once

#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "line/log_reader.h"
#include "line/records.h"

namespace store {

struct Column {
    std::string name;  // as the table names it
    std::string type;  // as SQL writes it
};

// The columns a record's fields are kept in, in the declared order.
template <typename Record>
std::vector<Column> DeclaredColumns();

// "a, b, c", each with `prefix` before it ("s." for "s.a, s.b, s.c").
template <typename Record>
std::string ColumnList(std::string_view prefix = "");

// Appends the record's declared columns as COPY's text format (without the line's end), after
// the column `line` holds (the log's line a record without a run id is keyed by; null when
// empty). Texts are made what a column can hold: valid UTF-8 (as the log's writer makes them)
// without NUL.
template <typename Record>
void AppendCopyLine(std::string& out, const Record& record, std::string_view line);

// Reads rows back into records.
class RowReader {
  public:
    explicit RowReader(const Catalogue& catalogue = builtInCatalogue);

    // Where the record's declared columns are in `result`, each named with `prefix` before it;
    // throws when one is missing.
    template <typename Record>
    std::vector<pqxx::row::size_type> Places(const pqxx::result& result,
                                             std::string_view prefix = "") const;
    // The record the row holds, checked as the log's reader checks a line; none with `problem`
    // when it would not be taken from a log.
    template <typename Record>
    std::optional<Record> Read(const pqxx::row& row,
                               const std::vector<pqxx::row::size_type>& places,
                               std::string& problem);

  private:
    const Catalogue* catalogue_;
    line::LogReader reader_;
};

// Texts as SQL's array literal takes them ({"a","b"}), each as a column holds it.
std::string ArrayLiteral(const std::vector<std::string>& values);

// A text as a column holds it: valid UTF-8 (what is not, replaced as the log's writer replaces
// it) without NUL (U+FFFD instead).
std::string ValidText(std::string_view text);

}  // namespace store
