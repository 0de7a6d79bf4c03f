#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace qlmr::sql {

// Builds the compact answer of a select while its rows are stepped: one JSON text, ASCII only
// (other characters as \u escapes), of the form
//
//   {"rows": R, "columns": [names], "data": [one entry per column]}
//
// where each column entry is one of
//   {"same": v}                          every row holds v
//   {"dict": [v...], "index": I}         row r holds dict[I[r]]
//   {"front": K, "len": L, "text": "..."}
//                                        text only: row r is the first K[r] characters of row r-1
//                                        followed by the next L[r] characters of text
//   {"values": [v...]}                   row r holds values[r]
//
// I, K and L are lists of whole numbers packed into one text: its first character the digit
// count w (1–6), then each number in w base-64 digits "A"–"Z", "a"–"z", "0"–"9", "-", "_", most
// significant first. v is what select answers for the value: a number (INTEGER, REAL; null for a REAL that is
// not finite), a string (TEXT), null (NULL) or a list of byte values (BLOB). Lengths count UTF-16
// units, as the page's strings do. Text that is not valid UTF-8 reads as select reads it.
//
// `limit` bounds the answer: the bytes it holds while it is built, and its text.
class CompactRows {
public:
    CompactRows(sqlite3_stmt* stmt, std::size_t limit);
    ~CompactRows();
    CompactRows(const CompactRows&) = delete;
    CompactRows& operator=(const CompactRows&) = delete;

    // Takes the statement's current row; false once the answer holds more than its limit.
    bool addRow();
    // What the answer holds so far, in bytes.
    std::size_t held() const { return held_; }
    // The answer, once every row is in; nothing when its text would pass the limit.
    std::optional<std::string> json();

private:
    struct Column;
    sqlite3_stmt* stmt_;
    std::size_t limit_;
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<Column>> columns_;
    std::uint32_t rows_ = 0;
    std::size_t held_ = 0;
};

// The rows as a list of objects keyed by column name, written as JSON text while they are
// stepped. It reads as the list of QJsonObjects the values would make: each object's keys in the
// order QJsonObject keeps them, a name given twice holding its last column's value, and every
// value as the compact answer writes it. The text never passes `limit` bytes.
class RowsText {
public:
    RowsText(sqlite3_stmt* stmt, std::size_t limit);

    // Takes the statement's current row; false when the text would pass the limit with it.
    bool addRow();
    // The text so far, in bytes.
    std::size_t held() const { return text_.size(); }
    // The answer, once every row is in.
    std::string json() &&;

private:
    sqlite3_stmt* stmt_;
    std::size_t limit_;
    // The key of each object, written out, and the column it takes its value from.
    std::vector<std::pair<std::string, int>> keys_;
    std::string text_ = "[";
};

}  // namespace qlmr::sql
