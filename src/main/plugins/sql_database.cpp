#include "sql_database.h"

#include "sql_compact.h"

#include "host/json_text.h"

#include <QJsonObject>
#include <QVariant>

#include <sqlite3.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace qlmr::sql {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// SQLite's own default: a commit that leaves the write-ahead log this long copies it into the file.
constexpr int kCheckpointPages = 1000;
// Virtual machine steps between two looks at the clock.
constexpr int kStepsPerLook = 1000;
// A brief statement that makes a value or an answer past this many bytes is run on the worker:
// making it would cost the calling thread more than a brief run's time (one step of SQLite, which
// the clock cannot stop, can make a value as large as a value may be).
constexpr std::size_t kBriefBytes = std::size_t{256} << 10;
// Prepared statements a connection keeps.
constexpr std::size_t kPreparedKept = 16;

QString errorOf(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// Settings the host makes for the file's safety: the pages may read them, never change them.
constexpr const char* kGuardedPragmas[] = {"journal_mode", "synchronous", "fullfsync", "checkpoint_fullfsync",
                                           "wal_autocheckpoint", "writable_schema", "schema_version"};

// Settings of the connection the store relies on (foreign keys off) or that reach past the one
// file and its safety (directories, memory mapping, locking, the schema's trust): the pages never
// change them.
constexpr const char* kConnectionPragmas[] = {"foreign_keys", "locking_mode", "temp_store_directory", "data_store_directory",
                                              "mmap_size",    "cell_size_check", "trusted_schema"};

// The pragmas that read the schema or check the file and take a name (a table, an index) or a
// number of errors to list: the pages run these with a value; every other pragma only without one.
constexpr const char* kReadingPragmas[] = {"table_info",       "table_xinfo",       "table_list",      "index_list",
                                           "index_info",       "index_xinfo",       "foreign_key_list", "foreign_key_check",
                                           "integrity_check",  "quick_check"};

// Functions the pages never call that reach files, loadable code or native pointers: extension
// loading, the tokenizer registry (it hands out and takes function addresses), the full-text API
// pointer, the r-tree node decoders, and the file functions some builds of the library carry.
constexpr const char* kRefusedFunctions[] = {"load_extension", "fts3_tokenizer", "fts5",     "rtreenode",
                                             "rtreedepth",     "readfile",       "writefile", "edit"};

template <std::size_t N>
bool named(const char* name, const char* const (&names)[N]) {
    for (const char* n : names) {
        if (name && sqlite3_stricmp(name, n) == 0) return true;
    }
    return false;
}

QString refusedCall(const QString& name) {
    return QStringLiteral("function ") + name.toLower() + QStringLiteral("() cannot be called: it reaches files or native code");
}

// Stands in for a refused function on the connection, so that no route reaches the real one: an
// expression the authorizer never sees (a TEMP table's DEFAULT, say) calls this.
void refuseCall(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = refusedCall(QString::fromUtf8(static_cast<const char*>(sqlite3_user_data(context)))).toUtf8();
    sqlite3_result_error(context, text.constData(), static_cast<int>(text.size()));
}

int valueLimit(std::size_t bytes) { return static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)); }

// "60 s", "250 ms"; "256 MiB", "1000 bytes".
QString duration(std::chrono::milliseconds t) {
    return t.count() % 1000 == 0 ? QString::number(t.count() / 1000) + QStringLiteral(" s") : QString::number(t.count()) + QStringLiteral(" ms");
}
QString bytes(std::size_t n) {
    return n % (1 << 20) == 0 ? QString::number(n >> 20) + QStringLiteral(" MiB") : QString::number(n) + QStringLiteral(" bytes");
}

// "file:" URI of a path, for the open flags a plain path cannot carry.
std::string fileUri(const std::string& path, const char* query) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
#ifdef _WIN32
    if (path.size() > 1 && path[1] == ':') uri += '/';
#endif
    for (const unsigned char c : path) {
#ifdef _WIN32
        if (c == '\\') {
            uri += '/';
            continue;
        }
#endif
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == ':') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + '?' + query;
}

int primaryCode(sqlite3* db) { return sqlite3_errcode(db) & 0xff; }

// The first text column of a statement's first row, or SQLite's error.
std::optional<QString> firstText(sqlite3* db, const char* sql, QString* error) {
    sqlite3_stmt* stmt = nullptr;
    std::optional<QString> text;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        else if (rc != SQLITE_DONE) *error = errorOf(db);
    } else {
        *error = errorOf(db);
    }
    sqlite3_finalize(stmt);
    return text;
}

// Before a file is turned to WAL: nothing when it is in WAL already or its pages check out.
std::optional<QString> checkBeforeWal(sqlite3* db) {
    QString error;
    const auto mode = firstText(db, "PRAGMA journal_mode", &error);
    if (!error.isEmpty()) return error;
    if (mode && mode->compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) return std::nullopt;
    const auto check = firstText(db, "PRAGMA quick_check(1)", &error);
    if (!error.isEmpty()) return error;
    if (check != QLatin1String("ok")) return QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT));
    return std::nullopt;
}

// True when [p, end) holds nothing that SQLite would run: blanks, comments and semicolons.
bool onlyFiller(const char* p, const char* end) {
    while (p < end) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ';') {
            ++p;
        } else if (c == '-' && p + 1 < end && p[1] == '-') {
            while (p < end && *p != '\n') ++p;
        } else if (c == '/' && p + 1 < end && p[1] == '*') {
            p += 2;
            while (p < end && !(*p == '*' && p + 1 < end && p[1] == '/')) ++p;
            p = p < end ? p + 2 : end;
        } else {
            return false;
        }
    }
    return true;
}

// The value index a parameter takes: "$N" names values[N-1]; "?" and "?N" go by their number,
// which is also their index. Any other form is refused rather than bound by position.
std::optional<qsizetype> valueIndexOf(sqlite3_stmt* stmt, int param, QString* error) {
    const char* name = sqlite3_bind_parameter_name(stmt, param);
    if (!name || name[0] == '?') return param - 1;
    if (name[0] == '$' && name[1] != '\0') {
        qint64 n = 0;
        const char* p = name + 1;
        for (; *p >= '0' && *p <= '9' && n <= 1'000'000; ++p) n = n * 10 + (*p - '0');
        if (*p == '\0' && n >= 1) return static_cast<qsizetype>(n - 1);
    }
    *error = QStringLiteral("unsupported parameter ") + QString::fromUtf8(name) +
             QStringLiteral(": use $1, $2, … to name the values");
    return std::nullopt;
}

bool isWholeInt64(double d) {
    return std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

// Text → TEXT, integral number → INTEGER, other number → REAL, null → NULL, boolean → 1/0.
std::optional<QString> bindValue(sqlite3_stmt* stmt, int param, const QJsonValue& v, qsizetype index) {
    int rc = SQLITE_OK;
    switch (v.type()) {
        case QJsonValue::Null: rc = sqlite3_bind_null(stmt, param); break;
        case QJsonValue::Bool: rc = sqlite3_bind_int(stmt, param, v.toBool() ? 1 : 0); break;
        case QJsonValue::String: {
            const QByteArray text = v.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, param, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case QJsonValue::Double: {
            // Integers of the JSON text keep all their digits; whole doubles ("3.0") count as integers too.
            if (v.toVariant().typeId() == QMetaType::LongLong) {
                rc = sqlite3_bind_int64(stmt, param, v.toInteger());
            } else if (const double d = v.toDouble(); isWholeInt64(d)) {
                rc = sqlite3_bind_int64(stmt, param, static_cast<sqlite3_int64>(d));
            } else {
                rc = sqlite3_bind_double(stmt, param, d);
            }
            break;
        }
        default:
            return QStringLiteral("values[") + QString::number(index) +
                   QStringLiteral("] cannot be bound: only text, numbers, booleans and null can");
    }
    if (rc != SQLITE_OK) return errorOf(sqlite3_db_handle(stmt));
    return std::nullopt;
}

std::optional<QString> bindAll(sqlite3_stmt* stmt, const QJsonArray& values) {
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int param = 1; param <= count; ++param) {
        QString error;
        const auto index = valueIndexOf(stmt, param, &error);
        if (!index) return error;
        if (*index >= values.size()) {
            const char* name = sqlite3_bind_parameter_name(stmt, param);
            return QStringLiteral("no value for parameter ") +
                   (name ? QString::fromUtf8(name) : QStringLiteral("?")) + QStringLiteral(": ") +
                   QString::number(values.size()) + QStringLiteral(" values given");
        }
        if (auto err = bindValue(stmt, param, values.at(*index), *index)) return err;
    }
    return std::nullopt;
}

}  // namespace

// A copy of the default file layer under a name of the connection's own, with its own sleep.
// SQLite waits for another process's hold on the log's read locks by sleeping through its file
// layer (up to about ten seconds before "locking protocol"), and neither the busy timeout nor the
// progress handler cuts that short: on the host's main thread, in a brief run, the sleep returns
// at once, the statement fails quickly and starts over on the worker, which waits as usual.
struct Database::Layer {
    sqlite3_vfs vfs;  // first: SQLite hands the layer's methods a pointer to it
    sqlite3_vfs* base;
    Database* owner;
    std::string name;
};

int Database::layerSleep(sqlite3_vfs* vfs, int microseconds) {
    auto* layer = reinterpret_cast<Layer*>(vfs);
    if (layer->owner->deadline_) return 0;
    return layer->base->xSleep(layer->base, microseconds);
}

Database::Database(Limits limits) : limits_(limits) {}

Database::~Database() {
    close();
    if (layer_) sqlite3_vfs_unregister(&layer_->vfs);
}

int Database::authorize(void* self, int action, const char* a, const char* b, const char*, const char*) {
    auto* d = static_cast<Database*>(self);
    switch (action) {
        // The pages reach one file only: attaching (and VACUUM INTO, which attaches) would open others.
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            return SQLITE_DENY;
        // Reading a pragma names no value; setting one does. The pages read, and set nothing.
        case SQLITE_PRAGMA: {
            d->stateDependent_ = true;
            if (!b || named(a, kReadingPragmas)) return SQLITE_OK;
            const QString pragma = QStringLiteral("PRAGMA ") + QString::fromUtf8(a).toLower();
            if (named(a, kGuardedPragmas)) {
                d->refusal_ = pragma + QStringLiteral(" cannot be changed: the host keeps the database's durability settings");
            } else if (named(a, kConnectionPragmas)) {
                d->refusal_ = pragma + QStringLiteral(" cannot be changed: the host keeps the connection's settings");
            } else {
                d->refusal_ = pragma + QStringLiteral(" cannot be changed: pages read pragmas but set none");
            }
            return SQLITE_DENY;
        }
        // A virtual table's module runs native code on arguments the statement gives it.
        case SQLITE_CREATE_VTABLE:
            d->refusal_ = QStringLiteral("virtual tables cannot be created (module ") + QString::fromUtf8(b ? b : "") +
                          QStringLiteral(")");
            return SQLITE_DENY;
        case SQLITE_FUNCTION:
            if (named(b, kRefusedFunctions)) {
                d->refusal_ = refusedCall(QString::fromUtf8(b));
                return SQLITE_DENY;
            }
            return SQLITE_OK;
        // A batch's own transaction must stay whole.
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            d->stateDependent_ = true;
            if (d->inBatch_) {
                d->refusal_ = QStringLiteral("transaction statements cannot run inside an all-or-nothing batch");
                return SQLITE_DENY;
            }
            return SQLITE_OK;
        default:
            return SQLITE_OK;
    }
}

// SQLite's progress handler, for every statement run() steps: stops it when the connection is
// being closed, when a brief run is out of time, or when the statement is past its time limit.
int Database::pastDeadline(void* self) {
    auto* d = static_cast<Database*>(self);
    // SQLite looks once more after the statement has ended, its autocommit already done; stopping
    // it there would report a statement that stayed as one that did not, and it would run twice.
    // Outside run() (a batch's own BEGIN and COMMIT) nothing is stopped.
    if (!d->running_ || !sqlite3_stmt_busy(d->running_)) return 0;
    Stop stop = Stop::None;
    if (d->stopped_.load(std::memory_order_relaxed)) {
        stop = Stop::Closing;
    } else {
        const auto now = std::chrono::steady_clock::now();
        if (d->deadline_ && now >= *d->deadline_) stop = Stop::Brief;
        else if (now >= d->limitAt_) stop = Stop::TimeLimit;
    }
    if (stop == Stop::None) return 0;
    d->stop_ = stop;
    return 1;
}

// What a statement the progress handler stopped answers (a brief run's is never seen: the
// statement starts over on the worker).
Outcome Database::stoppedAnswer() {
    lastCode_ = SQLITE_INTERRUPT;
    switch (stop_) {
        case Stop::TimeLimit:
            return Outcome::failure(QStringLiteral("stopped: the statement ran longer than the limit of ") + duration(limits_.time));
        case Stop::Closing: return Outcome::failure(QStringLiteral("stopped: the database was closed while the statement ran"));
        default: return Outcome::failure(errorOf(db_));
    }
}

// Replaces SQLite's automatic checkpoint with the same rule, except that a brief statement leaves
// it to be done later (a checkpoint writes the file and waits for the disk).
int Database::walCommitted(void* self, sqlite3* db, const char* name, int pages) {
    auto* d = static_cast<Database*>(self);
    d->written_ = true;
    if (pages < kCheckpointPages) return SQLITE_OK;
    if (d->deadline_) d->checkpointDue_ = true;
    else sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

// Runs the opening pragmas and a first read, then keeps the connection; on failure the caller
// closes it. Turning a file to WAL writes its header, so a file not in WAL yet (an earlier
// version's, a copy) is checked first when asked: a damaged one is left exactly as it is.
bool Database::adopt(sqlite3* db, const char* pragmas, bool readOnly, bool checkBeforeWriting, QString* error) {
    // SQLite's own hardening for SQL it does not trust: no loadable code, no tokenizer addresses
    // through fts3_tokenizer(), no writes that corrupt the file on purpose, and no function or
    // virtual table of the schema that is not safe for any SQL. Without it, no page SQL runs.
    sqlite3_enable_load_extension(db, 0);
    for (const auto& [option, value] : {std::pair{SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}, std::pair{SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
                                       std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}, std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}}) {
        int now = -1;
        if (const int rc = sqlite3_db_config(db, option, value, &now); rc != SQLITE_OK || now != value) {
            *error = QStringLiteral("cannot harden the database connection: ") +
                     (rc != SQLITE_OK ? QString::fromUtf8(sqlite3_errstr(rc)) : QStringLiteral("a setting did not take"));
            return false;
        }
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (checkBeforeWriting) {
        if (auto err = checkBeforeWal(db)) {
            *error = *err;
            return false;
        }
    }
    char* message = nullptr;
    // The schema read proves the file is a database that can be read in this mode.
    if (sqlite3_exec(db, pragmas, nullptr, nullptr, &message) != SQLITE_OK ||
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &message) != SQLITE_OK) {
        *error = message ? QString::fromUtf8(message) : errorOf(db);
        sqlite3_free(message);
        return false;
    }
    // The refused functions, replaced by ones that refuse, in every arity the real ones take (up
    // to four) and any other; the library's modules have made theirs by now.
    for (const char* name : kRefusedFunctions) {
        for (int arity = -1; arity <= 4; ++arity) {
            if (const int rc = sqlite3_create_function_v2(db, name, arity, SQLITE_UTF8 | SQLITE_INNOCUOUS, const_cast<char*>(name),
                                                          &refuseCall, nullptr, nullptr, nullptr);
                rc != SQLITE_OK) {
                *error = QStringLiteral("cannot harden the database connection: ") + QString::fromUtf8(sqlite3_errstr(rc));
                return false;
            }
        }
    }
    // No value larger than an answer may be: it could never be answered, and SQLite would make it
    // whole before anything could count its bytes.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, valueLimit(limits_.answerBytes));
    sqlite3_set_authorizer(db, &Database::authorize, this);
    sqlite3_wal_hook(db, &Database::walCommitted, this);
    sqlite3_progress_handler(db, kStepsPerLook, &Database::pastDeadline, this);
    db_ = db;
    readOnly_ = readOnly;
    return true;
}

std::optional<QString> Database::open(const std::string& file) {
    if (db_) return std::nullopt;
    QString error;
    if (!layer_) {
        // Copied from the default layer of the moment: every method but the sleep is the default's,
        // reading the same application data.
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (!base) return QString::fromUtf8(sqlite3_errstr(SQLITE_ERROR));
        auto layer = std::make_unique<Layer>();
        layer->vfs = *base;
        layer->base = base;
        layer->owner = this;
        layer->name = "qlmr-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
        layer->vfs.zName = layer->name.c_str();
        layer->vfs.pNext = nullptr;
        layer->vfs.xSleep = &Database::layerSleep;
        if (const int rc = sqlite3_vfs_register(&layer->vfs, 0); rc != SQLITE_OK) return QString::fromUtf8(sqlite3_errstr(rc));
        layer_ = std::move(layer);
    }
    const char* vfs = layer_->name.c_str();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   vfs);
    if (rc != SQLITE_OK) {
        error = db ? errorOf(db) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        return error;
    }
    // SQLite falls back to reading a file the system will not let it write.
    if (!sqlite3_db_readonly(db, "main")) {
        // Every statement of the pages commits by itself. In WAL mode with NORMAL syncing a commit
        // costs no flush to disk; a power cut may lose the last commits but never corrupts the file.
        if (adopt(db, "PRAGMA foreign_keys=OFF; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", false, true, &error)) {
            return std::nullopt;
        }
        // A file whose folder takes no journal beside it can still be read; anything else (not a
        // database, locked, damaged) is the answer.
        const int code = primaryCode(db);
        sqlite3_close(db);
        if (code != SQLITE_CANTOPEN && code != SQLITE_READONLY) return error;
    } else {
        sqlite3_close(db);
    }
    // Read-only: first as a reader beside the file's writers; where the WAL index cannot be made
    // beside it either, as a file nobody changes while it is open.
    for (const bool immutable : {false, true}) {
        const std::string name = immutable ? fileUri(file, "immutable=1") : file;
        db = nullptr;
        const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (immutable ? SQLITE_OPEN_URI : 0);
        if (const int orc = sqlite3_open_v2(name.c_str(), &db, flags, vfs); orc != SQLITE_OK) {
            error = db ? errorOf(db) : QString::fromUtf8(sqlite3_errstr(orc));
            sqlite3_close(db);
            return error;
        }
        if (adopt(db, "PRAGMA foreign_keys=OFF; PRAGMA query_only=ON;", true, false, &error)) return std::nullopt;
        const int code = primaryCode(db);
        sqlite3_close(db);
        if (code != SQLITE_CANTOPEN && code != SQLITE_READONLY) break;
    }
    return error;
}

void Database::close() {
    dropPrepared();
    // The file alone then holds everything, even while another program keeps it open (SQLite folds
    // the log in on closing only as its last user). Nothing waits here for another connection: what
    // it still reads stays in the log, the rest goes into the file.
    if (db_ && !readOnly_) {
        sqlite3_busy_timeout(db_, 0);
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    readOnly_ = false;
}

std::optional<Outcome> Database::runBriefly(Answer answer, const QString& query, const QJsonArray& values,
                                            std::chrono::microseconds budget) {
    // Stopping a statement inside the pages' own transaction would roll all of it back.
    if (!db_ || !sqlite3_get_autocommit(db_)) return std::nullopt;
    deadline_ = std::chrono::steady_clock::now() + budget;
    sqlite3_busy_timeout(db_, 0);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, valueLimit(std::min(kBriefBytes, limits_.answerBytes)));
    Outcome outcome = run(query, values, answer);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, valueLimit(limits_.answerBytes));
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    deadline_.reset();
    // Out of time, too large to be made at once, or kept from the file by another connection: on
    // its own, outside a transaction, the statement has been rolled back whole (a select, stopped
    // while its answer was made, has changed nothing).
    if (!outcome.ok && ((lastCode_ == SQLITE_INTERRUPT && stop_ == Stop::Brief) || lastCode_ == SQLITE_TOOBIG || lastCode_ == SQLITE_BUSY ||
                        lastCode_ == SQLITE_LOCKED || lastCode_ == SQLITE_PROTOCOL)) {
        return std::nullopt;
    }
    return outcome;
}

bool Database::takeCheckpointDue() { return std::exchange(checkpointDue_, false); }

bool Database::takeWritten() { return std::exchange(written_, false); }

void Database::checkpoint() {
    if (db_) sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

Database::Fold Database::fold() {
    if (!db_ || readOnly_) return {true, true};
    int logFrames = -1;
    int copiedFrames = -1;
    // A reader whose snapshot needs the log keeps part of it from the file, and any reader of the
    // log keeps it from being emptied: busy then, the fold is tried again later.
    sqlite3_busy_timeout(db_, 0);
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (rc == SQLITE_OK) return {true, true};
    return {rc == SQLITE_BUSY && logFrames >= 0 && copiedFrames == logFrames, false};
}

Outcome Database::execute(const QString& query, const QJsonArray& values) { return run(query, values, Answer::Changes); }

Outcome Database::select(const QString& query, const QJsonArray& values) {
    Outcome outcome = run(query, values, Answer::Rows);
    if (!outcome.json.isNull()) outcome.value = fromJsonText(std::exchange(outcome.json, QByteArray()));
    return outcome;
}

Outcome Database::selectJson(const QString& query, const QJsonArray& values) { return run(query, values, Answer::Rows); }

Outcome Database::selectCompact(const QString& query, const QJsonArray& values) { return run(query, values, Answer::Compact); }

BatchOutcome Database::executeAll(const std::vector<Statement>& statements) {
    BatchOutcome out;
    // A transaction the pages opened themselves is theirs to end; the batch does not join it.
    if (!sqlite3_get_autocommit(db_)) {
        out.error = QStringLiteral("a transaction is open on this connection already");
        return out;
    }
    const auto fail = [&](qsizetype at, QString error) {
        // SQLite ends some failed transactions itself (a full disk, an I/O error).
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        out.failedAt = at;
        out.error = std::move(error);
        out.answers.clear();
        return out;
    };
    // The write lock is taken at once, so a busy file fails here and not half-way.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(-1, errorOf(db_));
    inBatch_ = true;
    out.answers.reserve(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& st = statements[i];
        Outcome outcome = run(st.query, st.values, Answer::Changes, st.many ? &st.rows : nullptr);
        if (!outcome.ok) {
            inBatch_ = false;
            return fail(static_cast<qsizetype>(i), std::move(outcome.error));
        }
        out.answers.push_back(std::move(outcome.value));
    }
    inBatch_ = false;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(-1, errorOf(db_));
    out.ok = true;
    return out;
}

Outcome Database::run(const QString& query, const QJsonArray& values, Answer answer, const QJsonArray* valueSets) {
    QByteArray sql = query.toUtf8();
    refusal_.clear();
    lastCode_ = SQLITE_OK;
    stop_ = Stop::None;
    limitAt_ = std::chrono::steady_clock::now() + limits_.time;
    // The authorizer's own reason, where it refused for one (SQLite tells a refused function with
    // a code of its own, not as an authorization failure); the progress handler's, where it stopped
    // the statement.
    const auto failure = [this] {
        if (primaryCode(db_) == SQLITE_INTERRUPT && stop_ != Stop::None) return stoppedAnswer();
        lastCode_ = primaryCode(db_);
        return Outcome::failure(!refusal_.isEmpty() ? refusal_ : errorOf(db_));
    };
    const auto tooLarge = [this] {
        lastCode_ = SQLITE_TOOBIG;
        return Outcome::failure(QStringLiteral("stopped: the answer grew past the limit of ") + bytes(limits_.answerBytes));
    };
    // A brief run hands the statement on when its answer is too large to be made at once.
    const auto handOn = [this] {
        stop_ = Stop::Brief;
        lastCode_ = SQLITE_INTERRUPT;
        return Outcome::failure(QString());
    };
    // A kept statement was a single one when it was prepared.
    sqlite3_stmt* stmt = takePrepared(sql);
    bool keep = stmt != nullptr;
    if (!stmt) {
        const char* end = sql.constData() + sql.size();
        const char* tail = nullptr;
        stateDependent_ = false;
        if (sqlite3_prepare_v3(db_, sql.constData(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               &tail) != SQLITE_OK) {
            return failure();
        }
        // Nothing of a call runs when it holds more than one statement.
        if (!onlyFiller(tail, end)) {
            sqlite3_finalize(stmt);
            return Outcome::failure(QStringLiteral("only one statement can run per call; the query goes on after the first"));
        }
        keep = stmt && !stateDependent_;
    }
    // Whatever the outcome, the statement holds no lock and no value once the call is answered.
    struct Release {
        Database& db;
        sqlite3_stmt* s;
        bool keep;
        QByteArray& sql;
        ~Release() {
            db.running_ = nullptr;
            if (!keep) {
                sqlite3_finalize(s);
                return;
            }
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            db.keepPrepared(std::move(sql), s);
        }
    } release{*this, stmt, keep, sql};
    running_ = stmt;
    if (!stmt) {  // blanks or comments only
        if (answer == Answer::Rows) return Outcome::success(QJsonArray{});
        if (answer == Answer::Compact) return Outcome::success(QStringLiteral("{\"rows\":0,\"columns\":[],\"data\":[]}"));
        return Outcome::success(QJsonArray{0, static_cast<qint64>(sqlite3_last_insert_rowid(db_))});
    }
    const sqlite3_int64 totalBefore = sqlite3_total_changes64(db_);
    // Many value lists: the one statement runs once for each, in order.
    if (valueSets) {
        for (const QJsonValue& set : *valueSets) {
            if (!set.isArray()) return Outcome::failure(QStringLiteral("rows must be lists of values"));
            if (auto err = bindAll(stmt, set.toArray())) return Outcome::failure(*err);
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) return failure();
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
        return Outcome::success(QJsonArray{static_cast<qint64>(sqlite3_total_changes64(db_) - totalBefore),
                                           static_cast<qint64>(sqlite3_last_insert_rowid(db_))});
    }
    if (auto err = bindAll(stmt, values)) {
        lastCode_ = primaryCode(db_);  // too big for a brief run, say
        return Outcome::failure(*err);
    }
    // A brief run may leave an answer half made only when the statement changes nothing.
    const bool brief = deadline_.has_value();
    if (brief && answer != Answer::Changes && !sqlite3_stmt_readonly(stmt)) return handOn();

    // The columns are read after the first step: a kept statement that the schema changed under
    // is prepared again there, and may have other columns since. An answer is bounded as it
    // grows, row by row.
    int rc = sqlite3_step(stmt);
    // Takes every row into the answer; what the statement answers instead, if it must stop.
    const auto addRows = [&](auto& rows) -> std::optional<Outcome> {
        for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
            if (!rows.addRow()) return tooLarge();
            if (brief && rows.held() > kBriefBytes) return handOn();
        }
        if (rc != SQLITE_DONE) return failure();
        return std::nullopt;
    };
    if (answer == Answer::Compact) {
        CompactRows compact(stmt, limits_.answerBytes);
        if (auto stopped = addRows(compact)) return std::move(*stopped);
        auto text = compact.json();
        if (!text) return tooLarge();
        return Outcome::success(QString::fromLatin1(text->data(), static_cast<qsizetype>(text->size())));
    }
    if (answer == Answer::Rows) {
        RowsText rows(stmt, limits_.answerBytes);
        if (auto stopped = addRows(rows)) return std::move(*stopped);
        return Outcome::success(QByteArray::fromStdString(std::move(rows).json()));
    }
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) return failure();
    // sqlite3_changes() keeps the count of the last INSERT, UPDATE or DELETE through other
    // statements (DDL among them); a statement that changed nothing changed no total either.
    const qint64 affected = sqlite3_total_changes64(db_) == totalBefore ? 0 : sqlite3_changes64(db_);
    return Outcome::success(QJsonArray{affected, static_cast<qint64>(sqlite3_last_insert_rowid(db_))});
}

sqlite3_stmt* Database::takePrepared(const QByteArray& sql) {
    for (auto it = prepared_.begin(); it != prepared_.end(); ++it) {
        if (it->sql == sql) {
            sqlite3_stmt* stmt = it->stmt;
            prepared_.erase(it);
            return stmt;
        }
    }
    return nullptr;
}

void Database::keepPrepared(QByteArray sql, sqlite3_stmt* stmt) {
    prepared_.insert(prepared_.begin(), Prepared{std::move(sql), stmt});
    if (prepared_.size() > kPreparedKept) {
        sqlite3_finalize(prepared_.back().stmt);
        prepared_.pop_back();
    }
}

void Database::dropPrepared() {
    for (const Prepared& p : prepared_) sqlite3_finalize(p.stmt);
    prepared_.clear();
}

}  // namespace qlmr::sql
