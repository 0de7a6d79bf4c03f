/*
 * Tests the prepare_db_path command. It answers with a 'sqlite:' address for a database file in a
 * userdata folder beside the executable, creates that folder, and copies a database from the older
 * per-user data location when no database file is present yet. The fixture points a FakeApp's
 * platform at a temporary tree and runs the handler while capturing stderr. Each test then
 * compares the answer, the files left behind and the logged line. Copies are checked through
 * SQLite itself, including a source in WAL mode and one beside a hot rollback journal, and the
 * source files must come out byte for byte unchanged.
 */
#include "commands/commands.h"
#include "fakes.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace qlmr;
using namespace qlmr::test;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// An ASSERT inside a void helper returns only from the helper, not from the test, so the caller
// keeps running after a failure.
void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// EXPECT rather than ASSERT, so the function can still return the handle, which the caller closes
// even after a failed open.
sqlite3* openDb(const fs::path& p) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    return db;
}

// The names stored in table t, in row order; "error: ..." when the file cannot be read as one.
std::string names(const fs::path& p) {
    sqlite3* db = nullptr;
    // Opening read-only means inspecting a result never creates a missing file or changes the file
    // under test. On failure SQLite may still hand back a handle, so it is closed before
    // returning.
    if (sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "error: open";
    }
    std::string out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM t ORDER BY rowid", -1, &st, nullptr) != SQLITE_OK) {
        out = std::string("error: ") + sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (!out.empty()) out += ',';
            out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
    }
    // sqlite3_finalize accepts a null statement, so this line is also correct after a failed
    // prepare.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Creates table t and runs the given insert; the names helper later reads that table back in row
// order.
void makeDb(const fs::path& p, const char* rows) {
    sqlite3* db = openDb(p);
    exec(db, "CREATE TABLE t (name TEXT)");
    exec(db, rows);
    sqlite3_close(db);
}

// Lays out the paths the handler is expected to use. The executable sits in 'program', the
// database goes into program/userdata, and the old copy lives under the fake roaming data folder,
// in a folder named after the app id.
struct PrepareDbPath : ::testing::Test {
    QTemporaryDir tmp;
    // This relies on tmp being declared above, because members are initialised in declaration
    // order.
    fs::path root = toFsPath(tmp.path());
    fs::path program = root / "program";
    fs::path dataDir = program / "userdata";
    fs::path dbFile = dataDir / "quillamar.db";
    fs::path oldDir = root / "xdg-data" / "com.quillamar.dev";
    fs::path oldFile = oldDir / "quillamar.db";
    FakeApp app;
    std::string log;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        fs::create_directories(program);
        fs::create_directories(oldDir);
        app.fakePlatform().exe = program / "quillamar";
        app.fakePlatform().roaming = root / "xdg-data";
    }

    // Stderr is captured around the call, so log holds only what this run printed. Both handled
    // and answered must be true; otherwise the test fails.
    Call run() {
        Call c(QStringLiteral("prepare_db_path"));
        testing::internal::CaptureStderr();
        const bool handled = invokeHandler(app, c.inv);
        log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(handled);
        EXPECT_TRUE(c.answered());
        return c;
    }

    QString answer() const { return QStringLiteral("sqlite:") + fromFsPath(dbFile); }

    // These are the temporary, journal, WAL and import files that may sit beside the target. None
    // may remain after a run, whether the copy succeeded or failed.
    bool leftovers() const {
        for (const char* name : {"quillamar.db.tmp", "quillamar.db.tmp-journal", "quillamar.db.tmp-wal", "quillamar.db.import"}) {
            if (fs::exists(dataDir / name)) return true;
        }
        return false;
    }
};

// With no old database, the folder is created, no file is made and nothing is logged. Clearing
// roaming checks that a platform with no data folder gives the same answer.
TEST_F(PrepareDbPath, FreshStartCreatesTheFolderAndCopiesNothing) {
    Call c = run();
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.value().toString(), answer());
    EXPECT_TRUE(fs::is_directory(dataDir));
    EXPECT_FALSE(fs::exists(dbFile));
    EXPECT_EQ(log, "");

    app.fakePlatform().roaming.reset();
    Call again = run();
    EXPECT_EQ(again.value().toString(), answer());
    EXPECT_EQ(log, "");
}

// A stale '.tmp' file is planted first to show it does not block the copy. The log line records
// the copied file's size and both paths. The later runs show that a copy happens only while the
// target file is missing: replacing the old file changes nothing until the target is deleted.
TEST_F(PrepareDbPath, CopiesTheOldDatabaseOnceAndLogsItsSize) {
    makeDb(oldFile, "INSERT INTO t VALUES ('a'), ('b')");
    const std::string oldBytes = readFile(oldFile);
    fs::create_directories(dataDir);
    writeFile(dataDir / "quillamar.db.tmp", "stale");

    Call c = run();
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.value().toString(), answer());
    EXPECT_EQ(names(dbFile), "a,b");
    EXPECT_EQ(log, "[db] 已从旧路径迁移数据库 (" + std::to_string(fs::file_size(dbFile)) + " bytes): " + oldFile.string() +
                       " -> " + dbFile.string() + "\n");
    EXPECT_EQ(readFile(oldFile), oldBytes);
    EXPECT_FALSE(leftovers());

    // Once the database file exists the old one is no longer read.
    makeDb(oldDir / "other.db", "INSERT INTO t VALUES ('x')");
    fs::rename(oldDir / "other.db", oldFile);
    run();
    EXPECT_EQ(log, "");
    EXPECT_EQ(names(dbFile), "a,b");

    // A deleted database file is copied again from the old one.
    fs::remove(dbFile);
    run();
    EXPECT_EQ(names(dbFile), "x");
    EXPECT_NE(log.find("[db] 已从旧路径迁移数据库 ("), std::string::npos);
}

TEST_F(PrepareDbPath, KeepsAnExistingDatabaseUnchanged) {
    makeDb(oldFile, "INSERT INTO t VALUES ('old')");
    fs::create_directories(dataDir);
    makeDb(dbFile, "INSERT INTO t VALUES ('mine')");
    const std::string bytes = readFile(dbFile);
    Call c = run();
    EXPECT_EQ(c.value().toString(), answer());
    EXPECT_EQ(readFile(dbFile), bytes);
    EXPECT_EQ(log, "");
}

// userdata exists as a plain file. The command still answers ok with the usual address, logs one
// line starting with the failure prefix, and leaves that file alone.
TEST_F(PrepareDbPath, UserdataAsAPlainFileCountsAsPresentAndTheCopyFails) {
    makeDb(oldFile, "INSERT INTO t VALUES ('a')");
    writeFile(dataDir, "not a folder");
    Call c = run();
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.value().toString(), answer());
    EXPECT_EQ(log.rfind("[db] 数据库迁移失败: ", 0), 0u) << log;
    EXPECT_EQ(log.back(), '\n');
    EXPECT_EQ(readFile(dataDir), "not a folder");
}

// The executable is placed below a plain file, so creating the folder fails with a not-a-directory
// error. The message ends in the '(os error N)' form, and nothing is copied or logged.
TEST_F(PrepareDbPath, RejectsWhenTheFolderCannotBeCreatedAndCopiesNothing) {
    makeDb(oldFile, "INSERT INTO t VALUES ('a')");
    // Running as root defeats permission bits; a plain file in the way fails the same call.
    writeFile(root / "blocked", "");
    app.fakePlatform().exe = root / "blocked" / "quillamar";
    Call c = run();
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.value().toString(), QStringLiteral("创建 userdata 目录失败: Not a directory (os error 20)"));
    EXPECT_EQ(log, "");
}

// First the platform reports an error for the executable path. Then a bare file name with no
// parent folder produces the second refusal.
TEST_F(PrepareDbPath, RejectsWithoutAnExecutablePathOrItsFolder) {
    app.fakePlatform().exeError = SysError{2, QStringLiteral("No such file or directory")};
    Call c = run();
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.value().toString(), QStringLiteral("获取 exe 路径失败: No such file or directory (os error 2)"));

    app.fakePlatform().exeError.reset();
    app.fakePlatform().exe = "quillamar";
    Call bare = run();
    EXPECT_FALSE(bare.ok());
    EXPECT_EQ(bare.value().toString(), QStringLiteral("无法获取 exe 所在目录"));
}

// The folder name is not valid UTF-8, so the database path cannot be turned into text and the
// command refuses.
TEST_F(PrepareDbPath, RejectsAPathThatIsNotUnicodeText) {
    const fs::path odd = root / "\xff\xfe";
    fs::create_directories(odd);
    app.fakePlatform().exe = odd / "quillamar";
    Call c = run();
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.value().toString(), QStringLiteral("数据库路径编码无效"));
}

TEST_F(PrepareDbPath, TakesWalContentIntoOneFileAndLeavesTheOldFilesAsTheyAre) {
    sqlite3* writer = openDb(oldFile);
    // With autocheckpoint off, the committed rows stay in the -wal file while the writer is open.
    // The copy must therefore read them through SQLite rather than copy the main file, and the
    // target ends up as one file without its own -wal.
    exec(writer, "PRAGMA journal_mode=WAL");
    exec(writer, "PRAGMA wal_autocheckpoint=0");
    exec(writer, "CREATE TABLE t (name TEXT)");
    exec(writer, "INSERT INTO t VALUES ('in-wal-1'), ('in-wal-2')");
    const fs::path wal = fs::path(oldFile).concat("-wal");
    ASSERT_GT(fs::file_size(wal), 0u);
    const std::string oldBytes = readFile(oldFile);
    const std::string walBytes = readFile(wal);

    Call c = run();
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(names(dbFile), "in-wal-1,in-wal-2");
    EXPECT_FALSE(fs::exists(fs::path(dbFile).concat("-wal")));
    EXPECT_EQ(readFile(oldFile), oldBytes);
    EXPECT_EQ(readFile(wal), walBytes);
    EXPECT_FALSE(leftovers());
    sqlite3_close(writer);
}

// The child sets a one-page cache, so its uncommitted insert of 200 random rows spills pages to
// the database file. It then exits without committing or closing, which leaves a hot journal. The
// copy must show only the committed row.
TEST_F(PrepareDbPath, SnapshotsOnlyCommittedRowsBesideAHotJournal) {
    makeDb(oldFile, "INSERT INTO t VALUES ('committed')");
    // A writer that dies inside a transaction whose pages already reached the file.
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(oldFile.c_str(), &db);
        sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN; INSERT INTO t SELECT hex(randomblob(2000)) FROM "
                         "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 200) SELECT i FROM n);",
                     nullptr, nullptr, nullptr);
        // _exit skips exit handlers and stream flushing, so the child stops as an interrupted
        // writer would.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const fs::path journal = fs::path(oldFile).concat("-journal");
    ASSERT_TRUE(fs::exists(journal));
    const std::string oldBytes = readFile(oldFile);
    const std::string journalBytes = readFile(journal);

    Call c = run();
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(names(dbFile), "committed");
    // The recovery happened on a private copy: the old file and its journal are as they were.
    EXPECT_EQ(readFile(oldFile), oldBytes);
    EXPECT_EQ(readFile(journal), journalBytes);
    EXPECT_FALSE(leftovers());
}

// A source of 8192 'x' bytes is not a database. The command still answers ok, logs the failure,
// and leaves neither a target nor any temporary file.
TEST_F(PrepareDbPath, AFailedCopyLeavesNoDatabaseFile) {
    writeFile(oldFile, std::string(8192, 'x'));
    Call c = run();
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.value().toString(), answer());
    EXPECT_EQ(log.rfind("[db] 数据库迁移失败: file is not a database", 0), 0u) << log;
    EXPECT_FALSE(fs::exists(dbFile));
    EXPECT_FALSE(leftovers());
    EXPECT_EQ(readFile(oldFile), std::string(8192, 'x'));
}

}  // namespace
