#include "commands.h"
#include "db_path.h"

#include "host/app_api.h"
#include "host/context.h"
#include "platform/platform.h"
#include "platform/paths.h"

#include <sqlite3.h>

#include <cstdio>
#include <system_error>

namespace qlmr {
namespace {

namespace fs = std::filesystem;

// Follows links; an entry whose attributes cannot be read counts as absent.
bool entryExists(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    return !ec && fs::exists(st);
}

void logLine(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

QString sqliteError(sqlite3* db, int rc) {
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + QStringLiteral(" (os error ") +
           QString::number(rc) + QLatin1Char(')');
}

// Backs up one database file into a new file; SQLite reads the source the way its writer left it,
// a journal or WAL file beside it included.
std::optional<QString> backupInto(const fs::path& from, const fs::path& to) {
    sqlite3* src = nullptr;
    int rc = sqlite3_open_v2(utf8Name(from).c_str(), &src, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        QString err = sqliteError(src, rc);
        sqlite3_close(src);
        return err;
    }
    sqlite3* dst = nullptr;
    rc = sqlite3_open_v2(utf8Name(to).c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::optional<QString> error;
    if (rc != SQLITE_OK) {
        error = sqliteError(dst, rc);
    } else if (sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main")) {
        rc = sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) error = sqliteError(dst, rc);
    } else {
        error = sqliteError(dst, sqlite3_errcode(dst));
    }
    // The copy keeps the old journal mode in its header; a WAL copy must be folded into one file.
    if (!error) sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    if (sqlite3_close(dst) != SQLITE_OK && !error) error = QStringLiteral("could not close the copy");
    sqlite3_close(src);
    return error;
}

// A consistent snapshot of the old database, renamed over the target only when complete. The work
// happens on a private copy of the old file and its journal or WAL, so that recovering an
// interrupted transaction never writes to the old file: it stays exactly as it was.
std::optional<QString> snapshotDatabase(const fs::path& from, const fs::path& to, std::uintmax_t* bytes) {
    const fs::path work = fs::path(to).concat(".import");
    const fs::path tmp = fs::path(to).concat(".tmp");
    std::error_code ec;
    auto cleanUp = [&] {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        fs::remove(tmp, ignored);
        for (const char* side : {"-journal", "-wal", "-shm"}) fs::remove(fs::path(tmp).concat(side), ignored);
    };
    cleanUp();
    std::optional<QString> error;
    const fs::path copy = work / "quillamar.db";
    if (!fs::create_directory(work, ec) || !fs::copy_file(from, copy, ec)) {
        error = SysError::fromStd(ec).description();
    }
    for (const char* side : {"-journal", "-wal"}) {
        const fs::path sideFile = fs::path(from).concat(side);
        if (error || !entryExists(sideFile)) continue;
        if (!fs::copy_file(sideFile, fs::path(copy).concat(side), ec)) error = SysError::fromStd(ec).description();
    }
    if (!error) error = backupInto(copy, tmp);
    if (!error) {
        fs::rename(tmp, to, ec);
        if (ec) error = SysError::fromStd(ec).description();
    }
    cleanUp();
    if (error) return error;
    *bytes = fs::file_size(to, ec);
    return std::nullopt;
}

}  // namespace

DatabaseLocation databaseLocation(Platform& platform) {
    DatabaseLocation loc;
    auto exe = platform.executablePath();
    if (!exe.ok()) {
        loc.error = QStringLiteral("获取 exe 路径失败: ") + exe.error.description();
        return loc;
    }
    const fs::path exePath = *exe.value;
    if (!exePath.has_parent_path() || exePath.parent_path() == exePath) {
        loc.error = QStringLiteral("无法获取 exe 所在目录");
        return loc;
    }
    loc.dataDir = exePath.parent_path() / "userdata";
    loc.file = loc.dataDir / "quillamar.db";
    loc.text = unicodeText(loc.file);
    return loc;
}

SqlTarget databaseSqlTarget(Platform& platform) {
    DatabaseLocation loc = databaseLocation(platform);
    return SqlTarget{std::move(loc.text), std::move(loc.error)};
}

void prepareDbPathCommand(AppApi& app, const Invocation& inv) {
    Platform& platform = app.platform();
    const DatabaseLocation loc = databaseLocation(platform);
    if (!loc.error.isEmpty()) {
        inv.responder->reject(loc.error);
        return;
    }
    const fs::path& dataDir = loc.dataDir;
    const fs::path& dbFile = loc.file;
    if (!entryExists(dataDir)) {
        std::error_code ec;
        fs::create_directories(dataDir, ec);
        if (ec) {
            inv.responder->reject(QStringLiteral("创建 userdata 目录失败: ") + SysError::fromStd(ec).description());
            return;
        }
    }
    if (!entryExists(dbFile)) {
        if (auto roaming = platform.roamingDataDir()) {
            const fs::path oldFile = *roaming / toFsPath(app.context().identifier) / "quillamar.db";
            if (entryExists(oldFile)) {
                std::uintmax_t bytes = 0;
                if (auto err = snapshotDatabase(oldFile, dbFile, &bytes)) {
                    logLine(QStringLiteral("[db] 数据库迁移失败: ") + *err + QLatin1Char('\n'));
                } else {
                    logLine(QStringLiteral("[db] 已从旧路径迁移数据库 (") + QString::number(bytes) +
                            QStringLiteral(" bytes): ") + fromFsPath(oldFile) +
                            QStringLiteral(" -> ") + fromFsPath(dbFile) + QLatin1Char('\n'));
                }
            }
        }
    }
    if (!loc.text) {
        inv.responder->reject(QStringLiteral("数据库路径编码无效"));
        return;
    }
    inv.responder->resolve(QStringLiteral("sqlite:") + *loc.text);
}

}  // namespace qlmr
