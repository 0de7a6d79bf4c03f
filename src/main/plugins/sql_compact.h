#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
class CompactRows {
public:
    explicit CompactRows(sqlite3_stmt* stmt);
    ~CompactRows();
    CompactRows(const CompactRows&) = delete;
    CompactRows& operator=(const CompactRows&) = delete;

    // Takes the statement's current row.
    void addRow();
    // The answer, once every row is in.
    std::string json();

private:
    struct Column;
    sqlite3_stmt* stmt_;
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<Column>> columns_;
    std::uint32_t rows_ = 0;
};

}  // namespace qlmr::sql
