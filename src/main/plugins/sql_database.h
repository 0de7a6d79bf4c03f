#pragma once

#include "plugins.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_vfs;

namespace qlmr::sql {

// A statement's answer, or the error text the call rejects with. A large answer comes as its JSON
// text, written where the statement ran, so that whoever passes it on need not write it.
struct Outcome {
    bool ok = false;
    QJsonValue value;
    QString error;
    QByteArray json;  // when not null, the answer as JSON text in place of `value`
    static Outcome success(QJsonValue v) { return {true, std::move(v), {}, {}}; }
    static Outcome success(QByteArray text) { return {true, {}, {}, std::move(text)}; }
    static Outcome failure(QString e) { return {false, {}, std::move(e), {}}; }
};

// One statement with its values, as an all-or-nothing batch holds it; with `many`, run once for
// each list of values in `rows` instead.
struct Statement {
    QString query;
    QJsonArray values;
    QJsonArray rows;
    bool many = false;
};

// What became of an all-or-nothing batch: every statement's answer, or why nothing of it stayed.
struct BatchOutcome {
    bool ok = false;
    std::vector<QJsonValue> answers;  // in statement order, when ok
    qsizetype failedAt = -1;          // the statement that failed; -1 when the transaction itself did
    QString error;
};

// How long one statement may run, and how many bytes one answer may take.
struct Limits {
    std::chrono::milliseconds time = kSqlStatementLimit;
    std::size_t answerBytes = kSqlAnswerLimit;
};

// One SQLite connection as the pages use it. Not thread-safe: the plugin runs a connection's calls
// one after the other, on that connection's own worker thread, except a brief statement that
// finds the worker with nothing to do: runBriefly() runs it on the calling thread (the host's main
// thread), and one that cannot end there starts over on the worker.
class Database {
public:
    // What a statement answers: its changes, its rows as objects, or its rows in the compact form.
    enum class Answer { Changes, Rows, Compact };
    explicit Database(Limits limits = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) the file at this UTF-8 path; nothing when already open. A file
    // that can be read but not written is opened read-only: `PRAGMA query_only` then reads 1 and
    // every write fails with SQLite's read-only error. Returns SQLite's error text on failure.
    // The connection is hardened for SQL it does not trust (see authorize()).
    std::optional<QString> open(const std::string& file);
    bool isOpen() const { return db_ != nullptr; }
    bool isReadOnly() const { return readOnly_; }
    // Folds the write-ahead log into the file and empties it, then closes the connection.
    void close();
    // Any thread: the statement running now, and every one after it, stops at its next look at
    // the clock (a few thousand steps at most) and fails. For a connection that is being closed.
    void stop() { stopped_.store(true, std::memory_order_relaxed); }

    // One statement; "$N" binds values[N-1]. Answers [rowsAffected, lastInsertId].
    Outcome execute(const QString& query, const QJsonArray& values);
    // One statement; answers its rows as objects keyed by column name.
    Outcome select(const QString& query, const QJsonArray& values);
    // The same, as their JSON text (in `json`), for an answer passed on without being written again.
    Outcome selectJson(const QString& query, const QJsonArray& values);
    // The same rows in the compact form, as one JSON text (a string value): column by column, each
    // column a constant, a dictionary with an index per row, front-coded text or plain values. The
    // values keep their storage classes as select types them. See CompactRows (sql_compact.h) for
    // the layout.
    Outcome selectCompact(const QString& query, const QJsonArray& values);
    // The statements in one transaction: all of them stay, or none (each still one statement).
    BatchOutcome executeAll(const std::vector<Statement>& statements);

    // One statement, only if it can be done at once: no transaction of the pages is open, no other
    // connection holds the file, and it ends within `budget` (its commit never runs a checkpoint).
    // Otherwise nothing of it stays and the answer is nullopt, so that it can run in full elsewhere.
    // Rows come as selectJson() answers them.
    std::optional<Outcome> runBriefly(Answer answer, const QString& query, const QJsonArray& values,
                                      std::chrono::microseconds budget);
    // True once after a brief statement grew the write-ahead log to the size a checkpoint is due at.
    bool takeCheckpointDue();
    // True once after any statement committed a write.
    bool takeWritten();
    // Copies the write-ahead log into the file as far as no reader needs it (SQLite's passive checkpoint).
    void checkpoint();
    // Copies the write-ahead log into the file as far as no reader needs it, then empties the log
    // if no reader uses it any more. Waits for nobody.
    struct Fold {
        bool whole = false;  // the file alone holds every committed write
        bool emptied = false;  // and the log is empty
    };
    Fold fold();

private:
    static int authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);
    static int pastDeadline(void* self);
    // Why the progress handler stopped the running statement.
    enum class Stop { None, Brief, TimeLimit, Closing };
    Outcome stoppedAnswer();
    static int walCommitted(void* self, sqlite3* db, const char* name, int pages);
    bool adopt(sqlite3* db, const char* pragmas, bool readOnly, bool checkBeforeWriting, QString* error);
    Outcome run(const QString& query, const QJsonArray& values, Answer answer, const QJsonArray* valueSets = nullptr);
    // The connection's prepared statements, most recently used first, so that a statement the
    // pages send again and again is parsed once. Only single statements whose authorization does
    // not depend on the connection's state are kept; each is reset before run() returns.
    struct Prepared {
        QByteArray sql;
        sqlite3_stmt* stmt;
    };
    sqlite3_stmt* takePrepared(const QByteArray& sql);
    void keepPrepared(QByteArray sql, sqlite3_stmt* stmt);
    void dropPrepared();
    std::vector<Prepared> prepared_;
    // The file layer the connection opens through: the system's default one, except that it does
    // not sleep while a statement runs briefly (see open()).
    struct Layer;
    static int layerSleep(sqlite3_vfs* vfs, int microseconds);
    std::unique_ptr<Layer> layer_;
    const Limits limits_;
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    bool inBatch_ = false;
    // While a statement runs briefly: when it must stop, and whether its commit wants a checkpoint.
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    // When the running statement passes its time limit.
    std::chrono::steady_clock::time_point limitAt_;
    Stop stop_ = Stop::None;
    std::atomic<bool> stopped_{false};
    bool checkpointDue_ = false;
    bool written_ = false;
    sqlite3_stmt* running_ = nullptr;  // the statement run() steps, while it does
    int lastCode_ = 0;  // SQLite's primary code of the last failed statement
    // Why the authorizer refused the statement being prepared, when it says more than "not authorized".
    QString refusal_;
    // Set by the authorizer while a statement is prepared when its answer for it depends on more
    // than the statement's text.
    bool stateDependent_ = false;
};

}  // namespace qlmr::sql
