// The native half of the file-import benchmark: the same rows inserted by the SQLite library
// itself, in one transaction, with one prepared statement, into a fresh file with the store's
// schema and the program's journal settings — the floor for storing them.
// Usage: bench_file_import DB_FILE WORKLOAD. The workload is text: the number of schema
// statements and the statements one a line, the number of insert statements and those one a
// line, then one row a line: the index of its insert statement, then its values, all separated
// by tabs, each value "i" + an integer or "t" + a text.
// Prints {"ms": …, "inserted": …}, timing the transaction only.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : "?");
    sqlite3_free(message);
    return false;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start));
    return cells;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DB_FILE WORKLOAD\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[2]);
    std::string line;
    std::getline(in, line);
    const int statements = std::stoi(line);
    std::vector<std::string> schema(statements);
    for (auto& s : schema) std::getline(in, s);
    std::getline(in, line);
    std::vector<std::string> inserts(std::stoi(line));
    for (auto& s : inserts) std::getline(in, s);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        if (!line.empty()) rows.push_back(split(line));
    }

    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        std::fprintf(stderr, "open: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    if (!exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL")) return 1;
    for (const auto& s : schema) {
        if (!exec(db, s)) return 1;
    }
    std::vector<sqlite3_stmt*> prepared;
    for (const auto& insert : inserts) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
            return 1;
        }
        prepared.push_back(stmt);
    }
    long long inserted = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!exec(db, "BEGIN")) return 1;
    for (const auto& row : rows) {
        sqlite3_stmt* stmt = prepared.at(std::stoul(row[0]));
        for (std::size_t i = 1; i < row.size(); ++i) {
            const std::string& v = row[i];
            const int param = static_cast<int>(i);
            if (!v.empty() && v[0] == 'i') sqlite3_bind_int64(stmt, param, std::stoll(v.substr(1)));
            else sqlite3_bind_text(stmt, param, v.c_str() + 1, static_cast<int>(v.size()) - 1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
            return 1;
        }
        inserted += sqlite3_changes(db);
        sqlite3_reset(stmt);
    }
    if (!exec(db, "COMMIT")) return 1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (sqlite3_stmt* stmt : prepared) sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::printf("{\"ms\": %.3f, \"inserted\": %lld}\n", ms, inserted);
    return 0;
}
