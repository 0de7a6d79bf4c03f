/*
 * Runs the SQL plugin end to end against a real SQLite file in a fresh temporary folder. Each case
 * gets the only openable address from prepare_db_path, then sends load, execute, select and close
 * invocations through plugin->handle, much as a page would. WaitingResponder records each answer
 * and the thread it arrived on, so a case can tell a brief run on the calling thread from one
 * handed to a worker. remake() rebuilds the plugin with timings of the case's own. BusySleeps and
 * FullDisk install a SQLite file-system layer as the default while a connection opens, and
 * copyAloneHolds, Settled and asUnprivilegedUser watch files, checkpoints and permissions from
 * outside the plugin.
 */
#include "commands/commands.h"
#include "commands/db_path.h"
#include "fakes.h"
#include "plugins/plugins.h"
#include "plugins/sql_database.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qlmr {
namespace {

namespace fs = std::filesystem;

// Answers arrive on the plugin's worker threads; this one waits for them.
class WaitingResponder final : public Responder {
public:
    // Whether the plugin answered success. Like the fields below, it is written only in deliver()
    // under the mutex, and is meant to be read once wait() has returned.
    bool ok = false;
    QJsonValue value;
    QByteArray json;  // the answer's text, when it came as text
    // The thread deliver() ran on. Cases compare it with the test thread's id to prove whether a
    // statement was answered at once by the caller or later by a worker.
    std::thread::id thread;

    // Blocks until deliver() has set done_, for at most 20 seconds. On a timeout it records a test
    // failure but still returns, so the caller then reads the defaults (ok false, empty value) and
    // its own checks fail as well.
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate form of wait_for rechecks done_ under the lock, so an answer that arrived
        // before wait() was called is not missed and a spurious wake-up is ignored.
        if (!cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
            ADD_FAILURE() << "no answer within 20 s";
        }
    }

protected:
    // Every field is written and done_ is set under the same lock the waiter holds, so a waiter
    // woken by notify_all sees the whole answer and never half of it.
    void deliver(bool isOk, const QJsonValue& v) override {
        std::lock_guard lock(mutex_);
        ok = isOk;
        value = v;
        thread = std::this_thread::get_id();
        done_ = true;
        cv_.notify_all();
    }
    // Keeps the raw text for the cases that check the exact bytes, then hands it to Responder's
    // own handling. The inner scope releases mutex_ before that call, so anything the base handler
    // reaches in this class does not find the non-recursive mutex already held.
    void deliverJson(const QByteArray& text) override {
        {
            std::lock_guard lock(mutex_);
            json = text;
        }
        Responder::deliverJson(text);
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    // Never reset, so each responder serves exactly one call; every send() makes a new one.
    bool done_ = false;
};

using Pending = std::shared_ptr<WaitingResponder>;

// A call's outcome copied out of its responder once the answer is in, so a case can keep it after
// the shared pointer is gone.
struct Answer {
    bool ok;
    QJsonValue value;
};

// QJsonDocument holds only an array or an object, so the value is wrapped in a one-element array
// first: a bare string x prints as ["x"]. Used for failure messages and for byte-exact comparisons
// of rows.
std::string show(const QJsonValue& v) {
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

// Reads the whole file as raw bytes, so cases can compare a database file before and after a call
// that must leave it untouched.
std::string fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds one step of an all-or-nothing batch. The "last" key is added only when true, so a middle
// step carries no "last" at all; for example atomicArgs(url, "ok", q, v, false) has db, query,
// values, batch "ok" and atomic true, and nothing else.
QJsonObject atomicArgs(const QString& db, const QString& batch, const QString& query, const QJsonArray& values, bool last) {
    QJsonObject args{{"db", db}, {"query", query}, {"values", values}, {"batch", batch}, {"atomic", true}};
    if (last) args.insert("last", true);
    return args;
}

class SqlPluginTest : public testing::Test {
protected:
    // mkdtemp replaces the six X characters in place, so tmpl becomes the folder's real path.
    // Every file of a case lives under that folder and TearDown removes it.
    void SetUp() override {
        char tmpl[] = "/tmp/qlmr-sql-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        app = std::make_unique<test::FakeApp>();
        // The fake executable's path is what prepare_db_path starts from; the assertion below
        // shows the address it derives is dir/userdata/quillamar.db.
        app->fakePlatform().exe = dir / "quillamar";
        // Default timings; cases that need other time limits or checkpoint delays call remake()
        // before loadOk().
        plugin = makeSqlPlugin(&databaseSqlTarget);
        // The address comes from prepare_db_path, which also makes the userdata folder.
        Answer prepared = own(&prepareDbPathCommand);
        ASSERT_TRUE(prepared.ok) << show(prepared.value);
        // url is the only address load accepts and the handle every later call names.
        url = prepared.value.toString();
        ASSERT_EQ(url.toStdString(), "sqlite:" + (dir / "userdata" / "quillamar.db").string());
    }
    void TearDown() override {
        plugin.reset();  // joins the workers
        // Runs after plugin.reset(), so no worker is still writing into the folder while it is
        // deleted.
        fs::remove_all(dir);
    }
    // The plugin anew, with times of the case's own.
    void remake(SqlTimings timings) { plugin = makeSqlPlugin(&databaseSqlTarget, std::move(timings)); }

    // Runs a host command directly, not through the plugin. The invocation is always built with
    // the name prepare_db_path, no arguments and window "main", and the call waits for its answer.
    Answer own(void (*command)(AppApi&, const Invocation&)) {
        auto r = std::make_shared<WaitingResponder>();
        command(*app, Invocation{QStringLiteral("prepare_db_path"), {}, QStringLiteral("main"), r});
        r->wait();
        return {r->ok, r->value};
    }

    // Sends a command through the plugin as a page would, under the name "plugin:sql|" plus the
    // command, with a default AclDecision. It returns without waiting: the answer may already be
    // in (a brief run) or may come later on a worker.
    Pending send(const QString& command, const QJsonObject& args) {
        auto r = std::make_shared<WaitingResponder>();
        const Invocation inv{QStringLiteral("plugin:sql|") + command, args, QStringLiteral("main"), r};
        // handle must claim the command; a false return would mean the plugin did not take it, and
        // the responder would never be answered.
        EXPECT_TRUE(plugin->handle(*app, command, inv, AclDecision{}));
        return r;
    }
    // send() and wait() together, for cases that do not care which thread answered.
    Answer call(const QString& command, const QJsonObject& args) {
        Pending r = send(command, args);
        r->wait();
        return {r->ok, r->value};
    }
    Answer load(const QString& db) { return call(QStringLiteral("load"), {{QStringLiteral("db"), db}}); }
    // execute and select always name the fixture's url and always pass a values array, empty when
    // none is given.
    Answer execute(const QString& query, const QJsonArray& values = {}) {
        return call(QStringLiteral("execute"), {{QStringLiteral("db"), url}, {QStringLiteral("query"), query}, {QStringLiteral("values"), values}});
    }
    Answer select(const QString& query, const QJsonArray& values = {}) {
        return call(QStringLiteral("select"), {{QStringLiteral("db"), url}, {QStringLiteral("query"), query}, {QStringLiteral("values"), values}});
    }
    void mustExecute(const QString& query, const QJsonArray& values = {}) {
        const Answer a = execute(query, values);
        ASSERT_TRUE(a.ok) << query.toStdString() << ": " << show(a.value);
    }
    // On failure it records the error but still returns the answer's array form, which is empty
    // for an error text, so a following comparison fails too instead of crashing.
    QJsonArray rows(const QString& query, const QJsonArray& values = {}) {
        const Answer a = select(query, values);
        EXPECT_TRUE(a.ok) << query.toStdString() << ": " << show(a.value);
        return a.value.toArray();
    }
    // load answers the address itself as the handle, so the answer must equal url.
    void loadOk() {
        const Answer a = load(url);
        ASSERT_TRUE(a.ok) << show(a.value);
        ASSERT_EQ(a.value.toString(), url);
    }

    fs::path dir;
    std::unique_ptr<test::FakeApp> app;
    std::unique_ptr<Plugin> plugin;
    QString url;
};

TEST_F(SqlPluginTest, LoadCreatesTheDatabaseAndAnswersTheAddressAsHandle) {
    // The database file does not exist before the first load: prepare_db_path made the folder
    // only.
    ASSERT_FALSE(fs::exists(dir / "userdata" / "quillamar.db"));
    loadOk();
    EXPECT_TRUE(fs::exists(dir / "userdata" / "quillamar.db"));
    mustExecute(QStringLiteral("CREATE TABLE t (a)"));
    EXPECT_EQ(rows(QStringLiteral("SELECT name FROM sqlite_master")), (QJsonArray{QJsonObject{{"name", "t"}}}));
}

TEST_F(SqlPluginTest, BindsAndTypesValuesByStorageClass) {
    loadOk();
    struct Case {
        const char* what;
        const char* declared;
        QJsonValue bound;
        const char* storedAs;
        QJsonValue readBack;
    };
    // One case per storage-class rule: the declared column type sets SQLite's affinity, and the
    // bound JSON value decides what is stored and how it is read back.
    const Case cases[] = {
        {"digit text into INTEGER", "INTEGER", "42", "integer", 42},
        {"word text into INTEGER", "INTEGER", "abc", "text", "abc"},
        {"integer into TEXT", "TEXT", 7, "text", "7"},
        {"fraction into TEXT", "TEXT", 1.5, "text", "1.5"},
        {"fraction into INTEGER", "INTEGER", 2.5, "real", 2.5},
        {"whole double", "", 3.0, "integer", 3},
        {"negative integer", "", -12, "integer", -12},
        {"integer past 2^53 keeps its digits", "INTEGER", QJsonValue(qint64(9007199254740993)), "integer",
         QJsonValue(qint64(9007199254740993))},
        {"null", "TEXT", QJsonValue::Null, "null", QJsonValue::Null},
        {"true into INTEGER", "INTEGER", true, "integer", 1},
        {"false into INTEGER", "INTEGER", false, "integer", 0},
        {"true into TEXT", "TEXT", true, "text", "1"},
        {"text with no affinity", "", "0012", "text", "0012"},
        {"unicode text", "TEXT", QStringLiteral("抽卡 · ✓"), "text", QStringLiteral("抽卡 · ✓")},
        {"empty text", "TEXT", "", "text", ""},
    };
    // Each case gets a table of its own, because the declared type differs from case to case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tables are named c0, c1, c2 and so on in case order.
        const QString table = QStringLiteral("c%1").arg(n++);
        // With an empty declared type the column has no type, so it has no affinity and keeps what
        // was bound; that is why "0012" stays text.
        mustExecute(QStringLiteral("CREATE TABLE %1 (v %2)").arg(table, QString::fromLatin1(c.declared)));
        mustExecute(QStringLiteral("INSERT INTO %1 (v) VALUES ($1)").arg(table), {c.bound});
        const QJsonArray got = rows(QStringLiteral("SELECT v, typeof(v) AS t FROM %1").arg(table));
        ASSERT_EQ(got.size(), 1);
        const QJsonObject row = got[0].toObject();
        EXPECT_EQ(row["t"].toString().toStdString(), c.storedAs);
        // The type is checked apart from equality, so a read-back string "7" is never taken for a
        // number 7 or the other way round.
        EXPECT_EQ(row["v"].type(), c.readBack.type()) << show(row["v"]);
        EXPECT_EQ(row["v"], c.readBack) << show(row["v"]);
        // toInteger compares the whole 64-bit value. This matters for the 2^53 + 1 case, whose
        // digits a double cannot hold: 9007199254740993 as a double would become ...992.
        if (c.readBack.type() == QJsonValue::Double) {
            EXPECT_EQ(row["v"].toInteger(), c.readBack.toInteger());
        }
    }
}

// A packed list of whole numbers: the digit count, then base-64 digits, most significant first.
std::vector<qsizetype> unpack(const QString& packed) {
    // The 64 digit characters in order: A stands for 0, _ for 63.
    static const QString digits = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    // The first character is the digit count of every number that follows. For example "2BA" has
    // width 2, and "BA" is 1 * 64 + 0 = 64.
    const int width = packed.at(0).unicode() - '0';
    std::vector<qsizetype> out;
    // Only whole groups are read; fewer than width characters left over at the end add no number.
    for (qsizetype at = 1; at + width <= packed.size(); at += width) {
        qsizetype v = 0;
        for (int d = 0; d < width; ++d) v = v * 64 + digits.indexOf(packed.at(at + d));
        out.push_back(v);
    }
    return out;
}

// The rows a compact answer stands for, column by column as the page reads it.
QJsonArray expandCompact(const QString& text) {
    // A compact answer is one JSON object: "columns" (the names), "rows" (the row count) and
    // "data", one entry per column in the same order.
    const QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonArray names = answer["columns"].toArray();
    const qsizetype n = answer["rows"].toInteger();
    std::vector<QJsonArray> columns;
    for (const QJsonValue& entry : answer["data"].toArray()) {
        const QJsonObject c = entry.toObject();
        QJsonArray values;
        // "same": a single value stands for every row of the column.
        if (c.contains("same")) {
            for (qsizetype r = 0; r < n; ++r) values.append(c["same"]);
        } else if (c.contains("dict")) {
            for (const qsizetype i : unpack(c["index"].toString())) values.append(c["dict"].toArray().at(i));
        } else if (c.contains("front")) {
            const QString all = c["text"].toString();
            const auto front = unpack(c["front"].toString());
            const auto len = unpack(c["len"].toString());
            QString previous;
            qsizetype at = 0;
            for (qsizetype r = 0; r < n; ++r) {
                // previous starts empty, so the first row's front must be 0 for the row to be
                // whole.
                previous = previous.left(front[r]) + all.mid(at, len[r]);
                at += len[r];
                values.append(previous);
            }
        } else {
            // Otherwise the column's values are listed plainly, one per row.
            values = c["values"].toArray();
        }
        columns.push_back(values);
    }
    QJsonArray rows;
    for (qsizetype r = 0; r < n; ++r) {
        QJsonObject row;
        // Rows are rebuilt as objects keyed by name, in the order of the names; with a repeated
        // name the later column overwrites the earlier one, as in the objects form.
        for (qsizetype c = 0; c < names.size(); ++c) row.insert(names[c].toString(), columns[c].at(r));
        rows.append(row);
    }
    return rows;
}

TEST_F(SqlPluginTest, ACompactAnswerHoldsTheSameRowsAsTheObjects) {
    loadOk();
    // The columns are made to reach every encoding: key for front coding, kind for a dictionary,
    // one for a single value, many for two-digit dictionary indices, long for long lengths, and
    // mixed, note and bytes for every storage class.
    mustExecute(QStringLiteral("CREATE TABLE m (id INTEGER, key TEXT, kind TEXT, mixed, note TEXT, bytes BLOB, one TEXT, many TEXT, long TEXT)"));
    // 3000 rows: unique keys in neighbouring order, a few kinds, values of every storage class, a
    // dictionary and texts too long for one digit of their packed counts.
    const QString fill = QStringLiteral(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3000) "
        "INSERT INTO m SELECT i, '1:100_char_' || (100000 + i), 'kind' || (i % 3), "
        "CASE i % 6 WHEN 0 THEN i WHEN 1 THEN i / 7.0 WHEN 2 THEN 'text ' || i WHEN 3 THEN NULL WHEN 4 THEN x'00ff10' ELSE 1e999 END, "
        "CASE i % 5 WHEN 0 THEN '抽卡 · ✓ 😀' WHEN 1 THEN 'quote \" back \\ tab' || char(9) || 'nul' WHEN 2 THEN CAST(x'41ff42' AS TEXT) "
        "WHEN 3 THEN '' ELSE NULL END, CASE WHEN i % 2 THEN x'0102' END, 'all the same', 'p' || (i % 300), "
        "i || printf('%.100c', 'x') FROM k");
    // Fills 3000 rows in one statement through a recursive CTE, numbering i from 1 to 3000.
    mustExecute(fill);
    // The queries include rows in reverse, a narrow few, none at all, a single constant row, and
    // text that is only a comment and holds no statement.
    for (const QString& query : {QStringLiteral("SELECT * FROM m ORDER BY id DESC"), QStringLiteral("SELECT key, note FROM m WHERE id <= 5"),
                                 QStringLiteral("SELECT * FROM m WHERE id < 0"), QStringLiteral("SELECT 7 AS n, NULL AS z"),
                                 QStringLiteral("-- nothing")}) {
        SCOPED_TRACE(query.toStdString());
        // The plain objects form is the reference each compact answer must expand to.
        const QJsonArray plain = rows(query);
        const Answer compact = call(QStringLiteral("select"), {{"db", url}, {"query", query}, {"compact", true}});
        ASSERT_TRUE(compact.ok) << show(compact.value);
        // A compact answer comes as one string holding JSON, not as a JSON array.
        ASSERT_TRUE(compact.value.isString());
        const QString text = compact.value.toString();
        // ASCII only: the page's copies of it stay one byte a character.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\\x20-\\x7e]"))));
        // Expanded row by row; rows that differ in count fail before rows are compared one by one.
        const QJsonArray expanded = expandCompact(text);
        ASSERT_EQ(expanded.size(), plain.size());
        for (qsizetype r = 0; r < plain.size(); ++r) {
            // As the page receives them: a REAL that is not finite is null in JSON either way.
            ASSERT_EQ(show(expanded[r]), show(plain[r])) << "row " << r;
        }
    }
    // Compact, and not a list of objects: the unique keys front-coded, the kinds a dictionary.
    const QString text = call(QStringLiteral("select"), {{"db", url}, {"query", "SELECT key, kind, one, many, long FROM m"}, {"compact", true}}).value.toString();
    // The data entries follow the selected column order: key, kind, one, many, long.
    const QJsonArray data = QJsonDocument::fromJson(text.toUtf8()).object()["data"].toArray();
    EXPECT_TRUE(data[0].toObject().contains("front"));
    // kind is "kind" followed by i % 3, so it has exactly 3 distinct values.
    EXPECT_EQ(data[1].toObject()["dict"].toArray().size(), 3);
    // Every row of one holds the same text, so a single value stands for the column.
    EXPECT_EQ(data[2].toObject()["same"], QJsonValue("all the same"));
    // many is 'p' followed by i % 300, so there are 300 dictionary entries; an index up to 299
    // needs two base-64 digits, since one digit reaches only 63, so the width digit is 2.
    EXPECT_EQ(data[3].toObject()["index"].toString().at(0), QLatin1Char('2'));
    // A long value is i followed by 100 x characters, up to 104 characters, so its lengths need
    // two digits as well.
    EXPECT_EQ(data[4].toObject()["len"].toString().at(0), QLatin1Char('2'));
    EXPECT_LT(text.size(), 3000 * (12 + 110));
    // Only select can answer in compact form; asking execute for it is refused.
    const Answer onExecute = call(QStringLiteral("execute"), {{"db", url}, {"query", "SELECT 1"}, {"compact", true}});
    EXPECT_FALSE(onExecute.ok);
}

TEST_F(SqlPluginTest, PlaceholdersBindByNumberWhereverTheyStand) {
    // The cases below show that a value is bound by its $ number, not by where the placeholder
    // stands in the text.
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE p (a TEXT, b TEXT, c TEXT)"));
    // Swapped and reused numbers: $2 first, $1 twice.
    mustExecute(QStringLiteral("INSERT INTO p (c, a, b) VALUES ($2, $1, $1)"), {"one", "two"});
    EXPECT_EQ(rows(QStringLiteral("SELECT a, b, c FROM p")),
              (QJsonArray{QJsonObject{{"a", "one"}, {"b", "one"}, {"c", "two"}}}));
    // $3 appears twice and $2 not at all: both uses of $3 read "three", and the unused 2 is simply
    // left out.
    EXPECT_EQ(rows(QStringLiteral("SELECT $3 AS x, $1 AS y, $3 AS z"), {1, 2, "three"}),
              (QJsonArray{QJsonObject{{"x", "three"}, {"y", 1}, {"z", "three"}}}));
    // Values no placeholder names are left alone.
    EXPECT_EQ(rows(QStringLiteral("SELECT $2 AS only"), {"unused", 5}), (QJsonArray{QJsonObject{{"only", 5}}}));
    // The account-key migration's statement shape.
    mustExecute(QStringLiteral("UPDATE p SET a = $1, b = REPLACE(b, $2, $3) WHERE c = $4"), {"A", "on", "ON", "two"});
    // b was "one"; REPLACE turns its "on" into "ON", so it reads "ONe", and only the row whose c
    // is "two" is changed.
    EXPECT_EQ(rows(QStringLiteral("SELECT a, b FROM p")), (QJsonArray{QJsonObject{{"a", "A"}, {"b", "ONe"}}}));
}

TEST_F(SqlPluginTest, RefusesParametersAndValuesItCannotBind) {
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE p (a)"));
    struct Case {
        const char* query;
        QJsonArray values;
        const char* error;
    };
    // Each case fails before anything is stored: a $ number past the count of values, a
    // placeholder of another form ($0, a name, or :a), or a value that is an array or an object.
    const Case cases[] = {
        {"INSERT INTO p VALUES ($1)", {}, "no value for parameter $1: 0 values given"},
        {"INSERT INTO p VALUES ($3)", {1, 2}, "no value for parameter $3: 2 values given"},
        {"INSERT INTO p VALUES (:a)", {1}, "unsupported parameter :a: use $1, $2, … to name the values"},
        {"INSERT INTO p VALUES ($x)", {1}, "unsupported parameter $x: use $1, $2, … to name the values"},
        {"INSERT INTO p VALUES ($0)", {1}, "unsupported parameter $0: use $1, $2, … to name the values"},
        {"INSERT INTO p VALUES ($1)", {QJsonValue(QJsonArray{1})}, "values[0] cannot be bound: only text, numbers, booleans and null can"},
        {"INSERT INTO p VALUES ($2)", {1, QJsonObject{}}, "values[1] cannot be bound: only text, numbers, booleans and null can"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Answer a = execute(QString::fromUtf8(c.query), c.values);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value.toString().toStdString(), c.error);
    }
    // None of the refused calls left a row behind.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) AS n FROM p")), (QJsonArray{QJsonObject{{"n", 0}}}));
    // "values" given as a string and not an array is refused as an argument of the wrong type,
    // before any SQL runs.
    const Answer wrongValues = call(QStringLiteral("execute"), {{"db", url}, {"query", "SELECT 1"}, {"values", "1"}});
    EXPECT_FALSE(wrongValues.ok);
    EXPECT_EQ(wrongValues.value.toString(),
              QStringLiteral("invalid args `values` for command `execute`: invalid type: string \"1\", expected a sequence"));
    // Without values a statement without placeholders runs.
    EXPECT_TRUE(call(QStringLiteral("execute"), {{"db", url}, {"query", "INSERT INTO p VALUES (1)"}}).ok);
}

TEST_F(SqlPluginTest, RowsAffectedCountsOnlyRowsTheStatementChanged) {
    loadOk();
    // execute answers [rows affected, last insert id]. Element 0 is read with -1 as the default,
    // so an error answer, which is not an array, shows -1 here rather than 0.
    const auto affected = [&](const QString& q, const QJsonArray& v = {}) {
        const Answer a = execute(q, v);
        EXPECT_TRUE(a.ok) << q.toStdString() << ": " << show(a.value);
        return a.value.toArray().at(0).toInteger(-1);
    };
    EXPECT_EQ(affected(QStringLiteral("CREATE TABLE r (uid TEXT PRIMARY KEY, n INTEGER NOT NULL)")), 0);
    const Answer two = execute(QStringLiteral("INSERT INTO r VALUES ($1, 1), ($2, 2)"), {"a", "b"});
    ASSERT_TRUE(two.ok);
    // Two rows changed, and the second row's rowid, 2, is the last insert id.
    EXPECT_EQ(two.value, (QJsonArray{2, 2}));  // lastInsertId is the second row's rowid
    // After a statement that changed rows, DDL and no-op statements still answer 0.
    EXPECT_EQ(affected(QStringLiteral("CREATE INDEX IF NOT EXISTS r_n ON r(n)")), 0);
    // Each INSERT of one row counts 1; the DDL statements between them must not carry over an
    // earlier count.
    EXPECT_EQ(affected(QStringLiteral("INSERT INTO r VALUES ('c', 3)")), 1);
    EXPECT_EQ(affected(QStringLiteral("ALTER TABLE r ADD COLUMN extra TEXT")), 0);
    EXPECT_EQ(affected(QStringLiteral("INSERT INTO r VALUES ('d', 4, NULL)")), 1);
    // A uid already stored is skipped by OR IGNORE, so no row changed.
    EXPECT_EQ(affected(QStringLiteral("INSERT OR IGNORE INTO r (uid, n) VALUES ($1, $2)"), {"a", 9}), 0);
    // A null n breaks NOT NULL, and OR IGNORE skips that row too, so this counts 0 as well.
    EXPECT_EQ(affected(QStringLiteral("INSERT OR IGNORE INTO r (uid, n) VALUES ($1, $2)"), {"e", QJsonValue::Null}), 0);
    EXPECT_EQ(affected(QStringLiteral("INSERT OR IGNORE INTO r (uid, n) VALUES ($1, $2)"), {"f", 6}), 1);
    // OR REPLACE deletes the old a row and inserts the new one, yet it counts as one changed row.
    EXPECT_EQ(affected(QStringLiteral("INSERT OR REPLACE INTO r (uid, n) VALUES ('a', 10)")), 1);
    EXPECT_EQ(affected(QStringLiteral("PRAGMA table_info(r)")), 0);
    EXPECT_EQ(affected(QStringLiteral("SELECT * FROM r")), 0);
    // Rows a and b match, so 2.
    EXPECT_EQ(affected(QStringLiteral("UPDATE r SET n = n + 1 WHERE uid IN ('a', 'b')")), 2);
    EXPECT_EQ(affected(QStringLiteral("DELETE FROM r WHERE uid = 'none'")), 0);
    // The rows left are a, b, c, d and f, so 5 deleted.
    EXPECT_EQ(affected(QStringLiteral("DELETE FROM r")), 5);
    EXPECT_EQ(affected(QStringLiteral("DROP TABLE r")), 0);
    // Text with no statement in it runs nothing and counts 0.
    EXPECT_EQ(affected(QStringLiteral("  -- nothing but a comment")), 0);
}

TEST_F(SqlPluginTest, ASecondStatementIsRefusedAndNothingOfTheCallRuns) {
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE s (a)"));
    // Each query holds one statement and then more: a second statement, one hidden behind a
    // comment, or text that is not SQL. Each must be refused whole.
    for (const char* q : {"INSERT INTO s VALUES (1); INSERT INTO s VALUES (2)",
                          "INSERT INTO s VALUES (1);DROP TABLE s",
                          "INSERT INTO s VALUES (1) -- x\n; /* y */ DELETE FROM s",
                          "INSERT INTO s VALUES (1); garbage"}) {
        SCOPED_TRACE(q);
        const Answer a = execute(QString::fromUtf8(q));
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value.toString(), QStringLiteral("only one statement can run per call; the query goes on after the first"));
    }
    // The same through select.
    EXPECT_FALSE(select(QStringLiteral("SELECT 1; SELECT 2")).ok);
    // Nothing of the refused queries ran, not even their first INSERT.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) AS n FROM s")), (QJsonArray{QJsonObject{{"n", 0}}}));
    // Blanks, comments and stray semicolons after the one statement are no statement.
    for (const char* q : {"INSERT INTO s VALUES (1);", "INSERT INTO s VALUES (1) ;; \n\t",
                          "INSERT INTO s VALUES (1); -- done", "INSERT INTO s VALUES (1) /* done */;",
                          "INSERT INTO s VALUES (1); /* open comment"}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(execute(QString::fromUtf8(q)).value.toArray().at(0).toInteger(), 1);
    }
}

TEST_F(SqlPluginTest, ErrorsCarrySqliteMessages) {
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE e (uid TEXT PRIMARY KEY, n INTEGER NOT NULL)"));
    mustExecute(QStringLiteral("INSERT INTO e VALUES ('a', 1)"));
    struct Case {
        const char* query;
        const char* error;
    };
    // The error answer is SQLite's own message text, with nothing added in front.
    const Case cases[] = {
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT * FROM nope", "no such table: nope"},
        {"INSERT INTO e VALUES ('a', 2)", "UNIQUE constraint failed: e.uid"},
        {"INSERT INTO e VALUES ('b', NULL)", "NOT NULL constraint failed: e.n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Answer a = execute(QString::fromUtf8(c.query));
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value.toString().toStdString(), c.error);
    }
}

TEST_F(SqlPluginTest, ForeignKeysOffAttachAndExtensionsRefused) {
    loadOk();
    // Foreign key checks stay off on the plugin's connection.
    EXPECT_EQ(rows(QStringLiteral("PRAGMA foreign_keys")), (QJsonArray{QJsonObject{{"foreign_keys", 0}}}));
    mustExecute(QStringLiteral("CREATE TABLE accounts (uid TEXT PRIMARY KEY)"));
    mustExecute(QStringLiteral("CREATE TABLE rec (record_uid TEXT PRIMARY KEY, uid TEXT NOT NULL, FOREIGN KEY (uid) REFERENCES accounts(uid))"));
    // The record names an account uid that no accounts row has, and it is stored anyway, because
    // foreign keys are not enforced.
    EXPECT_EQ(execute(QStringLiteral("INSERT INTO rec VALUES ('1:2_char_1', '1:2')")).value.toArray().at(0).toInteger(), 1);

    const fs::path other = dir / "other.db";
    // ATTACH, in both its forms, and DETACH are refused with SQLite's authorizer message.
    for (const QString& q : {QStringLiteral("ATTACH DATABASE '%1' AS o").arg(fromFsPath(other)),
                             QStringLiteral("ATTACH $1 AS o"), QStringLiteral("DETACH DATABASE main")}) {
        SCOPED_TRACE(q.toStdString());
        // Every query gets the other path as $1, whether it has a placeholder or not; values no
        // placeholder names are left alone.
        const Answer a = execute(q, {fromFsPath(other)});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value.toString(), QStringLiteral("not authorized"));
    }
    const Answer vacuumInto = execute(QStringLiteral("VACUUM INTO $1"), {fromFsPath(other)});
    EXPECT_FALSE(vacuumInto.ok);
    // The refused VACUUM INTO must not have made the file either.
    EXPECT_FALSE(fs::exists(other));
    const Answer ext = select(QStringLiteral("SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')"));
    EXPECT_FALSE(ext.ok);
    EXPECT_EQ(ext.value.toString(), QStringLiteral("function load_extension() cannot be called: it reaches files or native code"));
}

TEST_F(SqlPluginTest, OpensNoOtherFile) {
    const QString inside = fromFsPath(dir / "userdata" / "quillamar.db");
    // Only the exact url string opens. A different file, the same file reached through "." or
    // "..", a query suffix, a trailing space, an upper-case scheme, a bare path, a relative path,
    // memory, or an empty path are all refused.
    const QStringList refused = {
        QStringLiteral("sqlite:") + fromFsPath(dir / "other.db"),
        QStringLiteral("sqlite:") + fromFsPath(dir / "userdata" / "other.db"),
        QStringLiteral("sqlite:") + fromFsPath(dir / "userdata" / "." / "quillamar.db"),
        QStringLiteral("sqlite:") + fromFsPath(dir / "userdata" / ".." / "userdata" / "quillamar.db"),
        QStringLiteral("sqlite:") + inside + QStringLiteral("?mode=memory"),
        QStringLiteral("sqlite:file:") + inside,
        QStringLiteral("sqlite:") + inside + QLatin1Char(' '),
        QStringLiteral("SQLITE:") + inside,
        inside,
        QStringLiteral("sqlite::memory:"),
        QStringLiteral("sqlite:quillamar.db"),
        QStringLiteral("sqlite:userdata/quillamar.db"),
        QStringLiteral("sqlite:"),
    };
    for (const QString& db : refused) {
        SCOPED_TRACE(db.toStdString());
        const Answer a = load(db);
        EXPECT_FALSE(a.ok);
        // The refusal names both the address asked for and the only address that can be opened.
        EXPECT_EQ(a.value.toString(), QStringLiteral("refused to open ") + db + QStringLiteral(": only ") + url +
                                          QStringLiteral(" can be opened"));
        // A refused address is no handle either.
        EXPECT_FALSE(call(QStringLiteral("select"), {{"db", db}, {"query", "SELECT 1"}}).ok);
    }
    // No refused address made a file, and the "file:" form did not make one either under a literal
    // name.
    EXPECT_FALSE(fs::exists(dir / "other.db"));
    EXPECT_FALSE(fs::exists(dir / "userdata" / "other.db"));
    EXPECT_FALSE(fs::exists(toFsPath(inside)));
    EXPECT_FALSE(fs::exists(dir / "quillamar.db"));
    const Answer missingArg = call(QStringLiteral("load"), {});
    // Calling load without its db key is refused as an argument error naming the missing key.
    EXPECT_EQ(missingArg.value.toString(), QStringLiteral("invalid args `db` for command `load`: command load missing required key db"));
}

TEST_F(SqlPluginTest, HandlesMustBeLoadedAndLoadReusesTheConnection) {
    // Before any load, even the right address is not a usable handle.
    const Answer unloaded = execute(QStringLiteral("SELECT 1"));
    EXPECT_FALSE(unloaded.ok);
    EXPECT_EQ(unloaded.value.toString(), QStringLiteral("database ") + url + QStringLiteral(" is not loaded"));
    loadOk();
    // A temporary table lives in one connection only: a second load must see it.
    mustExecute(QStringLiteral("CREATE TEMP TABLE mine (a)"));
    mustExecute(QStringLiteral("CREATE TABLE kept (a)"));
    mustExecute(QStringLiteral("INSERT INTO kept VALUES (1)"));
    // A second load of the same address keeps the first connection; the temporary table, which
    // lives only in that connection, proves it.
    loadOk();
    EXPECT_TRUE(select(QStringLiteral("SELECT * FROM temp.mine")).ok);

    const Answer closed = call(QStringLiteral("close"), {{"db", url}});
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(execute(QStringLiteral("SELECT 1")).value.toString(), QStringLiteral("database ") + url + QStringLiteral(" is not loaded"));
    // Closing a handle that is no longer loaded fails.
    EXPECT_FALSE(call(QStringLiteral("close"), {{"db", url}}).ok);
    loadOk();
    // After close and a new load, the connection is a new one: the temporary table has gone, while
    // the table stored in the file is still there.
    EXPECT_FALSE(select(QStringLiteral("SELECT * FROM temp.mine")).ok);
    EXPECT_EQ(rows(QStringLiteral("SELECT a FROM kept")), (QJsonArray{QJsonObject{{"a", 1}}}));
    // close with no db closes every loaded database, so the following select finds the url
    // unloaded.
    EXPECT_TRUE(call(QStringLiteral("close"), {}).ok);
    EXPECT_FALSE(select(QStringLiteral("SELECT 1")).ok);
}

TEST_F(SqlPluginTest, AFailedOpenIsTriedAgainOnTheNextLoad) {
    // Without its folder, SQLite cannot make the file, so the open fails with SQLite's message.
    fs::remove_all(dir / "userdata");
    const Answer failed = load(url);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value.toString(), QStringLiteral("unable to open database file"));
    EXPECT_FALSE(execute(QStringLiteral("SELECT 1")).ok);
    fs::create_directories(dir / "userdata");
    // A failed open is not remembered: once the folder is back, the next load opens it.
    loadOk();
    EXPECT_TRUE(execute(QStringLiteral("SELECT 1")).ok);
}

// Far more steps than a brief run looks at the clock after.
const QString kSlowCount = QStringLiteral(
    "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3000000) SELECT count(*) AS n FROM k");

TEST_F(SqlPluginTest, ConcurrentCallsRunOneByOneInArrivalOrder) {
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE c (uid TEXT PRIMARY KEY, n INTEGER)"));
    // Another program holds the write lock until everything is sent: the first insert waits for it
    // on the worker, and every call after it queues there behind it, however slow this thread is.
    sqlite3* other = nullptr;
    // A second connection, outside the plugin, on the same file.
    ASSERT_EQ(sqlite3_open((dir / "userdata" / "quillamar.db").string().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, so the plugin's first insert waits on it in
    // SQLite's busy handler.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<Pending> inserts;
    std::vector<Pending> counts;
    // Sent without waiting, as the pages do: an import inserting while a data hook reads.
    for (int i = 0; i < 400; ++i) {
        inserts.push_back(send(QStringLiteral("execute"), {{"db", url},
                                                           {"query", "INSERT OR IGNORE INTO c (uid, n) VALUES ($1, $2)"},
                                                           {"values", QJsonArray{QStringLiteral("u%1").arg(i % 300), i}}}));
        // A count is sent after every hundredth insert, at i = 99, 199, 299 and 399, so 4 counts
        // in all.
        if (i % 100 == 99) {
            counts.push_back(send(QStringLiteral("select"), {{"db", url}, {"query", "SELECT count(*) AS n FROM c"}}));
        }
    }
    // Releasing the lock lets the queued calls run only once all 400 inserts and 4 counts have
    // been sent.
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    int inserted = 0;
    for (auto& r : inserts) {
        r->wait();
        ASSERT_TRUE(r->ok) << show(r->value);
        // Sums the rows each insert changed: 1 for a new uid, 0 for an ignored one.
        inserted += static_cast<int>(r->value.toArray().at(0).toInteger());
        EXPECT_NE(r->thread, std::this_thread::get_id());
    }
    // 400 inserts over 300 distinct uids store exactly 300 rows.
    EXPECT_EQ(inserted, 300);
    // In arrival order, each count sees exactly the inserts sent before it: 100, 200 and 300, and
    // then still 300, because the last hundred were all ignored.
    const int expected[] = {100, 200, 300, 300};
    for (std::size_t k = 0; k < counts.size(); ++k) {
        counts[k]->wait();
        EXPECT_EQ(counts[k]->value.toArray().at(0).toObject()["n"].toInteger(), expected[k]);
    }
}

// Where a statement runs is decided by the connection's state and by whether it ran over its
// time; these cases set the time so that only the state is left to decide, and keep the settled
// writes' checkpoint from taking the connection meanwhile.
SqlTimings briefRunsOf(std::chrono::microseconds budget) { return {.briefRun = budget, .settle = std::chrono::hours(1)}; }
// An hour: no brief run of these cases ever reaches its limit.
constexpr auto kNeverOver = std::chrono::hours(1);
// Zero: every brief run is over its time at its first look at the clock, so it is handed to the
// worker.
constexpr auto kAlwaysOver = std::chrono::microseconds(0);

TEST_F(SqlPluginTest, ABriefStatementOnAnIdleConnectionIsAnsweredAtOnce) {
    remake(briefRunsOf(kNeverOver));
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE t (uid TEXT PRIMARY KEY, n INTEGER)"));
    const auto atOnce = [&](const QString& command, const QString& query, const QJsonArray& values = {}) {
        Pending r = send(command, {{"db", url}, {"query", query}, {"values", values}});
        // answered() is true before send() returns: the call was answered during handle itself, on
        // this thread.
        EXPECT_TRUE(r->answered()) << query.toStdString();
        EXPECT_EQ(r->thread, std::this_thread::get_id());
        return r;
    };
    // One row changed, and its rowid is 1.
    EXPECT_EQ(atOnce(QStringLiteral("execute"), QStringLiteral("INSERT INTO t VALUES ($1, $2)"), {"a", 1})->value, (QJsonArray{1, 1}));
    EXPECT_EQ(atOnce(QStringLiteral("select"), QStringLiteral("SELECT uid, n FROM t"))->value, (QJsonArray{QJsonObject{{"uid", "a"}, {"n", 1}}}));
    // A brief statement that fails is answered at once as well, with its error.
    Pending failed = atOnce(QStringLiteral("execute"), QStringLiteral("INSERT INTO t VALUES ($1, $2)"), {"a", 2});
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->value.toString(), "UNIQUE constraint failed: t.uid");

    // Inside a transaction of the page's own, its statements go to the worker: stopping one there
    // would roll back the whole transaction.
    mustExecute(QStringLiteral("BEGIN"));
    // Inside the page's own BEGIN, even this short insert goes to the worker, as the check on its
    // thread shows.
    Pending inside = send(QStringLiteral("execute"), {{"db", url}, {"query", "INSERT INTO t VALUES ('b', 2)"}});
    inside->wait();
    EXPECT_TRUE(inside->ok);
    EXPECT_NE(inside->thread, std::this_thread::get_id());
    mustExecute(QStringLiteral("COMMIT"));
    // Both rows are stored once the COMMIT has run.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) AS n FROM t"))[0].toObject()["n"].toInteger(), 2);
}

TEST_F(SqlPluginTest, AStatementTooLongForABriefRunIsStoredOnceOnTheWorker) {
    remake(briefRunsOf(kAlwaysOver));
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE big (n INTEGER)"));
    // Stopped at its time limit on the calling thread, rolled back there and run whole on the worker.
    Pending fill = send(QStringLiteral("execute"),
                        {{"db", url},
                         {"query", "INSERT INTO big WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 500000) "
                                   "SELECT i FROM k"}});
    fill->wait();
    // All 500000 rows count as changed once, by the full run on the worker.
    EXPECT_EQ(fill->value.toArray().at(0).toInteger(), 500000);
    EXPECT_NE(fill->thread, std::this_thread::get_id());
    // The sum of 1 to 500000 is 500000 * 500001 / 2 = 125000250000; a row stored twice, by the
    // stopped brief run and by the full run, would make both figures larger.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) AS n, sum(n) AS s FROM big"))[0].toObject(),
              (QJsonObject{{"n", 500000}, {"s", 500000LL * 500001 / 2}}));
}

TEST_F(SqlPluginTest, ABriefStatementStoppedAfterItsCommitIsToldAsStored) {
    // SQLite looks at the time limit every so many steps of a statement, counted over all its runs,
    // and once more after its autocommit. A kept statement run again and again reaches that last
    // look now and then; past the limit there, it must count as stored, or it is run a second time.
    sql::Database db;
    // A sql::Database used directly, on a file of its own beside the plugin's; open returns an
    // error text only when it fails.
    ASSERT_FALSE(db.open((dir / "brief.db").string()).has_value());
    ASSERT_TRUE(db.execute(QStringLiteral("CREATE TABLE t (uid TEXT PRIMARY KEY, n INTEGER)"), {}).ok);
    const QString insert = QStringLiteral("INSERT INTO t VALUES ($1, $2)");
    int handedOn = 0;
    for (int i = 0; i < 3000; ++i) {
        const QJsonArray values{QStringLiteral("u%1").arg(i), i};
        // runBriefly with a zero budget: an empty optional means the statement was handed on as
        // not run, and a filled one means it ran, successfully or with an error.
        const auto brief = db.runBriefly(sql::Database::Answer::Changes, insert, values, std::chrono::microseconds(0));
        if (brief) {
            ASSERT_TRUE(brief->ok) << brief->error.toStdString();
            continue;
        }
        // Handed on as not run: the full run stores it once.
        ++handedOn;
        // Were a stopped run already stored, this second run would hit the UNIQUE uid and fail.
        const sql::Outcome full = db.execute(insert, values);
        ASSERT_TRUE(full.ok) << "insert " << i << ": " << full.error.toStdString();
    }
    // At least one insert must have been handed on, or the case tested nothing.
    EXPECT_GT(handedOn, 0);
    // 3000 rows whose n runs from 0 to 2999: their sum is 2999 * 3000 / 2 = 4498500.
    EXPECT_EQ(show(db.select(QStringLiteral("SELECT count(*) AS n, sum(n) AS s FROM t"), {}).value),
              R"([[{"n":3000,"s":4498500}]])");
}

TEST_F(SqlPluginTest, BriefWritesLeaveTheCheckpointToTheWorker) {
    // No settled-writes checkpoint: only the one a long log is due for.
    remake(briefRunsOf(kNeverOver));
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE b (data BLOB)"));
    const fs::path file = dir / "userdata" / "quillamar.db";
    // The size before the inserts; the log holds the new rows until a checkpoint copies them into
    // the file.
    const auto before = fs::file_size(file);
    // 50 × 25 pages pass the 1000 pages at which a checkpoint is due; the first ones run briefly,
    // those after the checkpoint was handed over queue behind it.
    for (int i = 0; i < 50; ++i) {
        // Each insert adds 100000 zero bytes, 5000000 bytes over the 50 calls.
        Pending r = send(QStringLiteral("execute"), {{"db", url}, {"query", "INSERT INTO b VALUES (zeroblob(100000))"}});
        // Only the first is sure to run briefly; those after a checkpoint has been handed to the
        // worker may queue there.
        if (i == 0) EXPECT_TRUE(r->answered());
        r->wait();
        ASSERT_TRUE(r->ok) << show(r->value);
    }
    // A batch's statement always queues on the worker: once it is answered, the checkpoint handed
    // over before it has copied the log into the file.
    const Answer behind = call(QStringLiteral("select"), {{"db", url}, {"query", "SELECT 1 AS one"}, {"batch", "after"}});
    ASSERT_TRUE(behind.ok) << show(behind.value);
    // At least 2000000 bytes of the 5000000 written have reached the file itself, so the
    // checkpoint ran.
    EXPECT_GE(fs::file_size(file), before + 2'000'000);
}

// Counts the settled-writes checkpoints, and where they ran.
class Settled {
public:
    // Timings whose settle delay is the given one and whose settled callback counts each
    // settled-writes checkpoint and records the thread it ran on.
    SqlTimings timings(std::chrono::milliseconds settle) {
        return {.settle = settle, .settled = [this] {
                    std::lock_guard lock(mutex_);
                    ++count_;
                    threads_.push_back(std::this_thread::get_id());
                    cv_.notify_all();
                }};
    }
    // The number of checkpoints seen so far, read under the lock because the callback runs on
    // other threads.
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // Waits for a checkpoint after the first `seen`.
    bool waitBeyond(int seen) {
        std::unique_lock lock(mutex_);
        // Waits up to 20 seconds; false when no further checkpoint came in that time.
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ > seen; });
    }
    // A copy, so callers can walk the ids without holding the lock.
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
    std::vector<std::thread::id> threads_;
};

// What a copy of the database file alone holds, without the write-ahead log beside it.
std::string copyAloneHolds(const fs::path& file, const fs::path& copyDir, const char* query) {
    // The copy lives in a folder of its own, away from the real file's log.
    fs::create_directories(copyDir);
    const fs::path copy = copyDir / "copy.db";
    // Any copy, log or shared-memory index left by an earlier call is removed, so SQLite opening
    // the copy finds no log and reads the file alone.
    fs::remove(copy);
    fs::remove(fs::path(copy).concat("-wal"));
    fs::remove(fs::path(copy).concat("-shm"));
    // Only the main file is copied; rows that are still in the log alone do not appear in the
    // copy.
    fs::copy_file(file, copy);
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open(copy.string().c_str(), &db) == SQLITE_OK) {
        char* error = nullptr;
        sqlite3_exec(
            db, query,
            [](void* into, int columns, char** values, char**) {
                // Columns are joined with "|", and a null column reads as NULL; for example count
                // 1000 and sum 499500 read "1000|499500".
                for (int c = 0; c < columns; ++c) *static_cast<std::string*>(into) += std::string(c ? "|" : "") + (values[c] ? values[c] : "NULL");
                return 0;
            },
            &out, &error);
        // On a failing query the error text replaces the output, so the comparison shows the
        // message.
        if (error) out = error;
        sqlite3_free(error);
    }
    // sqlite3_close also takes the handle of a failed open, or a null one.
    sqlite3_close(db);
    return out;
}

TEST_F(SqlPluginTest, OnceWritesSettleTheFileAloneHoldsEveryRow) {
    Settled settled;
    // Writes settle after 50 ms without a new one.
    remake(settled.timings(std::chrono::milliseconds(50)));
    loadOk();
    const fs::path file = dir / "userdata" / "quillamar.db";
    mustExecute(QStringLiteral("CREATE TABLE r (uid TEXT PRIMARY KEY, n INTEGER)"));
    // Single statements, briefly or on the worker, and an all-or-nothing batch.
    for (int i = 0; i < 300; ++i) mustExecute(QStringLiteral("INSERT INTO r VALUES ($1, $2)"), {QStringLiteral("u%1").arg(i), i});
    // The other 700 rows go in one all-or-nothing batch of a single statement run over many rows.
    QJsonObject many = atomicArgs(url, "rest", QStringLiteral("INSERT INTO r VALUES ($1, $2)"), {}, true);
    QJsonArray rest;
    for (int i = 300; i < 1000; ++i) rest.append(QJsonArray{QStringLiteral("u%1").arg(i), i});
    many.insert("rows", rest);
    ASSERT_TRUE(call(QStringLiteral("execute"), many).ok);
    // Every checkpoint counted from here on began after the last write was stored.
    ASSERT_TRUE(settled.waitBeyond(settled.count()));
    // 1000 rows, n from 0 to 999: sum 999 * 1000 / 2 = 499500, all of them readable from the file
    // without its log.
    EXPECT_EQ(copyAloneHolds(file, dir / "copy", "SELECT count(*), sum(n) FROM r"), "1000|499500");
    // The log is still there: folded in, not closed.
    EXPECT_TRUE(fs::exists(fs::path(file).concat("-wal")));
    // No checkpoint ran on the test thread.
    for (const std::thread::id& t : settled.threads()) EXPECT_NE(t, std::this_thread::get_id());
}

TEST_F(SqlPluginTest, TheFoldIsTriedAgainUntilAReaderLetsGoThenTheLogIsEmptied) {
    Settled settled;
    remake(settled.timings(std::chrono::milliseconds(50)));
    loadOk();
    const fs::path file = dir / "userdata" / "quillamar.db";
    const fs::path wal = fs::path(file).concat("-wal");
    mustExecute(QStringLiteral("CREATE TABLE r (n INTEGER)"));
    // Waits for the fold after the CREATE, so the counts taken next start from a settled file.
    ASSERT_TRUE(settled.waitBeyond(0));
    // Another program reads with a snapshot from before the rows: no frame of theirs may reach the file.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &reader), SQLITE_OK);
    // BEGIN followed by a read holds a read snapshot until COMMIT; frames written after that
    // snapshot cannot be copied into the file while it lasts.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM r", nullptr, nullptr, nullptr), SQLITE_OK);
    const int seen = settled.count();
    QJsonObject many = atomicArgs(url, "rows", QStringLiteral("INSERT INTO r VALUES ($1)"), {}, true);
    QJsonArray values;
    // 2000 rows in one all-or-nothing batch.
    for (int i = 1; i <= 2000; ++i) values.append(QJsonArray{i});
    many.insert("rows", values);
    ASSERT_TRUE(call(QStringLiteral("execute"), many).ok);
    // Many quiet whiles pass with the reader there: the fold cannot put the rows into the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // No settled callback while the reader is there: only a fold that put everything in counts.
    EXPECT_EQ(settled.count(), seen);
    EXPECT_EQ(copyAloneHolds(file, dir / "copy", "SELECT count(*) FROM r"), "0");
    // The rows are waiting in the log.
    EXPECT_GT(fs::file_size(wal), 0u);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    // Tried again after the reader has gone: all in, the log emptied, the connection open.
    ASSERT_TRUE(settled.waitBeyond(seen));
    // 2000 rows, n from 1 to 2000: sum 2000 * 2001 / 2 = 2001000.
    EXPECT_EQ(copyAloneHolds(file, dir / "copy", "SELECT count(*), sum(n) FROM r"), "2000|2001000");
    // Once everything is in, the log is emptied to zero bytes but not removed, since the
    // connection stays open.
    EXPECT_EQ(fs::file_size(wal), 0u);
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) AS n FROM r")), (QJsonArray{QJsonObject{{"n", 2000}}}));
}

TEST_F(SqlPluginTest, ClosingFoldsTheLogIntoTheFileWhileAnotherProgramHasItOpen) {
    // A settle delay of an hour, so only close can fold the log in during this case.
    remake({.settle = std::chrono::hours(1)});
    loadOk();
    const fs::path file = dir / "userdata" / "quillamar.db";
    mustExecute(QStringLiteral("CREATE TABLE r (n INTEGER)"));
    for (int i = 1; i <= 100; ++i) mustExecute(QStringLiteral("INSERT INTO r VALUES ($1)"), {i});
    // Before the writes settle, the rows are in the log alone.
    EXPECT_EQ(copyAloneHolds(file, dir / "copy", "SELECT count(*) FROM sqlite_master"), "0");
    // A backup tool, say, has the file open: SQLite itself folds the log in only for its last user.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &other), SQLITE_OK);
    // The other connection has now read the file, so it stays one of its users until it closes.
    ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM r", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(call(QStringLiteral("close"), {{"db", url}}).ok);
    // close has folded all 100 rows into the file: sum 1 to 100 = 5050.
    EXPECT_EQ(copyAloneHolds(file, dir / "copy", "SELECT count(*), sum(n) FROM r"), "100|5050");
    // The log is emptied, though it still exists while the other connection is open.
    EXPECT_EQ(fs::file_size(fs::path(file).concat("-wal")), 0u);
    sqlite3_close(other);
}

TEST_F(SqlPluginTest, ABatchStopsAtItsFirstFailureAndOthersGoOn) {
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE b (uid TEXT PRIMARY KEY, n INTEGER NOT NULL)"));
    // An insert of its own in the named batch, or unbatched when batch is empty.
    auto insert = [&](const QString& batch, const QJsonValue& uid, const QJsonValue& n) {
        QJsonObject args{{"db", url}, {"query", "INSERT INTO b (uid, n) VALUES ($1, $2)"}, {"values", QJsonArray{uid, n}}};
        if (!batch.isEmpty()) args.insert("batch", batch);
        return send(QStringLiteral("execute"), args);
    };
    // Sent together: the third statement of batch "x" fails, so the ones after it do not run, while
    // another batch and unbatched statements interleaved with it are unaffected.
    std::vector<Pending> x{insert("x", "a", 1), insert("x", "b", 2), insert("x", "a", 3), insert("x", "d", 4)};
    // Another batch, sent between the statements of batch x.
    Pending other = insert("y", "e", 5);
    Pending plain = insert({}, "f", 6);
    // A statement of batch x sent after the failure is refused too: a batch stays failed for as
    // long as later statements name it.
    Pending laterX = insert("x", "g", 7);
    // Waits on all of them, in the order they were sent.
    for (auto* r : {&x[0], &x[1], &x[2], &x[3], &other, &plain, &laterX}) (*r)->wait();
    EXPECT_TRUE(x[0]->ok && x[1]->ok);
    EXPECT_FALSE(x[2]->ok);
    // The failing statement answers SQLite's own error.
    EXPECT_EQ(x[2]->value.toString(), "UNIQUE constraint failed: b.uid");
    for (const Pending& r : {x[3], laterX}) {
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->value.toString(), "not run: an earlier statement of batch x failed");
    }
    EXPECT_TRUE(other->ok && plain->ok);
    // a and b from x before its failure, e from y, and f unbatched; d and g never ran.
    EXPECT_EQ(rows(QStringLiteral("SELECT group_concat(uid, '') AS u FROM (SELECT uid FROM b ORDER BY uid)"))[0].toObject()["u"].toString(), "abef");
    // A batch name must be a string; the number 5 is refused as an argument error.
    const Answer mistyped = call(QStringLiteral("execute"), {{"db", url}, {"query", "SELECT 1"}, {"batch", 5}});
    EXPECT_FALSE(mistyped.ok);
    EXPECT_EQ(mistyped.value.toString(), "invalid args `batch` for command `execute`: invalid type: integer `5`, expected a string");
}

TEST_F(SqlPluginTest, ASlowStatementDoesNotHoldTheCaller) {
    remake(briefRunsOf(kAlwaysOver));
    loadOk();
    // Counts 3000000 rows: far past a brief run, so it is stopped on this thread and handed over.
    Pending slow = send(QStringLiteral("select"), {{"db", url}, {"query", kSlowCount}});
    // Stopped at its time on the calling thread and handed over.
    slow->wait();
    EXPECT_NE(slow->thread, std::this_thread::get_id());
    EXPECT_TRUE(slow->ok);
    // The full run counts all 3000000.
    EXPECT_EQ(slow->value.toArray().at(0).toObject()["n"].toInteger(), 3000000);
}

// Runs until something stops it.
const QString kRunaway = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c");

TEST_F(SqlPluginTest, AStatementPastItsTimeLimitIsStoppedAndTheNextCallAnswers) {
    // statementLimit stops any statement after 300 ms wherever it runs; the settle delay keeps
    // checkpoints out of the way.
    remake({.settle = std::chrono::hours(1), .statementLimit = std::chrono::milliseconds(300)});
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE t (n INTEGER)"));
    const std::string stopped = "stopped: the statement ran longer than the limit of 300 ms";
    struct Case {
        const char* what;
        QJsonObject args;
        std::string error;
    };
    // One runaway statement in each form a call can take: plain, compact, batched, as a write, and
    // as the last step of an all-or-nothing batch.
    const Case cases[] = {
        {"select", {{"query", kRunaway}}, stopped},
        {"compact select", {{"query", kRunaway}, {"compact", true}}, stopped},
        {"select in a batch", {{"query", kRunaway}, {"batch", "b"}}, stopped},
        {"write", {{"query", "INSERT INTO t " + kRunaway}}, stopped},
        {"write of an all-or-nothing batch",
         {{"query", "INSERT INTO t " + kRunaway}, {"batch", "a"}, {"atomic", true}, {"last", true}},
         stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject args = c.args;
        args.insert("db", url);
        // The write cases begin with INSERT and go to execute; all the others go to select.
        const bool select = !args["query"].toString().startsWith("INSERT");
        const Answer a = call(select ? QStringLiteral("select") : QStringLiteral("execute"), args);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value.toString().toStdString(), c.error);
        // After each stop, the connection still answers the next call.
        EXPECT_EQ(rows(QStringLiteral("SELECT 1 AS one")), (QJsonArray{QJsonObject{{"one", 1}}}));
    }
    // No stopped write left a row behind.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) AS n FROM t")), (QJsonArray{QJsonObject{{"n", 0}}}));
    EXPECT_TRUE(call(QStringLiteral("close"), {{"db", url}}).ok);
}

TEST_F(SqlPluginTest, ClosingOrQuittingStopsARunningStatementAtOnce) {
    // With the program's own time limit, far beyond the wait for an answer.
    const QString stopped = QStringLiteral("stopped: the database was closed while the statement ran");
    // The three ways a running statement can end with its connection: closing its handle, closing
    // every handle, and ending the plugin.
    for (const char* how : {"close", "close all", "quit"}) {
        SCOPED_TRACE(how);
        // A new plugin each round, with its default statement limit, so nothing of an earlier
        // round stops the runaway instead.
        remake({.settle = std::chrono::hours(1)});
        loadOk();
        Pending runaway = send(QStringLiteral("select"), {{"db", url}, {"query", kRunaway}});
        // Queued behind the runaway one.
        Pending next = send(QStringLiteral("select"), {{"db", url}, {"query", "SELECT 1 AS one"}});
        if (std::string(how) == "quit") {
            plugin.reset();  // as the program ends: waits for the connection's worker
            // A fresh plugin, so the calls that follow have somewhere to go.
            remake({.settle = std::chrono::hours(1)});
        } else {
            const Answer closed = call(QStringLiteral("close"), std::string(how) == "close" ? QJsonObject{{"db", url}} : QJsonObject{});
            EXPECT_TRUE(closed.ok) << show(closed.value);
        }
        runaway->wait();
        EXPECT_FALSE(runaway->ok);
        // The runaway is told it was stopped by the close, not by a time limit.
        EXPECT_EQ(runaway->value.toString(), stopped);
        next->wait();
        // The call queued behind it is still answered with its row.
        EXPECT_EQ(next->value, (QJsonArray{QJsonObject{{"one", 1}}}));
        // Later calls answer; the next load opens the file again.
        EXPECT_EQ(select(QStringLiteral("SELECT 1 AS one")).value.toString(), "database " + url + " is not loaded");
        loadOk();
        EXPECT_EQ(rows(QStringLiteral("SELECT 2 AS two")), (QJsonArray{QJsonObject{{"two", 2}}}));
    }
}

TEST_F(SqlPluginTest, AnAnswerPastItsLimitStopsAsItGrows) {
    // Answers are limited to 1 << 20 bytes, that is 1048576, 1 MiB.
    remake({.settle = std::chrono::hours(1), .answerLimit = std::size_t{1} << 20});
    loadOk();
    const std::string past = "stopped: the answer grew past the limit of 1 MiB";
    struct Case {
        const char* query;
        bool compact;
        std::string error;  // none: answered
    };
    // Each case either must stop with the limit's error or must be answered at no more than 1 MiB
    // of text.
    const Case cases[] = {
        // Rows without end, stopped by their size.
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x, printf('%020d', x) AS t FROM c", false, past},
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x, printf('%020d', x) AS t FROM c", true, past},
        // One value: within the limit its bytes, past it as text (a list of numbers, 3 to 4 characters a byte).
        {"SELECT randomblob(300000) AS b", false, past},
        {"SELECT randomblob(300000) AS b", true, past},
        {"SELECT zeroblob(400000) AS b", false, ""},
        {"SELECT zeroblob(400000) AS b", true, ""},
        {"SELECT hex(randomblob(200000)) AS h", true, ""},
        // Larger than any answer may be: SQLite does not make it.
        {"SELECT length(zeroblob(2000000)) AS n", false, "string or blob too big"},
        {"SELECT count(*) AS n FROM (SELECT zeroblob(1000) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000) SELECT x FROM c))", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + (c.compact ? " (compact)" : ""));
        // The same call shape for every case; only compact differs.
        const Answer a = call(QStringLiteral("select"), {{"db", url}, {"query", c.query}, {"compact", c.compact}});
        EXPECT_EQ(a.ok, c.error.empty()) << show(a.value).substr(0, 200);
        if (!c.error.empty()) EXPECT_EQ(a.value.toString().toStdString(), c.error);
        else EXPECT_LE((c.compact ? a.value.toString().size() : QJsonDocument(a.value.toArray()).toJson(QJsonDocument::Compact).size()), 1 << 20);
    }
    // Any case's stop leaves the connection usable.
    EXPECT_EQ(rows(QStringLiteral("SELECT 1 AS one")), (QJsonArray{QJsonObject{{"one", 1}}}));
}

TEST_F(SqlPluginTest, RowsComeAsTextThatReadsAsTheObjects) {
    loadOk();
    // Keys in QJsonObject's order, a name given twice with its last value, every storage class.
    const QString query = QStringLiteral("SELECT 2 AS b, 1 AS a, 'x\"\n' AS B, 3 AS a, x'00ff' AS \"\u00e9\", 1.5 AS c, 9e999 AS inf, NULL AS n, "
                                         "'\u5f71' AS t FROM (SELECT 1 UNION ALL SELECT 2)");
    // On the worker, as a page's statement that is not brief.
    Pending r = send(QStringLiteral("select"), {{"db", url}, {"query", query}, {"batch", "rows"}});
    r->wait();
    const QByteArray row = R"({"B":"x\"\u000a","a":3,"b":2,"c":1.5,"inf":null,"n":null,"t":"\u5f71","\u00e9":[0,255]})";
    EXPECT_EQ(r->json.toStdString(), ("[" + row + "," + row + "]").toStdString());
    QJsonObject expected{{"b", 2}, {"a", 3}, {"B", "x\"\n"}, {QString::fromUtf8("\u00e9"), QJsonArray{0, 255}}, {"c", 1.5},
                         {"inf", QJsonValue::Null}, {"n", QJsonValue::Null}, {"t", QString::fromUtf8("\u5f71")}};
    // Read as a value, the text equals the objects built directly here.
    EXPECT_EQ(r->value, (QJsonArray{expected, expected}));
    // Briefly, on the calling thread, the same rows as a value.
    Pending brief = send(QStringLiteral("select"), {{"db", url}, {"query", query}});
    brief->wait();
    // The brief run on the calling thread yields the same rows.
    EXPECT_EQ(brief->value, (QJsonArray{expected, expected}));
}

// Counts how long connections opened while it is the default file system layer have slept in
// busy waits, as SQLite counts it (the sleeps it asks for, whatever the clock says): its busy wait
// sleeps through that layer, which passes every call on to the usual one.
class BusySleeps {
public:
    // Installs a layer over the current default file system layer, copied whole with only its name
    // and sleep replaced, and makes it the default.
    BusySleeps() {
        // The layer of an earlier case is taken out of the list before its struct is written again.
        sqlite3_vfs_unregister(&layer_);
        // The current default, to which every call of the layer is passed on.
        base_ = sqlite3_vfs_find(nullptr);
        layer_ = *base_;
        layer_.zName = "qlmr-busy-sleeps";
        layer_.xSleep = &BusySleeps::sleep;
        std::lock_guard lock(mutex_);
        // Counters are reset under the lock, since a connection of an earlier case may still be
        // sleeping through the same static functions.
        slept_ = {};
        sleepers_.clear();
        // The 1 makes the layer the default for connections opened from now on.
        sqlite3_vfs_register(&layer_, 1);
    }
    // Connections opened from here on use the usual layer; those opened before keep this one.
    ~BusySleeps() {
        // Makes the usual layer the default again first, then takes this one out of the list.
        sqlite3_vfs_register(base_, 1);
        sqlite3_vfs_unregister(&layer_);
    }
    BusySleeps(const BusySleeps&) = delete;
    BusySleeps& operator=(const BusySleeps&) = delete;

    // Until the connections of the last layer made have slept this long; false when they stop short.
    static bool waitUntilSlept(std::chrono::microseconds total) {
        std::unique_lock lock(mutex_);
        // Waits up to 20 seconds for the requested sleeps to add up to total; false when they stop
        // short.
        return changed_.wait_for(lock, std::chrono::seconds(20), [total] { return slept_ >= total; });
    }

    // Whether a connection of the last layer made has slept on this thread.
    static bool sleptOn(std::thread::id thread) {
        std::lock_guard lock(mutex_);
        // True when any connection of the layer has slept on that thread.
        return sleepers_.count(thread) > 0;
    }

private:
    // Adds the requested microseconds, not the time that passed, and records the sleeping thread,
    // then notifies outside the lock and sleeps through the usual layer.
    static int sleep(sqlite3_vfs*, int microseconds) {
        {
            std::lock_guard lock(mutex_);
            slept_ += std::chrono::microseconds(microseconds);
            sleepers_.insert(std::this_thread::get_id());
        }
        changed_.notify_all();
        return base_->xSleep(base_, microseconds);
    }

    // Static: a connection keeps its layer until it closes, which may be after the case.
    static inline sqlite3_vfs* base_ = nullptr;
    static inline sqlite3_vfs layer_{};
    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline std::chrono::microseconds slept_{};
    static inline std::set<std::thread::id> sleepers_;
};

TEST_F(SqlPluginTest, WaitsForAnotherWriterInsteadOfFailingBusy) {
    {
        // The layer lives only while loadOk opens the plugin's connection; the other connection
        // opened later uses the usual layer.
        const BusySleeps layer;  // the plugin's connection only
        loadOk();
    }
    mustExecute(QStringLiteral("CREATE TABLE b (a)"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "userdata" / "quillamar.db").string().c_str(), &other), SQLITE_OK);
    // The other connection takes the write lock and keeps it while the plugin's insert waits.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO b VALUES ('other')", nullptr, nullptr, nullptr), SQLITE_OK);
    Pending insert = send(QStringLiteral("execute"), {{"db", url}, {"query", "INSERT INTO b VALUES ('mine')"}});
    // The insert waits for the other writer's lock well beyond a moment, and is not failed meanwhile.
    ASSERT_TRUE(BusySleeps::waitUntilSlept(std::chrono::milliseconds(300)));
    // Still waiting for the lock: not failed with "database is locked".
    EXPECT_FALSE(insert->answered());
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    insert->wait();
    EXPECT_TRUE(insert->ok) << show(insert->value);
    // The other writer's row comes first, then the plugin's, which ran once the lock was released.
    EXPECT_EQ(rows(QStringLiteral("SELECT a FROM b ORDER BY rowid")),
              (QJsonArray{QJsonObject{{"a", "other"}}, QJsonObject{{"a", "mine"}}}));
}

// Another process holding every read lock of the log (a backup tool's snapshot) makes SQLite sleep
// up to about ten seconds before "locking protocol": never on the calling thread. The read goes to
// the worker, which answers once the locks go.
TEST_F(SqlPluginTest, AReadKeptFromTheLogByAnotherProcessWaitsOnTheWorkerNotTheCallingThread) {
    {
        const BusySleeps layer;  // the plugin's connection only
        loadOk();
    }
    mustExecute(QStringLiteral("CREATE TABLE r (a)"));
    mustExecute(QStringLiteral("INSERT INTO r VALUES (1)"));
    // The log's shared-memory index, next to the database file.
    const std::string shm = (dir / "userdata" / "quillamar.db-shm").string();
    ASSERT_TRUE(fs::exists(shm));
    // held: the child reports whether it got the locks; release: the test tells the child to let
    // go.
    int held[2];
    int release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The five read locks of the log's index: bytes 123 to 127 of the -shm file.
        const int fd = ::open(shm.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 123;
        lock.l_len = 5;
        // F_SETLK does not wait: '1' only when the file opened and every byte of the range was
        // locked at once.
        const char ok = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? '1' : '0';
        if (write(held[1], &ok, 1) != 1) _exit(1);
        char c;
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(held[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    Pending read = send(QStringLiteral("select"), {{"db", url}, {"query", "SELECT a FROM r"}});
    // Read right after send returns, while the locks are still held.
    const bool answeredAtOnce = read->answered();
    // Releases the child; its locks go when it exits, and waitpid collects it.
    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);
    EXPECT_FALSE(answeredAtOnce);
    // No busy sleep ran on the test thread.
    EXPECT_FALSE(BusySleeps::sleptOn(std::this_thread::get_id())) << "the read waited for the locks on the calling thread";
    read->wait();
    EXPECT_TRUE(read->ok) << show(read->value);
    EXPECT_EQ(read->value, (QJsonArray{QJsonObject{{"a", 1}}}));
    // Answered by a worker.
    EXPECT_NE(read->thread, std::this_thread::get_id());
}

TEST_F(SqlPluginTest, AnAtomicBatchStoresAllOfItsStatementsOrNone) {
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE t (uid TEXT PRIMARY KEY, n INTEGER NOT NULL)"));
    const QString insert = QStringLiteral("INSERT INTO t (uid, n) VALUES ($1, $2), ($3, $4)");
    // Held until its last statement: an unbatched read sent meanwhile sees none of it.
    Pending first = send(QStringLiteral("execute"), atomicArgs(url, "ok", insert, {"a", 1, "b", 2}, false));
    // An unbatched count sent between the two steps.
    Pending between = send(QStringLiteral("select"), {{"db", url}, {"query", "SELECT count(*) AS n FROM t"}});
    Pending last = send(QStringLiteral("execute"), atomicArgs(url, "ok", insert, {"c", 3, "d", 4}, true));
    for (const Pending& r : {first, between, last}) r->wait();
    // The count sees none of the batch, though its first step had already run.
    EXPECT_EQ(between->value, (QJsonArray{QJsonObject{{"n", 0}}}));
    EXPECT_TRUE(first->ok && last->ok);
    // Each insert of the batch changed 2 rows.
    EXPECT_EQ(first->value.toArray().at(0).toInteger(), 2);
    EXPECT_EQ(last->value.toArray().at(0).toInteger(), 2);

    // The third statement fails: it answers its error, the others that nothing of the batch stayed.
    std::vector<Pending> failing;
    // The third step repeats uid a, which is already stored, so it fails.
    const QJsonArray values[] = {{"e", 5, "f", 6}, {"g", 7, "h", 8}, {"a", 9, "i", 10}, {"j", 11, "k", 12}};
    for (int i = 0; i < 4; ++i) failing.push_back(send(QStringLiteral("execute"), atomicArgs(url, "bad", insert, values[i], i == 3)));
    for (const Pending& r : failing) r->wait();
    EXPECT_EQ(failing[2]->value.toString(), "UNIQUE constraint failed: t.uid");
    for (int i : {0, 1, 3}) {
        EXPECT_FALSE(failing[i]->ok);
        // The other three steps are told the whole batch was rolled back, with the cause.
        EXPECT_EQ(failing[i]->value.toString(), "not stored: batch bad was rolled back: UNIQUE constraint failed: t.uid");
    }
    // Only the four rows of batch "ok" are stored.
    EXPECT_EQ(rows(QStringLiteral("SELECT group_concat(uid, '') AS u FROM (SELECT uid FROM t ORDER BY uid)")),
              (QJsonArray{QJsonObject{{"u", "abcd"}}}));

    // A batch cannot end its own transaction early.
    Pending begin = send(QStringLiteral("execute"), atomicArgs(url, "tx", insert, {"x", 1, "y", 2}, false));
    Pending commit = send(QStringLiteral("execute"), atomicArgs(url, "tx", QStringLiteral("COMMIT"), {}, true));
    commit->wait();
    begin->wait();
    EXPECT_EQ(commit->value.toString(), "transaction statements cannot run inside an all-or-nothing batch");
    EXPECT_FALSE(begin->ok);
    // Still the 4 rows from before.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) AS n FROM t")), (QJsonArray{QJsonObject{{"n", 4}}}));

    struct Misuse {
        QJsonObject args;
        const char* error;
    };
    const auto shape = [](const char* command) {
        return QStringLiteral("invalid args `atomic` for command `%1`: an all-or-nothing batch needs a batch name, atomic on each "
                              "statement and last on its final one; select cannot take part")
            .arg(QLatin1String(command))
            .toStdString();
    };
    // atomic without a batch name, and batch and last without atomic, both get the shape message;
    // atomic given as a string is a type error.
    const Misuse misuses[] = {
        {{{"db", url}, {"query", "SELECT 1"}, {"atomic", true}, {"last", true}}, nullptr},
        {{{"db", url}, {"query", "SELECT 1"}, {"batch", "z"}, {"last", true}}, nullptr},
        {{{"db", url}, {"query", "SELECT 1"}, {"batch", "z"}, {"atomic", "yes"}},
         "invalid args `atomic` for command `execute`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const Misuse& m : misuses) {
        const Answer a = call(QStringLiteral("execute"), m.args);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value.toString().toStdString(), m.error ? std::string(m.error) : shape("execute"));
    }
    // select cannot be a step of an all-or-nothing batch.
    const Answer selected = call(QStringLiteral("select"), atomicArgs(url, "s", QStringLiteral("SELECT 1"), {}, true));
    EXPECT_EQ(selected.value.toString().toStdString(), shape("select"));
}

// A statement sent again is not parsed again; it answers exactly as a fresh one would.
TEST_F(SqlPluginTest, AStatementSentAgainAnswersAsAFreshOne) {
    loadOk();
    const QString insert = QStringLiteral("INSERT INTO u (k) VALUES ($1)");
    const QString all = QStringLiteral("SELECT * FROM u ORDER BY rowid");
    mustExecute(QStringLiteral("CREATE TABLE u (k TEXT PRIMARY KEY)"));
    // One that failed runs again, with the values of its own call.
    mustExecute(insert, {"x"});
    // The same text with the same value hits the stored key.
    const Answer twice = execute(insert, {"x"});
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.value.toString(), "UNIQUE constraint failed: u.k");
    // The same text with new values stores a row: no binding from the failed run is left.
    EXPECT_EQ(execute(insert, {"y"}).value.toArray().at(0).toInteger(), 1);
    // The same text with no values fails, since no value is given for its $1.
    EXPECT_FALSE(execute(insert).ok);
    EXPECT_EQ(rows(all), (QJsonArray{QJsonObject{{"k", "x"}}, QJsonObject{{"k", "y"}}}));
    const auto columns = [&] {
        const Answer a = call(QStringLiteral("select"), {{"db", url}, {"query", all}, {"compact", true}});
        return QJsonDocument::fromJson(a.value.toString().toUtf8()).object()["columns"];
    };
    // The compact answer's column names show which columns the statement reads.
    EXPECT_EQ(columns(), (QJsonArray{"k"}));
    // The table made anew with other columns: the same text reads the new ones, in either form.
    mustExecute(QStringLiteral("DROP TABLE u"));
    // With the table gone, the same text fails instead of reading the old columns.
    EXPECT_FALSE(select(all).ok);
    mustExecute(QStringLiteral("CREATE TABLE u (k TEXT, n INTEGER)"));
    mustExecute(QStringLiteral("INSERT INTO u VALUES ('z', 3)"));
    EXPECT_EQ(rows(all), (QJsonArray{QJsonObject{{"k", "z"}, {"n", 3}}}));
    // The new table's columns, k and n, in the compact answer as well.
    EXPECT_EQ(columns(), (QJsonArray{"k", "n"}));
    // A transaction statement allowed on its own is still refused inside a batch.
    mustExecute(QStringLiteral("BEGIN"));
    mustExecute(QStringLiteral("COMMIT"));
    Pending begin = send(QStringLiteral("execute"), atomicArgs(url, "tx", insert, {"w"}, false));
    Pending commit = send(QStringLiteral("execute"), atomicArgs(url, "tx", QStringLiteral("COMMIT"), {}, true));
    commit->wait();
    begin->wait();
    EXPECT_EQ(commit->value.toString(), "transaction statements cannot run inside an all-or-nothing batch");
    // Only z: the w of the refused batch was rolled back.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) AS n FROM u")), (QJsonArray{QJsonObject{{"n", 1}}}));
    // Closing ends the connection whole: SQLite removes the write-ahead log only then.
    const fs::path wal = dir / "userdata" / "quillamar.db-wal";
    // The log exists while the connection is open.
    EXPECT_TRUE(fs::exists(wal));
    EXPECT_TRUE(call(QStringLiteral("close"), {{"db", url}}).ok);
    // Closing ends the connection, and SQLite removes the log file then.
    EXPECT_FALSE(fs::exists(wal));
}

TEST_F(SqlPluginTest, InAnAtomicBatchOneStatementRunsForManyRows) {
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE t (uid TEXT PRIMARY KEY, n INTEGER NOT NULL)"));
    const QString insert = QStringLiteral("INSERT OR IGNORE INTO t (uid, n) VALUES ($1, $2)");
    // Builds a step with "rows", a list of value arrays, each run through the one statement.
    auto many = [&](const QString& batch, const QJsonArray& rows, bool last, const QString& query = {}) {
        QJsonObject args = atomicArgs(url, batch, query.isEmpty() ? insert : query, {}, last);
        args.insert("rows", rows);
        return send(QStringLiteral("execute"), args);
    };
    // A stored key is skipped, as by one statement per row.
    mustExecute(QStringLiteral("INSERT INTO t VALUES ('b', 0)"));
    // Three rows, and b is already stored, so 2 changed.
    Pending first = many("m", {QJsonArray{"a", 1}, QJsonArray{"b", 2}, QJsonArray{"c", 3}}, false);
    // The last step of batch m, one row.
    Pending second = many("m", QJsonArray{QJsonValue(QJsonArray{"d", 4})}, true);
    first->wait();
    second->wait();
    // The answer sums the changes over all rows of the step.
    EXPECT_EQ(first->value.toArray().at(0).toInteger(), 2) << show(first->value);
    EXPECT_EQ(second->value.toArray().at(0).toInteger(), 1);
    // One row that cannot be stored: nothing of the batch stays.
    Pending bad = many("x", {QJsonArray{"e", 5}, QJsonArray{"f", QJsonValue::Null}}, true, QStringLiteral("INSERT INTO t (uid, n) VALUES ($1, $2)"));
    bad->wait();
    EXPECT_EQ(bad->value.toString(), "NOT NULL constraint failed: t.n");
    // Still a, b, c and d: nothing of batch x.
    EXPECT_EQ(rows(QStringLiteral("SELECT group_concat(uid, '') AS u FROM (SELECT uid FROM t ORDER BY uid)")),
              (QJsonArray{QJsonObject{{"u", "abcd"}}}));
    // rows outside an all-or-nothing batch are refused.
    const Answer outside = call(QStringLiteral("execute"), {{"db", url}, {"query", insert}, {"rows", QJsonArray{QJsonValue(QJsonArray{"g", 1})}}});
    EXPECT_EQ(outside.value.toString(),
              QStringLiteral("invalid args `rows` for command `execute`: rows run only inside an all-or-nothing batch"));
    QJsonObject mistyped = atomicArgs(url, "y", insert, {}, true);
    // rows given as a string and not a list is a type error.
    mistyped.insert("rows", "g");
    EXPECT_EQ(call(QStringLiteral("execute"), mistyped).value.toString(),
              QStringLiteral("invalid args `rows` for command `execute`: invalid type: string \"g\", expected a sequence"));
}

// Connections opened while it is the default file system layer find the disk full once fill() is
// called: no file of the database grows any more.
class FullDisk {
public:
    // Like BusySleeps, a copy of the default layer made the default, with xOpen replaced, so that
    // every file its connections open writes through write().
    FullDisk() {
        base_ = sqlite3_vfs_find(nullptr);
        layer_ = *base_;
        layer_.zName = "qlmr-full-disk";
        layer_.xOpen = &FullDisk::open;
        // Each instance starts with writes allowed.
        full_ = false;
        sqlite3_vfs_register(&layer_, 1);
    }
    // Makes the usual layer the default again; connections opened before keep this one until they
    // close.
    ~FullDisk() { sqlite3_vfs_register(base_, 1); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // From now on, any write that would make a file larger fails.
    static void fill() { full_ = true; }

private:
    // Each kind of file (the database, its journals) has methods of its own: each gets a copy
    // that writes through write().
    struct Methods {
        // The usual methods of one kind of file, with a copy whose xWrite is this layer's write().
        const sqlite3_io_methods* base;
        sqlite3_io_methods layered;
    };
    // Opens through the usual layer, then swaps in the copy of that file's method table, making
    // the copy the first time a table is seen.
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        const int rc = base_->xOpen(base_, name, file, flags, outFlags);
        // A failed open, or a file left with no methods, is passed back untouched.
        if (rc != SQLITE_OK || !file->pMethods) return rc;
        std::lock_guard lock(mutex_);
        // Slots are taken in order: the first empty slot is claimed for a table not yet seen;
        // otherwise the slot that already holds it is used.
        for (Methods& m : methods_) {
            if (!m.base) {
                m.base = file->pMethods;
                m.layered = *m.base;
                m.layered.xWrite = &FullDisk::write;
            }
            if (m.base == file->pMethods) {
                file->pMethods = &m.layered;
                return rc;
            }
        }
        // Only four kinds of file fit; a fifth keeps its usual methods, and the case fails.
        ADD_FAILURE() << "more kinds of file than the layer knows";
        return rc;
    }
    // Finds the usual methods by the address of the copy the file was given.
    static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
        const sqlite3_io_methods* base = nullptr;
        {
            std::lock_guard lock(mutex_);
            for (const Methods& m : methods_) {
                if (&m.layered == file->pMethods) base = m.base;
            }
        }
        sqlite3_int64 size = 0;
        // While the disk is full, a write reaching past the current end is refused. For a file of
        // 8192 bytes, 4096 bytes at offset 8192 end at 12288 > 8192 and fail; 4096 bytes at offset
        // 4096 end at 8192 and go through.
        if (full_ && base->xFileSize(file, &size) == SQLITE_OK && offset + amount > size) return SQLITE_FULL;
        return base->xWrite(file, data, amount, offset);
    }

    // Static: a connection keeps its layer until it closes, which may be after the case.
    static inline sqlite3_vfs* base_ = nullptr;
    static inline sqlite3_vfs layer_{};
    static inline std::mutex mutex_;
    static inline Methods methods_[4]{};
    static inline std::atomic<bool> full_{false};
};

TEST_F(SqlPluginTest, AFullDiskOrABusyFileLeavesTheFileAsItWas) {
    // Installed before load, so the plugin's connection and all its files use the layer.
    const FullDisk disk;
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE t (uid TEXT PRIMARY KEY, pad TEXT)"));
    mustExecute(QStringLiteral("INSERT INTO t VALUES ('kept', 'x')"));
    // Closed, the log is in the file and empty.
    EXPECT_TRUE(call(QStringLiteral("close"), {{"db", url}}).ok);
    loadOk();
    const fs::path file = dir / "userdata" / "quillamar.db";
    // The file's exact bytes, taken with the log folded in and empty.
    const std::string before = fileBytes(file);
    FullDisk::fill();
    std::vector<Pending> batch;
    for (int i = 0; i < 50; ++i) {
        // 50 steps of one batch, each inserting 2000 random bytes, more than the file can take
        // once it cannot grow.
        batch.push_back(send(QStringLiteral("execute"), atomicArgs(url, "full", QStringLiteral("INSERT INTO t VALUES ($1, randomblob(2000))"),
                                                                   {QStringLiteral("r%1").arg(i)}, i == 49)));
    }
    for (const Pending& r : batch) r->wait();
    // Every step fails with SQLite's disk-full message at the end of its text.
    EXPECT_TRUE(std::all_of(batch.begin(), batch.end(), [](const Pending& r) {
        return !r->ok && r->value.toString().endsWith(QStringLiteral("database or disk is full"));
    })) << show(batch.back()->value);
    // Only the row stored before the disk filled.
    EXPECT_EQ(rows(QStringLiteral("SELECT group_concat(uid) AS u FROM t")), (QJsonArray{QJsonObject{{"u", "kept"}}}));

    // Another program holds the write lock past the busy wait: nothing of the batch runs.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &other), SQLITE_OK);
    // BEGIN EXCLUSIVE keeps the plugin from even reading, past its busy wait.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Pending one = send(QStringLiteral("execute"), atomicArgs(url, "busy", QStringLiteral("INSERT INTO t VALUES ('a', '')"), {}, false));
    Pending two = send(QStringLiteral("execute"), atomicArgs(url, "busy", QStringLiteral("INSERT INTO t VALUES ('b', '')"), {}, true));
    two->wait();
    one->wait();
    // Both steps are told the batch was rolled back because the database stayed locked.
    EXPECT_EQ(one->value.toString(), "not stored: batch busy was rolled back: database is locked");
    EXPECT_EQ(two->value.toString(), "not stored: batch busy was rolled back: database is locked");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Ending the plugin closes the connection; the file must still hold exactly the bytes it had
    // before the full-disk batch.
    plugin.reset();
    EXPECT_EQ(fileBytes(file), before);
}

TEST_F(SqlPluginTest, PagesReadButCannotChangeTheDurabilitySettings) {
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE accounts (uid TEXT PRIMARY KEY, hg_uid TEXT)"));
    // Every way of writing a durability setting: with =, with parentheses, with a schema prefix,
    // in upper case.
    const QStringList refused = {
        "PRAGMA journal_mode=OFF",        "PRAGMA journal_mode = MEMORY", "PRAGMA main.journal_mode=DELETE",
        "PRAGMA JOURNAL_MODE(off)",       "PRAGMA synchronous=OFF",       "PRAGMA synchronous = 0",
        "PRAGMA main.synchronous(NORMAL)", "PRAGMA writable_schema=ON",   "PRAGMA fullfsync=0",
        "PRAGMA checkpoint_fullfsync=0",  "PRAGMA schema_version=7",      "PRAGMA wal_autocheckpoint=0",
    };
    for (const QString& q : refused) {
        SCOPED_TRACE(q.toStdString());
        const Answer a = execute(q);
        EXPECT_FALSE(a.ok);
        const QString name = q.section(QLatin1Char(' '), 1).section(QRegularExpression(QStringLiteral("[ =(]")), 0, 0).section(QLatin1Char('.'), -1).toLower();
        EXPECT_EQ(a.value.toString(), QStringLiteral("PRAGMA ") + name + QStringLiteral(" cannot be changed: the host keeps the database's durability settings"));
    }
    // The table-valued form with an argument writes the setting too, and is refused.
    EXPECT_FALSE(select(QStringLiteral("SELECT * FROM pragma_synchronous(0)")).ok);
    // Reading them, and the pragmas the store itself uses, stay possible.
    EXPECT_EQ(rows(QStringLiteral("PRAGMA journal_mode")), (QJsonArray{QJsonObject{{"journal_mode", "wal"}}}));
    EXPECT_EQ(rows(QStringLiteral("PRAGMA synchronous")), (QJsonArray{QJsonObject{{"synchronous", 1}}}));
    EXPECT_EQ(rows(QStringLiteral("PRAGMA query_only")), (QJsonArray{QJsonObject{{"query_only", 0}}}));
    EXPECT_EQ(rows(QStringLiteral("PRAGMA table_info(accounts)")).size(), 2);
    EXPECT_EQ(rows(QStringLiteral("PRAGMA foreign_keys")), (QJsonArray{QJsonObject{{"foreign_keys", 0}}}));
}

TEST_F(SqlPluginTest, PageSqlReachesNoNativeCodeFileOrConnectionSetting) {
    // A file another program made with a full-text table and a view over it.
    {
        sqlite3* maker = nullptr;
        // Made by another connection before the plugin opens the file.
        ASSERT_EQ(sqlite3_open((dir / "userdata" / "quillamar.db").string().c_str(), &maker), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(maker, "CREATE VIRTUAL TABLE docs USING fts4(body); INSERT INTO docs VALUES ('kept');"
                                      "CREATE VIEW doc_view AS SELECT body FROM docs",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(maker);
    }
    loadOk();
    // A view is made without looking at its functions; using it does.
    mustExecute(QStringLiteral("CREATE TEMP VIEW leak AS SELECT fts3_tokenizer('simple') AS p"));
    // The refusal text after a function's name.
    const std::string refusedFunction = "() cannot be called: it reaches files or native code";
    const std::string kept = " cannot be changed: the host keeps the connection's settings";
    struct Case {
        const char* query;
        std::string error;
    };
    // Every case must fail with its exact text, and must change neither the connection nor the
    // file.
    const Case refused[] = {
        // A library address out, a chosen one in, and a table whose tokenizer is called through it.
        {"SELECT hex(fts3_tokenizer('simple'))", "function fts3_tokenizer" + refusedFunction},
        {"SELECT fts3_tokenizer('x', x'4141414141414141')", "function fts3_tokenizer" + refusedFunction},
        {"SELECT FTS3_Tokenizer('porter')", "function fts3_tokenizer" + refusedFunction},
        {"CREATE VIRTUAL TABLE temp.t USING fts3(tokenize=x)", "virtual tables cannot be created (module fts3)"},
        {"CREATE VIRTUAL TABLE f USING fts5(a)", "virtual tables cannot be created (module fts5)"},
        {"CREATE VIRTUAL TABLE IF NOT EXISTS r USING rtree(id, x0, x1)", "virtual tables cannot be created (module rtree)"},
        {"SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0', 'sqlite3_fts5_init')", "function load_extension" + refusedFunction},
        {"SELECT fts5(NULL)", "function fts5" + refusedFunction},
        {"SELECT rtreenode(2, x'000100000000000000010000000000000000')", "function rtreenode" + refusedFunction},
        {"SELECT rtreedepth(x'0001')", "function rtreedepth" + refusedFunction},
        {"SELECT p FROM leak", "function fts3_tokenizer" + refusedFunction},
        // Settings the pages never make.
        {"PRAGMA foreign_keys=ON", "PRAGMA foreign_keys" + kept},
        {"PRAGMA main.FOREIGN_KEYS = 1", "PRAGMA foreign_keys" + kept},
        {"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA locking_mode" + kept},
        {"PRAGMA temp_store_directory='/tmp'", "PRAGMA temp_store_directory" + kept},
        {"PRAGMA data_store_directory='/tmp'", "PRAGMA data_store_directory" + kept},
        {"PRAGMA mmap_size=268435456", "PRAGMA mmap_size" + kept},
        {"PRAGMA cell_size_check=ON", "PRAGMA cell_size_check" + kept},
        {"PRAGMA trusted_schema=ON", "PRAGMA trusted_schema" + kept},
        // Defensive mode: no direct writes to a full-text table's own storage.
        {"UPDATE docs_content SET c0body = 'forged'", "table docs_content may not be modified"},
        // No trust in the schema: a view may not lead the pages' SQL into a virtual table.
        {"SELECT body FROM doc_view", "unsafe use of virtual table \"docs\""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.query);
        // Run through execute, which reports errors the same way select does.
        const Answer a = execute(QString::fromUtf8(c.query));
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value.toString().toStdString(), c.error);
    }
    // The connection is still whole and as it was.
    EXPECT_EQ(rows(QStringLiteral("SELECT 1 AS one")), (QJsonArray{QJsonObject{{"one", 1}}}));
    EXPECT_EQ(rows(QStringLiteral("PRAGMA foreign_keys")), (QJsonArray{QJsonObject{{"foreign_keys", 0}}}));
    EXPECT_EQ(rows(QStringLiteral("PRAGMA locking_mode")), (QJsonArray{QJsonObject{{"locking_mode", "normal"}}}));
    EXPECT_EQ(rows(QStringLiteral("PRAGMA mmap_size")), (QJsonArray{QJsonObject{{"mmap_size", 0}}}));
    // The temporary view made earlier is still the only temporary object.
    EXPECT_EQ(rows(QStringLiteral("SELECT group_concat(name) AS n FROM sqlite_temp_master")), (QJsonArray{QJsonObject{{"n", "leak"}}}));
    // The full-text table's own storage still holds its row.
    EXPECT_EQ(rows(QStringLiteral("SELECT c0body AS body FROM docs_content")), (QJsonArray{QJsonObject{{"body", "kept"}}}));
    // Table-valued functions the library brings are no tables made by the pages.
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM json_each('[1,2]')")), (QJsonArray{QJsonObject{{"value", 1}}, QJsonObject{{"value", 2}}}));
}

TEST_F(SqlPluginTest, PagesReadPragmasAndSetNone) {
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE accounts (uid TEXT PRIMARY KEY, hg_uid TEXT)"));
    mustExecute(QStringLiteral("CREATE INDEX idx_hg ON accounts(hg_uid)"));
    // Readings taken before the refused writes, to show afterwards that nothing changed.
    const QStringList reads = {"PRAGMA query_only", "PRAGMA user_version", "PRAGMA cache_size", "PRAGMA secure_delete", "PRAGMA hard_heap_limit",
                               "PRAGMA max_page_count", "PRAGMA temp_store", "PRAGMA application_id"};
    std::vector<QJsonArray> before;
    for (const QString& q : reads) before.push_back(rows(q));
    const QString refusal = QStringLiteral(" cannot be changed: pages read pragmas but set none");
    struct Case {
        const char* query;
        const char* name;
    };
    const Case writes[] = {
        {"PRAGMA hard_heap_limit=1500000", "hard_heap_limit"},
        {"PRAGMA query_only=ON", "query_only"},
        {"PRAGMA max_page_count = 10", "max_page_count"},
        {"PRAGMA ignore_check_constraints=1", "ignore_check_constraints"},
        {"PRAGMA secure_delete=1", "secure_delete"},
        {"PRAGMA main.journal_size_limit=1", "journal_size_limit"},
        {"PRAGMA cache_size(10)", "cache_size"},
        {"PRAGMA user_version=3", "user_version"},
        {"PRAGMA application_id=5", "application_id"},
        {"PRAGMA soft_heap_limit=1", "soft_heap_limit"},
        {"PRAGMA threads=2", "threads"},
        {"PRAGMA temp_store=MEMORY", "temp_store"},
        {"PRAGMA legacy_alter_table=1", "legacy_alter_table"},
        {"PRAGMA defer_foreign_keys=1", "defer_foreign_keys"},
        {"PRAGMA wal_checkpoint(TRUNCATE)", "wal_checkpoint"},
        {"PRAGMA optimize(0x10002)", "optimize"},
    };
    for (const Case& c : writes) {
        SCOPED_TRACE(c.query);
        const Answer a = execute(QString::fromUtf8(c.query));
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value.toString(), QStringLiteral("PRAGMA ") + QString::fromUtf8(c.name) + refusal);
    }
    // Every reading is the same as before.
    for (std::size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(rows(reads[i]), before[i]) << reads[i].toStdString();
    // The schema reads and checks that take a name or a number.
    struct Read {
        const char* query;
        qsizetype rows;
    };
    // Expected row counts. index_list(accounts) has 2: idx_hg and the automatic index of the
    // primary key; index_xinfo(idx_hg) has 2: the indexed column and the rowid.
    const Read schema[] = {
        {"PRAGMA table_info(accounts)", 2},
        {"PRAGMA main.table_info('accounts')", 2},
        {"SELECT name FROM pragma_table_info('accounts')", 2},
        {"PRAGMA table_xinfo(accounts)", 2},
        {"PRAGMA table_list(accounts)", 1},
        {"PRAGMA index_list(accounts)", 2},
        {"PRAGMA index_info(idx_hg)", 1},
        {"PRAGMA index_xinfo(idx_hg)", 2},
        {"PRAGMA foreign_key_list(accounts)", 0},
        {"PRAGMA foreign_key_check(accounts)", 0},
        {"PRAGMA integrity_check(1)", 1},
        {"PRAGMA quick_check(accounts)", 1},
    };
    for (const Read& r : schema) {
        SCOPED_TRACE(r.query);
        EXPECT_EQ(rows(QString::fromUtf8(r.query)).size(), r.rows);
    }
    // Nothing took: memory as before, the store writable.
    EXPECT_TRUE(select(QStringLiteral("SELECT length(zeroblob(3000000)) AS n")).ok);
    mustExecute(QStringLiteral("INSERT INTO accounts VALUES ('a', 'b')"));
}

TEST_F(SqlPluginTest, TheRefusedFunctionsAnswerTheRefusalOnEveryRoute) {
    loadOk();
    // Each entry pairs a function's name, as the refusal gives it, with a call of it.
    const char* const calls[][2] = {
        {"load_extension", "load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0', 'sqlite3_fts5_init')"},
        {"fts3_tokenizer", "fts3_tokenizer('simple')"},
        {"fts3_tokenizer", "fts3_tokenizer('x', x'4141414141414141')"},
        {"fts5", "fts5(NULL)"},
        {"rtreenode", "rtreenode(2, x'000100000000000000010000000000000000')"},
        {"rtreedepth", "rtreedepth(x'0003')"},
        {"readfile", "readfile('/etc/passwd')"},
        {"writefile", "writefile('/tmp/qlmr-written', 'x')"},
        {"edit", "edit('x')"},
    };
    // Each route: statements run in turn until one fails; %1 names the objects, %2 is the call.
    struct Route {
        const char* what;
        std::vector<const char*> steps;
    };
    // Each route hides the call inside a schema object (a DEFAULT, a generated column, a trigger
    // or a view, temporary or in main) and then uses the object.
    const Route routes[] = {
        {"TEMP table DEFAULT", {"CREATE TEMP TABLE d%1 (id INTEGER PRIMARY KEY, a DEFAULT (%2))", "INSERT INTO d%1 (id) VALUES (1)", "SELECT a FROM d%1"}},
        {"table DEFAULT", {"CREATE TABLE md%1 (id INTEGER PRIMARY KEY, a DEFAULT (%2))", "INSERT INTO md%1 (id) VALUES (1)", "SELECT a FROM md%1"}},
        {"TEMP generated column", {"CREATE TEMP TABLE g%1 (x, y AS (%2))", "INSERT INTO g%1 (x) VALUES (1)", "SELECT y FROM g%1"}},
        {"generated column", {"CREATE TABLE mg%1 (x, y AS (%2))", "INSERT INTO mg%1 (x) VALUES (1)", "SELECT y FROM mg%1"}},
        {"TEMP trigger", {"CREATE TEMP TABLE t%1 (x)", "CREATE TEMP TRIGGER tr%1 AFTER INSERT ON t%1 BEGIN SELECT %2; END", "INSERT INTO t%1 VALUES (1)"}},
        {"trigger", {"CREATE TABLE mt%1 (x)", "CREATE TRIGGER mtr%1 AFTER INSERT ON mt%1 BEGIN SELECT %2; END", "INSERT INTO mt%1 VALUES (1)"}},
        {"TEMP view", {"CREATE TEMP VIEW v%1 AS SELECT %2 AS a", "SELECT a FROM v%1"}},
        {"view", {"CREATE VIEW mv%1 AS SELECT %2 AS a", "SELECT a FROM mv%1"}},
    };
    int n = 0;
    for (const auto& [name, call] : calls) {
        for (const Route& route : routes) {
            SCOPED_TRACE(std::string(call) + " through " + route.what);
            // n numbers the objects, so each of the 9 calls through 8 routes, 72 runs in all,
            // makes objects of its own.
            ++n;
            std::optional<Answer> failed;
            for (const char* step : route.steps) {
                // .arg(n) fills %1 and then .arg(call) fills %2, the lowest placeholder left.
                const Answer a = execute(QString::fromUtf8(step).arg(n).arg(QString::fromUtf8(call)));
                // Steps run in turn until one fails; the first failure is the answer compared
                // below.
                if (!a.ok) {
                    failed = a;
                    break;
                }
            }
            // Some step of every route must fail.
            ASSERT_TRUE(failed.has_value()) << "every step ran";
            // Whichever step it was, the answer is the function refusal.
            EXPECT_EQ(failed->value.toString(), QStringLiteral("function %1() cannot be called: it reaches files or native code").arg(name));
        }
    }
    // writefile never ran.
    EXPECT_FALSE(fs::exists("/tmp/qlmr-written"));
}

// The statements the record store sends, in its order, on a database of an earlier version.
TEST_F(SqlPluginTest, TheStoresOwnStatementsRunOnTheHardenedConnection) {
    {
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "userdata" / "quillamar.db").string().c_str(), &old), SQLITE_OK);
        // A file of an earlier version: accounts without hg_uid and provider.
        ASSERT_EQ(sqlite3_exec(old, "CREATE TABLE accounts (uid TEXT PRIMARY KEY, channel_name TEXT NOT NULL, roles TEXT NOT NULL, added_at INTEGER NOT NULL)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(old);
    }
    loadOk();
    // The upgraded file is opened writable.
    EXPECT_EQ(rows(QStringLiteral("PRAGMA query_only")), (QJsonArray{QJsonObject{{"query_only", 0}}}));
    // The shared shape of both record tables: %1 the item columns, %2 an optional is_free column,
    // %3 the category default.
    const QString records = QStringLiteral(
        "record_uid TEXT PRIMARY KEY, uid TEXT NOT NULL, pool_id TEXT NOT NULL, pool_name TEXT NOT NULL, %1, rarity INTEGER NOT NULL, "
        "is_new INTEGER NOT NULL, %2gacha_ts TEXT NOT NULL, seq_id TEXT NOT NULL, fetched_at INTEGER NOT NULL, category TEXT NOT NULL "
        "DEFAULT '%3', FOREIGN KEY (uid) REFERENCES accounts(uid)");
    mustExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS accounts (uid TEXT PRIMARY KEY, hg_uid TEXT, provider TEXT, "
                               "channel_name TEXT NOT NULL, roles TEXT NOT NULL, added_at INTEGER NOT NULL)"));
    // CREATE IF NOT EXISTS leaves the old 4-column table as it was.
    EXPECT_EQ(rows(QStringLiteral("PRAGMA table_info(accounts)")).size(), 4);
    mustExecute(QStringLiteral("ALTER TABLE accounts ADD COLUMN hg_uid TEXT"));
    mustExecute(QStringLiteral("ALTER TABLE accounts ADD COLUMN provider TEXT"));
    mustExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS gacha_records (%1)")
                    .arg(records.arg(QStringLiteral("char_id TEXT NOT NULL, char_name TEXT NOT NULL"), QStringLiteral("is_free INTEGER NOT NULL, "),
                                     QStringLiteral("character"))));
    mustExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS weapon_records (%1)")
                    .arg(records.arg(QStringLiteral("weapon_id TEXT NOT NULL, weapon_name TEXT NOT NULL, weapon_type TEXT NOT NULL"), QString(),
                                     QStringLiteral("weapon"))));
    for (const char* index : {"idx_gacha_uid ON gacha_records(uid)", "idx_gacha_ts ON gacha_records(gacha_ts)", "idx_weapon_uid ON weapon_records(uid)",
                              "idx_weapon_ts ON weapon_records(gacha_ts)", "idx_gacha_uid_order ON gacha_records(uid, gacha_ts, seq_id)",
                              "idx_weapon_uid_order ON weapon_records(uid, gacha_ts, seq_id)"}) {
        mustExecute(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + QString::fromLatin1(index));
    }
    // The two ALTERs added hg_uid and provider: 6 columns.
    EXPECT_EQ(rows(QStringLiteral("PRAGMA table_info(accounts)")).size(), 6);

    mustExecute(QStringLiteral("INSERT OR REPLACE INTO accounts (uid, hg_uid, provider, channel_name, roles, added_at) VALUES ($1, $2, $3, $4, $5, $6)"),
                {"1:777", "777", "hypergryph", QStringLiteral("主号"), "[]", 1700000000000LL});
    const QString gachaInsert = QStringLiteral(
        "INSERT OR IGNORE INTO gacha_records (record_uid, uid, pool_id, pool_name, char_id, char_name, rarity, is_new, is_free, gacha_ts, "
        "seq_id, fetched_at, category) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)");
    // A record of an account without an account row: the reference is not enforced.
    for (const char* uid : {"1:777", "1:888"}) {
        const QString key = QString::fromLatin1(uid);
        EXPECT_EQ(execute(gachaInsert, {key + "_char_1", key, "special_1", QStringLiteral("限定"), "c1", "C", 6, 1, 0, "1700000000000", "1", 1, "character"})
                      .value.toArray()
                      .at(0)
                      .toInteger(),
                  1);
    }
    // The all-or-nothing form: one statement for many rows.
    QJsonObject many = atomicArgs(url, "file", QStringLiteral("INSERT OR IGNORE INTO weapon_records (record_uid, uid, pool_id, pool_name, weapon_id, "
                                                              "weapon_name, weapon_type, rarity, is_new, gacha_ts, seq_id, fetched_at, category) VALUES "
                                                              "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)"),
                                  {}, true);
    many.insert("rows", QJsonArray{QJsonArray{"1:777_weapon_5", "1:777", "w", "W", "w1", "W1", "sword", 5, 0, "1700000000001", "5", 2, "weapon"}});
    // One row changed, and its rowid in weapon_records is 1.
    EXPECT_EQ(call(QStringLiteral("execute"), many).value, (QJsonArray{1, 1}));

    struct Read {
        const char* query;
        QJsonArray values;
        qsizetype rows;
    };
    const Read reads[] = {
        {"SELECT uid, hg_uid, provider, channel_name, roles, added_at FROM accounts ORDER BY added_at DESC", {}, 1},
        {"SELECT * FROM gacha_records WHERE uid = $1 ORDER BY gacha_ts DESC, seq_id DESC", {"1:777"}, 1},
        {"SELECT * FROM weapon_records ORDER BY gacha_ts DESC, seq_id DESC", {}, 1},
        {"SELECT rowid AS page_key, * FROM gacha_records WHERE uid = $4 AND (gacha_ts, seq_id, rowid) < ($1, $2, $3) "
         "ORDER BY gacha_ts DESC, seq_id DESC, rowid DESC LIMIT 5000",
         {"1800000000000", "9", 99, "1:777"}, 1},
        {"SELECT record_uid FROM gacha_records", {}, 2},
        {"SELECT (SELECT count(*) FROM gacha_records) AS chars, (SELECT count(*) FROM weapon_records) AS weapons", {}, 1},
        {"SELECT 1 FROM gacha_records WHERE record_uid <> uid || $1 || seq_id LIMIT 1", {"_char_"}, 0},
        {"SELECT uid, seq_id FROM gacha_records GROUP BY uid, seq_id HAVING COUNT(*) > 1", {}, 0},
        {"SELECT record_uid FROM gacha_records WHERE uid = $1 AND seq_id = $2 ORDER BY record_uid ASC", {"1:777", "1"}, 1},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.query);
        EXPECT_EQ(rows(QString::fromUtf8(r.query), r.values).size(), r.rows);
    }
    EXPECT_TRUE(call(QStringLiteral("select"), {{"db", url}, {"query", "SELECT * FROM gacha_records ORDER BY gacha_ts DESC, seq_id DESC"}, {"compact", true}}).ok);
    // The account-key move, then the deletes; removing the account keeps its records.
    mustExecute(QStringLiteral("UPDATE OR IGNORE gacha_records SET uid = $1, record_uid = REPLACE(record_uid, $2, $3) WHERE uid = $4"),
                {"1:999", "1:888_char_", "1:999_char_", "1:888"});
    // Deletes nothing left under 1:888: its record has already moved.
    mustExecute(QStringLiteral("DELETE FROM gacha_records WHERE uid = $1"), {"1:888"});
    mustExecute(QStringLiteral("DELETE FROM accounts WHERE uid = $1"), {"1:777"});
    mustExecute(QStringLiteral("DELETE FROM weapon_records WHERE record_uid = $1"), {"none"});
    // 1:777's record stays after its account is deleted, and the moved record reads under 1:999.
    EXPECT_EQ(rows(QStringLiteral("SELECT group_concat(record_uid, ' ') AS r FROM (SELECT record_uid FROM gacha_records ORDER BY record_uid)")),
              (QJsonArray{QJsonObject{{"r", "1:777_char_1 1:999_char_1"}}}));
}

TEST_F(SqlPluginTest, AFileThatIsNotADatabaseIsNeverWritten) {
    const fs::path file = dir / "userdata" / "quillamar.db";
    std::string random(8192, '\0');
    // A fixed, repeatable pattern of bytes that is not a database file.
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) % 251);
    std::string zeroedHeader = random;
    // The same bytes with the first 100 bytes, the size of SQLite's header, zeroed.
    std::fill_n(zeroedHeader.begin(), 100, '\0');
    for (const std::string& content : {random, zeroedHeader}) {
        { std::ofstream(file, std::ios::binary) << content; }
        // Each load tries again, and fails again, without touching the file.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Answer a = load(url);
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(a.value.toString(), QStringLiteral("file is not a database"));
        }
        // Two failed loads left the bytes unchanged.
        EXPECT_EQ(fileBytes(file), content);
        // And made no log beside them.
        EXPECT_FALSE(fs::exists(fs::path(file).concat("-wal")));
    }
    // A file of an earlier version (not in WAL yet) cut in half: checked before its header is
    // turned to WAL, refused, and left as it was.
    fs::remove(file);
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &old), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(old,
                           "CREATE TABLE t (a TEXT); WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 5000) "
                           "INSERT INTO t SELECT printf('%0100d', i) FROM k",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(old);
    // Halves the file, so pages the schema points to are missing.
    fs::resize_file(file, fs::file_size(file) / 2);
    const std::string cut = fileBytes(file);
    const Answer damaged = load(url);
    EXPECT_FALSE(damaged.ok);
    // The damage is found and refused while the file is opened, and the file keeps its cut bytes.
    EXPECT_EQ(damaged.value.toString(), QStringLiteral("database disk image is malformed"));
    EXPECT_EQ(fileBytes(file), cut);

    fs::remove(file);
    // A folder at the database's path.
    fs::create_directory(file);
    const Answer folder = load(url);
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.value.toString(), QStringLiteral("unable to open database file"));
    // The folder stays a folder.
    EXPECT_TRUE(fs::is_directory(file));
}

// Root ignores file modes: the case runs in a child process that has given up root.
std::string asUnprivilegedUser(const std::function<std::string()>& body) {
    int fds[2];
    // Fails with a text instead of an exception, so the case's comparison shows it.
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        // Only root gives up its rights, to uid and gid 65534; setgid first, because after setuid
        // a non-root process can no longer change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) out = "cannot drop root";
        else out = body();
        // The written count is not checked: a short write shows as a different text in the
        // comparison.
        [[maybe_unused]] const auto written = write(fds[1], out.data(), out.size());
        // _exit ends the child at once, without running the test framework's destructors or exit
        // handlers a second time.
        _exit(0);
    }
    // The parent's copy of the write end is closed, so read sees the end of the pipe when the
    // child exits.
    close(fds[1]);
    std::string out;
    char buf[512];
    // Reads until the child's end is closed.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

TEST_F(SqlPluginTest, AFileThatCanBeReadButNotWrittenIsOpenedReadOnly) {
    loadOk();
    mustExecute(QStringLiteral("CREATE TABLE t (a TEXT)"));
    mustExecute(QStringLiteral("INSERT INTO t VALUES ('stored')"));
    plugin.reset();  // closed: the WAL is folded in and removed
    const fs::path folder = dir / "userdata";
    const fs::path file = folder / "quillamar.db";
    ASSERT_FALSE(fs::exists(fs::path(file).concat("-wal")));
    const std::string before = fileBytes(file);
    // The case folder is made readable and searchable by others, so the child that gave up root
    // can reach the file.
    chmod(dir.c_str(), 0755);
    struct Case {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
    };
    const Case cases[] = {
        {"write-protected file", 0755, 0444},
        {"write-protected folder and file", 0555, 0444},
        {"write-protected folder, writable file", 0555, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's folder and file modes.
        chmod(folder.c_str(), c.folderMode);
        chmod(file.c_str(), c.fileMode);
        const std::string seen = asUnprivilegedUser([&] {
            sql::Database db;
            if (auto err = db.open(file.string())) return "open: " + err->toStdString();
            const sql::Outcome mode = db.select(QStringLiteral("PRAGMA query_only"), {});
            const sql::Outcome read = db.select(QStringLiteral("SELECT a FROM t"), {});
            const sql::Outcome write = db.execute(QStringLiteral("INSERT INTO t VALUES ('new')"), {});
            // The same insert through executeAll, the batch form.
            const sql::BatchOutcome batch = db.executeAll({{QStringLiteral("INSERT INTO t VALUES ('new')"), {}}});
            return std::string(db.isReadOnly() ? "read-only" : "writable") + " | " + show(mode.value) + " | " + show(read.value) + " | " +
                   write.error.toStdString() + " | " + batch.error.toStdString();
        });
        // Read-only, query_only on, the row readable, and both write routes refused with SQLite's
        // read-only error.
        EXPECT_EQ(seen, R"(read-only | [[{"query_only":1}]] | [[{"a":"stored"}]] | attempt to write a readonly database | attempt to write a readonly database)");
        // The folder is made writable again before the next case.
        chmod(folder.c_str(), 0755);
        // No case wrote to the file.
        EXPECT_EQ(fileBytes(file), before);
    }
}

}  // namespace
}  // namespace qlmr
