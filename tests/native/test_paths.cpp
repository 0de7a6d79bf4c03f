/*
 * Checks that text crossing between QString, std::filesystem::path and UTF-8 keeps every
 * character, then runs the program's own path handling inside folders named in Chinese. The
 * ChineseFolder fixture builds a fresh temporary tree for each test, points the fake platform's
 * executable and roaming folders into it, and inherits the suite-wide minisign keys. Its tests
 * cover the database-path command with its migration from the old roaming location, the file scope
 * and the fs plugin's write command, and the updater's package writer, signed commit and
 * move-aside replacement.
 */
#include "commands/commands.h"
#include "fakes.h"
#include "platform/paths.h"
#include "plugins/plugins.h"
#include "plugins/sql_database.h"
#include "plugins/updater_core.h"
#include "test_minisign_tool.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace qlmr;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exactly as written, for byte-for-byte comparison.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PathText, CrossesBetweenQtTextAndPathsWithoutLoss) {
    // The cases include a four-byte UTF-8 sequence given as escapes, spaces, and a relative path.
    for (const char* text : {"/tmp/数据/存档 1.db", "/home/玩家/\xF0\x9F\x98\x80 emoji/quillamar", "/opt/Ünïcödé/q", "相对/目录"}) {
        SCOPED_TRACE(text);
        const QString q = QString::fromUtf8(text);
        const fs::path p = toFsPath(q);
        // native() is compared with the UTF-8 bytes, so the path must hold exactly those bytes.
        EXPECT_EQ(p.native(), text);  // the bytes the system takes
        EXPECT_EQ(fromFsPath(p), q);
        EXPECT_EQ(unicodeText(p), q);
        EXPECT_EQ(utf8Name(p), text);
    }
    // operator/ mixes converted parts with a plain ASCII part, and the result converts back with
    // '/' separators.
    EXPECT_EQ(fromFsPath(toFsPath(QStringLiteral("/数据")) / "userdata" / toFsPath(QStringLiteral("存档"))),
              QStringLiteral("/数据/userdata/存档"));
    // Bytes that are not UTF-8 have no Unicode text.
    EXPECT_FALSE(unicodeText(fs::path("/tmp/\xff\xfe.db")));
}

// The program's own path handling with every folder named in Chinese: the database location and
// its copy from the old place, the file scope, the updater's temporary file and its install.
class ChineseFolder : public qlmr::testing::TwoKeysTest {
protected:
    // SetUp runs before each test, so every test gets its own temporary tree; the executable path
    // is set, but no file is created there.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = toFsPath(tmp.path()) / toFsPath(QStringLiteral("玩家 的 文件夹"));
        program = root / toFsPath(QStringLiteral("程序"));
        fs::create_directories(program);
        app.fakePlatform().exe = program / "quillamar";
        app.fakePlatform().roaming = root / toFsPath(QStringLiteral("漫游"));
    }

    QTemporaryDir tmp;
    fs::path root, program;
    test::FakeApp app;
};

TEST_F(ChineseFolder, TheDatabaseIsFoundCopiedAndOpened) {
    // The old database sits under roaming; the dereference relies on SetUp having set roaming.
    const fs::path oldFile = *app.fakePlatform().roaming / "com.quillamar.dev" / "quillamar.db";
    fs::create_directories(oldFile.parent_path());
    sqlite3* old = nullptr;
    // sqlite3_open takes a UTF-8 file name, which is why utf8Name is used.
    ASSERT_EQ(sqlite3_open(utf8Name(oldFile).c_str(), &old), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(old, "CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('抽卡')", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(old);

    test::Call c(QStringLiteral("prepare_db_path"));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(invokeHandler(app, c.inv));
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(c.ok()) << c.value().toString().toStdString();
    const fs::path dbFile = program / "userdata" / "quillamar.db";
    // The answer is "sqlite:" followed by the path below the program folder, written with forward
    // slashes.
    const QString expected = QStringLiteral("sqlite:") + tmp.path() + QStringLiteral("/玩家 的 文件夹/程序/userdata/quillamar.db");
    EXPECT_EQ(c.value().toString(), expected);
    // The log line carries the copied file's size in bytes, the old path and the new path, and
    // ends in one newline.
    EXPECT_EQ(QString::fromStdString(log), QStringLiteral("[db] 已从旧路径迁移数据库 (") + QString::number(fs::file_size(dbFile)) +
                                               QStringLiteral(" bytes): ") + fromFsPath(oldFile) + QStringLiteral(" -> ") +
                                               fromFsPath(dbFile) + QLatin1Char('\n'));

    // The SQL plugin opens the text of that answer.
    sql::Database db;
    // mid(7) drops "sqlite:"; the test expects open to return a false value when it succeeds.
    ASSERT_FALSE(db.open(c.value().toString().mid(7).toStdString()));
    const sql::Outcome rows = db.select(QStringLiteral("SELECT name FROM t"), {});
    ASSERT_TRUE(rows.ok) << rows.error.toStdString();
    EXPECT_EQ(rows.value.toArray().first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("抽卡"));
}

TEST_F(ChineseFolder, TheFileScopeAdmitsAndWritesBelowItsFolders) {
    const fs::path downloads = root / toFsPath(QStringLiteral("下载"));
    fs::create_directories(downloads / toFsPath(QStringLiteral("导出")));
    // One scope entry allows everything below the created subfolder of $DOWNLOAD.
    const Scope scope{{ScopeEntry{{}, QStringLiteral("$DOWNLOAD/导出/**")}}, {}};
    // The resolver knows only DOWNLOAD, and any other variable yields no path.
    const FileScope fromPattern({&scope}, [&](const QString& var) -> std::optional<fs::path> {
        if (var == QLatin1String("DOWNLOAD")) return downloads;
        return std::nullopt;
    });
    EXPECT_TRUE(fromPattern.allowed(downloads / toFsPath(QStringLiteral("导出/记录 2025.json"))));
    // A file directly in downloads is outside the pattern's subfolder.
    EXPECT_FALSE(fromPattern.allowed(downloads / toFsPath(QStringLiteral("其他.json"))));

    // The write command: the page's path text in, the file at that place out.
    app.fileScope().admitTree(downloads);
    const auto plugin = makeFsPlugin();
    const QString inside = fromFsPath(downloads) + QStringLiteral("/导出/记录.csv");
    test::Call write(QStringLiteral("plugin:fs|write_text_file"), QJsonObject{{"path", inside}, {"contents", QStringLiteral("名称\n")}});
    // handle returning true means the call was answered; success or failure is then read from the
    // call.
    ASSERT_TRUE(plugin->handle(app, QStringLiteral("write_text_file"), write.inv, AclDecision{true, {}}));
    EXPECT_TRUE(write.ok()) << write.value().toString().toStdString();
    EXPECT_EQ(readFile(downloads / toFsPath(QStringLiteral("导出/记录.csv"))), "名称\n");

    // The refused folder is never created, so the refusal comes from the scope check, and the
    // message echoes the path text as given.
    const QString outside = fromFsPath(root) + QStringLiteral("/桌面/记录.csv");
    test::Call refused(QStringLiteral("plugin:fs|write_text_file"), QJsonObject{{"path", outside}, {"contents", QStringLiteral("x")}});
    ASSERT_TRUE(plugin->handle(app, QStringLiteral("write_text_file"), refused.inv, AclDecision{true, {}}));
    EXPECT_EQ(refused.value().toString(), QStringLiteral("forbidden path: ") + outside);
}

TEST_F(ChineseFolder, TheUpdateIsWrittenBesideTheExecutableAndPutInItsPlace) {
    const fs::path exe = *app.fakePlatform().executablePath().value;
    std::ofstream(exe, std::ios::binary) << "old";
    const QByteArray package = "new executable";
    QString error;
    updater::PackageWriter writer(exe);
    ASSERT_TRUE(writer.open(&error)) << error.toStdString();
    // The temporary file lies in the executable's own folder and exists as soon as open succeeds.
    EXPECT_EQ(QFileInfo(writer.temporaryPath()).absolutePath(), fromFsPath(program));
    EXPECT_TRUE(fs::exists(toFsPath(writer.temporaryPath())));
    ASSERT_TRUE(writer.write(package, &error));
    const auto sig = minisign::parseSignature(tool->sign(trusted, package), &error);
    // The signature is made over exactly the bytes written, and after commit the executable holds
    // the package.
    ASSERT_TRUE(sig && writer.commit(trusted.parsed(), *sig, &error)) << error.toStdString();
    EXPECT_EQ(readFile(exe), "new executable");

    // The Windows road: the running file moved aside, the package in its place, the moved copy
    // found and removed at the next start.
    const fs::path next = program / "next";
    std::ofstream(next, std::ios::binary) << "newer";
    // The current executable is moved aside and next takes its name.
    ASSERT_TRUE(updater::moveAsideAndPutInPlace(next, exe, &error)) << error.toStdString();
    EXPECT_EQ(readFile(exe), "newer");
    const auto aside = updater::movedAsideCopies(exe);
    // Exactly one moved-aside copy is expected, holding the content from the earlier commit.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), "new executable");
    // removeFiles is expected to return an empty list here, and afterwards no moved-aside copy is
    // found.
    EXPECT_TRUE(updater::removeFiles(aside).empty());
    EXPECT_TRUE(updater::movedAsideCopies(exe).empty());
}

}  // namespace
