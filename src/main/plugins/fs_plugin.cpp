#include "host/args.h"
#include "platform/paths.h"
#include "host/app_api.h"
#include "host/context.h"
#include "host/permissions.h"
#include "host/scheme.h"
#include "platform/platform.h"
#include "plugins.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace qlmr {
namespace {

// The file the page names, as the path that was checked: absolute and inside the file scope.
// Rejects the call and answers nullopt otherwise.
std::optional<std::filesystem::path> admittedTarget(AppApi& app, const Invocation& inv, const QString& path) {
    const std::filesystem::path given = toFsPath(path);
    // A relative path would depend on the working folder; the pages always have absolute ones.
    if (!given.is_absolute()) {
        inv.responder->reject(pathRefusal(path));
        return std::nullopt;
    }
    // The file is written at the resolved path that was checked, not at the given one, so a link
    // changed between the check and the write cannot redirect it.
    const std::filesystem::path target = FileScope::normalize(given);
    if (!app.fileScope().allowedNormalized(target)) {
        inv.responder->reject(pathRefusal(path));
        return std::nullopt;
    }
    return target;
}

// Written beside the target and renamed over it: a failed write never leaves half a file.
// write puts the bytes into the open file and answers false on failure.
std::optional<QString> replaceFile(const std::filesystem::path& target, const QString& shownPath,
                                   const std::function<bool(QSaveFile&)>& write) {
    QSaveFile file(fromFsPath(target));
    if (file.open(QIODevice::WriteOnly) && write(file) && file.commit()) return std::nullopt;
    return QStringLiteral("failed to write ") + shownPath + QStringLiteral(": ") + file.errorString();
}

// Copies a finished download into place, then removes it.
std::optional<QString> moveDownload(const std::filesystem::path& download, const std::filesystem::path& target,
                                    const QString& shownPath) {
    QFile source(fromFsPath(download));
    std::optional<QString> failure;
    if (!source.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("failed to write ") + shownPath + QStringLiteral(": ") + source.errorString();
    } else {
        failure = replaceFile(target, shownPath, [&source](QSaveFile& file) {
            QByteArray chunk;
            while (!(chunk = source.read(1 << 20)).isEmpty()) {
                if (file.write(chunk) != chunk.size()) return false;
            }
            return source.error() == QFileDevice::NoError;
        });
    }
    source.close();
    std::error_code ignored;
    std::filesystem::remove(download, ignored);
    return failure;
}

// Where downloads wait before they are copied into place: the program's cache folder, so that one
// cut off by a crash never lies beside the user's files. nullopt without a cache folder: they
// wait in the temporary folder then.
std::optional<std::filesystem::path> ownDownloadFolder(AppApi& app) {
    if (auto cache = app.platform().baseDir(BaseDir::AppCache, app.context().identifier)) return *cache / "downloads";
    return std::nullopt;
}

std::filesystem::path downloadFile(AppApi& app, const QString& name = QUuid::createUuid().toString(QUuid::WithoutBraces),
                                   const QString& suffix = QStringLiteral(".part")) {
    const std::filesystem::path folder = ownDownloadFolder(app).value_or(toFsPath(QDir::tempPath()) / "downloads");
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / toFsPath(name + suffix);
}

// The names the host gives its downloads and staged files, and the web engine's for a download
// still under way.
bool isOwnDownloadName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.(staged|part|part\\.download)$"));
    return pattern.match(name).hasMatch();
}

// Removes what an ended run left in the folder: staged files and downloads that a crash or a kill
// cut off. Only regular files of the host's own names go; links (never followed), folders and
// other names stay, and so does everything when the folder itself is a link.
void removeLeftDownloads(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (fs::is_regular_file(it->symlink_status(ignored)) && isOwnDownloadName(fromFsPath(it->path().filename()))) {
            fs::remove(it->path(), ignored);
        }
    }
}

QString byteCount(std::uint64_t bytes) {
    if (bytes >= (1u << 30) && bytes % (1u << 30) == 0) return QString::number(bytes >> 30) + QStringLiteral(" GiB");
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return QString::number(bytes >> 20) + QStringLiteral(" MiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

// The bytes that all staged files hold, shared with the workers that add parts and write files.
struct StageBook {
    explicit StageBook(StageLimits l) : limits(l) {}
    const StageLimits limits;
    std::mutex m;
    std::uint64_t held = 0;  // in every staged file, with the parts on their way into one
};

// A file of the host's that grows part by part (see stage_file).
struct Staged {
    std::filesystem::path file;
    std::mutex adding;  // held while bytes go into the file or out of it
    // Guarded by the book's mutex.
    std::uint64_t bytes = 0;         // in the file, with the parts on their way into it
    int arriving = 0;                // parts asked for that are neither added nor refused yet
    bool dropped = false;            // parts still arriving are thrown away
    std::optional<QString> cut;      // why a part is missing: the file is not whole
    std::function<void()> written;   // a write that waits for the parts arriving
};

// A part asked for is added, or failed: a write that waited for the last one goes now.
void partEnded(StageBook& book, Staged& staged, const std::optional<QString>& failure) {
    std::function<void()> write;
    {
        const std::lock_guard<std::mutex> lock(book.m);
        if (failure && !staged.cut) staged.cut = failure;
        if (--staged.arriving == 0) write = std::exchange(staged.written, nullptr);
    }
    if (write) QThreadPool::globalInstance()->start(std::move(write));
}

// The staged file leaves the book (it was written or removed).
void release(StageBook& book, Staged& staged) {
    const std::lock_guard<std::mutex> lock(book.m);
    book.held -= staged.bytes;
    staged.bytes = 0;
}

// Adds a finished download's bytes to the end of the staged file, then removes the download. The
// download of a file dropped meanwhile is only removed.
std::optional<QString> addPart(const std::filesystem::path& download, StageBook& book, Staged& staged) {
    const std::lock_guard<std::mutex> lock(staged.adding);
    bool dropped;
    {
        const std::lock_guard<std::mutex> bookLock(book.m);
        dropped = staged.dropped;
    }
    QFile source(fromFsPath(download));
    QFile target(fromFsPath(staged.file));
    std::optional<QString> failure;
    if (dropped) {
        failure = QStringLiteral("the staged file was dropped");
    } else if (!source.open(QIODevice::ReadOnly)) {
        failure = source.errorString();
    } else if (!target.open(QIODevice::WriteOnly | QIODevice::Append)) {
        failure = target.errorString();
    } else {
        QByteArray chunk;
        while (!failure && !(chunk = source.read(1 << 20)).isEmpty()) {
            if (target.write(chunk) != chunk.size()) failure = target.errorString();
        }
        if (!failure && source.error() != QFileDevice::NoError) failure = source.errorString();
    }
    source.close();
    target.close();
    std::error_code ignored;
    std::filesystem::remove(download, ignored);
    return failure;
}

// "plugin:fs|write_text_file" {path, contents}: writes contents as UTF-8, creating or replacing the
// file, when the path lies in the file scope.
// "plugin:fs|write_file" {path, blob}: the same with the bytes of a blob of the calling page (its
// address "blob:" + the application's origin + "/…"). They reach the file through the web engine's
// download path, not as a message over the bridge, so a file of any size costs no message of its
// size.
// "plugin:fs|stage_file" {blob, stage?}: adds the bytes of such a blob to the end of a staged file
// of the host's, a new one without `stage`, and answers its name. A page sends a long file in parts
// while it still makes it, so that the host holds no more of it than a part or two; the parts of
// one staged file come one call after the other.
// "plugin:fs|write_file" {path, stage}: puts a staged file at the path as write_file does, once
// every part asked for is added (a part still arriving is waited for, so the file written is the
// whole one), and never when a part of it failed; the staged file is gone afterwards.
// "plugin:fs|drop_staged" {stage}: removes one.
// A staged file holds at most limits.oneFile bytes, all of them together limits.allFiles: a part
// past either is refused and its bytes removed. What an ended run left staged is removed at start.
class FsPlugin final : public Plugin {
public:
    explicit FsPlugin(StageLimits limits) : book_(std::make_shared<StageBook>(limits)) {}

    ~FsPlugin() override {
        for (const auto& [name, staged] : staged_) drop(*staged);
    }

    QString name() const override { return QStringLiteral("fs"); }

    // Runs once this copy is the only one of the user's, before any window is made: nothing in
    // the folder can be a part still to come.
    void initialize(AppApi& app) override {
        if (const auto folder = ownDownloadFolder(app)) removeLeftDownloads(*folder);
    }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        if (command == QLatin1String("write_text_file")) {
            writeText(app, command, inv);
            return true;
        }
        if (command == QLatin1String("write_file")) {
            if (inv.args.contains(QStringLiteral("stage"))) writeStaged(app, command, inv);
            else writeBlob(app, command, inv);
            return true;
        }
        if (command == QLatin1String("stage_file")) {
            stageBlob(app, command, inv);
            return true;
        }
        if (command == QLatin1String("drop_staged")) {
            dropStaged(command, inv);
            return true;
        }
        return false;
    }

private:
    const std::shared_ptr<StageBook> book_;
    // Staged files by name; touched on the main thread only, where handle() runs.
    std::map<QString, std::shared_ptr<Staged>> staged_;

    // The staged file the call names, or null when it rejected the call.
    std::shared_ptr<Staged> namedStage(const QString& command, const Invocation& inv, const QString& name) {
        const auto it = staged_.find(name);
        if (it != staged_.end()) return it->second;
        inv.responder->reject(argumentError(command, QStringLiteral("stage"), QStringLiteral("no staged file ") + name));
        return nullptr;
    }

    // A blob address of the calling page's own, or nullopt when it rejected the call.
    static std::optional<QUrl> ownBlob(const QString& command, const Invocation& inv) {
        const auto blob = requireString(inv, command, QStringLiteral("blob"));
        if (!blob) return std::nullopt;
        // Only the page's own blobs: any other address would have the host fetch something.
        const QString ownBlobs = QStringLiteral("blob:") + QString::fromLatin1(kAppScheme) + QStringLiteral("://") + QString::fromLatin1(kAppHost) + u'/';
        const QUrl address(*blob);
        if (!blob->startsWith(ownBlobs) || !address.isValid()) {
            inv.responder->reject(argumentError(command, QStringLiteral("blob"), QStringLiteral("not a blob address of this page: ") + *blob));
            return std::nullopt;
        }
        return address;
    }

    void stageBlob(AppApi& app, const QString& command, const Invocation& inv) {
        const auto address = ownBlob(command, inv);
        if (!address) return;
        bool rejected = false;
        QString name = optionalString(inv, command, QStringLiteral("stage"), QString(), &rejected).value_or(QString());
        if (rejected) return;
        std::shared_ptr<Staged> staged;
        if (name.isEmpty()) {
            name = QUuid::createUuid().toString(QUuid::WithoutBraces);
            staged = std::make_shared<Staged>();
            staged->file = downloadFile(app, name, QStringLiteral(".staged"));
            staged_.emplace(name, staged);
        } else if (!(staged = namedStage(command, inv, name))) {
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(book_->m);
            ++staged->arriving;
        }
        const std::filesystem::path download = downloadFile(app);
        const ResponderPtr responder = inv.responder;
        app.downloadBlob(inv.windowLabel, *address, download, [book = book_, responder, download, staged, name](std::optional<QString> error) {
            // The part's bytes are all in the download now: counted against the limits, or refused.
            std::optional<QString> refusal = error;
            if (!refusal) {
                std::error_code ec;
                const std::uint64_t size = std::filesystem::file_size(download, ec);
                const std::lock_guard<std::mutex> lock(book->m);
                if (staged->dropped) refusal = QStringLiteral("the staged file was dropped");
                else if (ec) refusal = QString::fromStdString(ec.message());
                else if (staged->bytes + size > book->limits.oneFile) refusal = QStringLiteral("a staged file may hold at most ") + byteCount(book->limits.oneFile);
                else if (book->held + size > book->limits.allFiles) refusal = QStringLiteral("the staged files may hold at most ") + byteCount(book->limits.allFiles) + QStringLiteral(" together");
                else {
                    staged->bytes += size;
                    book->held += size;
                }
            }
            if (refusal) {
                std::error_code ignored;
                std::filesystem::remove(download, ignored);
                responder->reject(QStringLiteral("failed to stage a part: ") + *refusal);
                partEnded(*book, *staged, refusal);
                return;
            }
            QThreadPool::globalInstance()->start([book, responder, download, staged, name] {
                const auto failure = addPart(download, *book, *staged);
                if (failure) responder->reject(QStringLiteral("failed to stage a part: ") + *failure);
                else responder->resolve(name);
                partEnded(*book, *staged, failure);
            });
        });
    }

    void writeStaged(AppApi& app, const QString& command, const Invocation& inv) {
        const auto path = requireString(inv, command, QStringLiteral("path"));
        if (!path) return;
        const auto name = requireString(inv, command, QStringLiteral("stage"));
        if (!name) return;
        const auto staged = namedStage(command, inv, *name);
        if (!staged) return;
        const auto target = admittedTarget(app, inv, *path);
        if (!target) return;
        staged_.erase(*name);
        // Copied off the main thread: a large file would hold the windows up meanwhile.
        auto write = [book = book_, responder = inv.responder, staged, target = *target, shown = *path] {
            const std::lock_guard<std::mutex> lock(staged->adding);
            std::optional<QString> cut;
            {
                const std::lock_guard<std::mutex> bookLock(book->m);
                cut = staged->cut;
            }
            std::optional<QString> failure;
            if (cut) {
                std::error_code ignored;
                std::filesystem::remove(staged->file, ignored);
                failure = QStringLiteral("failed to write ") + shown + QStringLiteral(": a part of it was not staged: ") + *cut;
            } else {
                failure = moveDownload(staged->file, target, shown);
            }
            release(*book, *staged);
            if (failure) responder->reject(*failure);
            else responder->resolve();
        };
        {
            const std::lock_guard<std::mutex> lock(book_->m);
            if (staged->arriving > 0) {
                staged->written = std::move(write);
                return;
            }
        }
        QThreadPool::globalInstance()->start(std::move(write));
    }

    // Removes a staged file; its parts still arriving are thrown away.
    void drop(Staged& staged) {
        {
            const std::lock_guard<std::mutex> lock(book_->m);
            staged.dropped = true;
        }
        const std::lock_guard<std::mutex> lock(staged.adding);
        std::error_code ignored;
        std::filesystem::remove(staged.file, ignored);
        release(*book_, staged);
    }

    void dropStaged(const QString& command, const Invocation& inv) {
        const auto name = requireString(inv, command, QStringLiteral("stage"));
        if (!name) return;
        const auto it = staged_.find(*name);
        if (it != staged_.end()) {
            const std::shared_ptr<Staged> staged = it->second;
            staged_.erase(it);
            drop(*staged);
        }
        inv.responder->resolve();
    }

    static void writeText(AppApi& app, const QString& command, const Invocation& inv) {
        const auto path = requireString(inv, command, QStringLiteral("path"));
        if (!path) return;
        const auto contents = requireString(inv, command, QStringLiteral("contents"));
        if (!contents) return;
        const auto target = admittedTarget(app, inv, *path);
        if (!target) return;
        const QByteArray bytes = contents->toUtf8();
        const auto failure = replaceFile(*target, *path, [&bytes](QSaveFile& file) { return file.write(bytes) == bytes.size(); });
        if (failure) inv.responder->reject(*failure);
        else inv.responder->resolve();
    }

    static void writeBlob(AppApi& app, const QString& command, const Invocation& inv) {
        const auto path = requireString(inv, command, QStringLiteral("path"));
        if (!path) return;
        const auto address = ownBlob(command, inv);
        if (!address) return;
        const auto target = admittedTarget(app, inv, *path);
        if (!target) return;
        const std::filesystem::path download = downloadFile(app);
        const ResponderPtr responder = inv.responder;
        app.downloadBlob(inv.windowLabel, *address, download, [responder, download, target = *target, shown = *path](std::optional<QString> error) {
            if (error) {
                std::error_code ignored;
                std::filesystem::remove(download, ignored);
                responder->reject(QStringLiteral("failed to write ") + shown + QStringLiteral(": ") + *error);
                return;
            }
            // Copied off the main thread: a large file would hold the windows up meanwhile.
            QThreadPool::globalInstance()->start([responder, download, target, shown] {
                const auto failure = moveDownload(download, target, shown);
                if (failure) responder->reject(*failure);
                else responder->resolve();
            });
        });
    }
};

}  // namespace

std::unique_ptr<Plugin> makeFsPlugin(StageLimits limits) { return std::make_unique<FsPlugin>(limits); }

}  // namespace qlmr
