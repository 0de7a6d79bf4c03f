#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <string>

struct sqlite3;

namespace qlmr::sql {

// A statement's answer, or the error text the call rejects with.
struct Outcome {
    bool ok = false;
    QJsonValue value;
    QString error;
    static Outcome success(QJsonValue v) { return {true, std::move(v), {}}; }
    static Outcome failure(QString e) { return {false, {}, std::move(e)}; }
};

// One SQLite connection as the pages use it. Not thread-safe: the plugin runs every call of a
// connection on that connection's own worker thread, one after the other.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) the file at this UTF-8 path; nothing when already open.
    // Returns SQLite's error text on failure.
    std::optional<QString> open(const std::string& file);
    bool isOpen() const { return db_ != nullptr; }
    void close();

    // One statement; "$N" binds values[N-1]. Answers [rowsAffected, lastInsertId].
    Outcome execute(const QString& query, const QJsonArray& values);
    // One statement; answers its rows as objects keyed by column name.
    Outcome select(const QString& query, const QJsonArray& values);

private:
    Outcome run(const QString& query, const QJsonArray& values, bool collectRows);
    sqlite3* db_ = nullptr;
};

}  // namespace qlmr::sql
