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
#include <vector>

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

// Puts finished downloads, one after the other, into place as one file. Each is removed once it is
// copied, and all of them when the write fails: the folder they wait in never holds a byte twice.
std::optional<QString> moveDownloads(const std::vector<std::filesystem::path>& downloads, const std::filesystem::path& target,
                                     const QString& shownPath) {
    std::size_t moved = 0;
    QString readError;
    std::optional<QString> failure = replaceFile(target, shownPath, [&](QSaveFile& file) {
        for (; moved < downloads.size(); ++moved) {
            QFile source(fromFsPath(downloads[moved]));
            if (!source.open(QIODevice::ReadOnly)) {
                readError = source.errorString();
                return false;
            }
            QByteArray chunk;
            while (!(chunk = source.read(1 << 20)).isEmpty()) {
                if (file.write(chunk) != chunk.size()) return false;
            }
            if (source.error() != QFileDevice::NoError) {
                readError = source.errorString();
                return false;
            }
            source.close();
            std::error_code ignored;
            std::filesystem::remove(downloads[moved], ignored);
        }
        return true;
    });
    for (std::error_code ignored; moved < downloads.size(); ++moved) std::filesystem::remove(downloads[moved], ignored);
    if (failure && !readError.isEmpty()) return QStringLiteral("failed to write ") + shownPath + QStringLiteral(": ") + readError;
    return failure;
}

// Where downloads wait before they are copied into place: the program's cache folder, so that one
// cut off by a crash never lies beside the user's files. nullopt without a cache folder: they
// wait in the temporary folder then.
std::optional<std::filesystem::path> ownDownloadFolder(AppApi& app) {
    if (auto cache = app.platform().baseDir(BaseDir::AppCache, app.context().identifier)) return *cache / "downloads";
    return std::nullopt;
}

std::filesystem::path downloadFile(AppApi& app) {
    const std::filesystem::path folder = ownDownloadFolder(app).value_or(toFsPath(QDir::tempPath()) / "downloads");
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / toFsPath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part"));
}

// The names the host gives its downloads (and gave its staged files), and the web engine's for a
// download still under way.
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

// The bytes that all staged files hold, the parts on their way into one included; shared with the
// workers that write staged files.
struct StageBook {
    explicit StageBook(StageLimits l) : limits(l) {}
    const StageLimits limits;
    std::mutex m;
    std::uint64_t held = 0;
};

// One part of a staged file: its download, and the bytes counted for it so far.
struct Part {
    std::filesystem::path file;
    std::uint64_t counted = 0;  // guarded by the book's mutex
};

// A file of the host's made of parts (see stage_file). Touched on the main thread, where the calls
// and the downloads' news arrive, until a write takes it whole.
struct Staged {
    std::vector<std::shared_ptr<Part>> parts;  // in the order they were asked for
    std::uint64_t bytes = 0;                   // counted for its parts; guarded by the book's mutex
    int arriving = 0;                          // parts asked for that are neither in nor refused yet
    bool dropped = false;                      // parts still arriving are thrown away
    std::optional<QString> cut;                // why a part is missing: the file is not whole
    std::function<void()> written;             // a write that waits for the parts arriving
};

// Counts what a part holds at least by now against both bounds; `final` for its whole size, which
// may be less than was counted. The refusal when a bound would be passed: nothing more is counted.
std::optional<QString> count(StageBook& book, Staged& staged, Part& part, std::uint64_t bytes, bool final) {
    const std::lock_guard<std::mutex> lock(book.m);
    if (staged.dropped) return QStringLiteral("the staged file was dropped");
    if (bytes < part.counted && final) {
        staged.bytes -= part.counted - bytes;
        book.held -= part.counted - bytes;
        part.counted = bytes;
    }
    if (bytes <= part.counted) return std::nullopt;
    const std::uint64_t more = bytes - part.counted;
    if (staged.bytes + more > book.limits.oneFile) return QStringLiteral("a staged file may hold at most ") + byteCount(book.limits.oneFile);
    if (book.held + more > book.limits.allFiles) {
        return QStringLiteral("the staged files may hold at most ") + byteCount(book.limits.allFiles) + QStringLiteral(" together");
    }
    staged.bytes += more;
    book.held += more;
    part.counted = bytes;
    return std::nullopt;
}

// A refused part's bytes no longer count (those of a dropped file went with it).
void uncount(StageBook& book, Staged& staged, Part& part) {
    const std::lock_guard<std::mutex> lock(book.m);
    if (!staged.dropped) {
        staged.bytes -= part.counted;
        book.held -= part.counted;
    }
    part.counted = 0;
}

// The staged file leaves the book (it was written or dropped).
void release(StageBook& book, Staged& staged) {
    const std::lock_guard<std::mutex> lock(book.m);
    book.held -= staged.bytes;
    staged.bytes = 0;
}

// A part asked for is in, or refused: a write that waited for the last one goes now.
void partEnded(Staged& staged, const std::optional<QString>& failure) {
    if (failure && !staged.cut) staged.cut = failure;
    if (--staged.arriving == 0 && staged.written) QThreadPool::globalInstance()->start(std::exchange(staged.written, nullptr));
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
// one staged file come one call after the other. Each part stays in its own download until the
// file is written.
// "plugin:fs|write_file" {path, stage}: puts a staged file at the path as write_file does, once
// every part asked for is in (a part still arriving is waited for, so the file written is the
// whole one), and never when a part of it failed; the staged file is gone afterwards.
// "plugin:fs|drop_staged" {stage}: removes one.
// A staged file holds at most limits.oneFile bytes, all of them together limits.allFiles, counted
// as the bytes arrive with every part on its way: a part that would pass either is stopped at once
// and its bytes removed. What an ended run left staged is removed at start.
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
            staged_.emplace(name, staged);
        } else if (!(staged = namedStage(command, inv, name))) {
            return;
        }
        auto part = std::make_shared<Part>();
        part->file = downloadFile(app);
        staged->parts.push_back(part);
        ++staged->arriving;
        const ResponderPtr responder = inv.responder;
        const auto arrived = [book = book_, responder, staged, part, name](std::optional<QString> error) {
            // The part's bytes are all in its download now: counted at their whole size, or refused.
            std::optional<QString> refusal = error;
            if (!refusal) {
                std::error_code ec;
                const std::uint64_t size = std::filesystem::file_size(part->file, ec);
                refusal = ec ? std::optional(QString::fromStdString(ec.message())) : count(*book, *staged, *part, size, true);
            }
            if (refusal) {
                std::error_code ignored;
                std::filesystem::remove(part->file, ignored);
                uncount(*book, *staged, *part);
                std::erase(staged->parts, part);
                responder->reject(QStringLiteral("failed to stage a part: ") + *refusal);
            } else {
                responder->resolve(name);
            }
            partEnded(*staged, refusal);
        };
        const auto arriving = [book = book_, staged, part](std::uint64_t bytes) { return count(*book, *staged, *part, bytes, false); };
        app.downloadBlob(inv.windowLabel, *address, part->file, arrived, arriving);
    }

    void writeStaged(AppApi& app, const QString& command, const Invocation& inv) {
        const auto path = requirePath(inv, command, QStringLiteral("path"));
        if (!path) return;
        const auto name = requireString(inv, command, QStringLiteral("stage"));
        if (!name) return;
        const auto staged = namedStage(command, inv, *name);
        if (!staged) return;
        const auto target = admittedTarget(app, inv, *path);
        if (!target) return;
        staged_.erase(*name);
        // Copied off the main thread: a large file would hold the windows up meanwhile. Every part
        // has arrived by then, so the file is the worker's alone.
        auto write = [book = book_, responder = inv.responder, staged, target = *target, shown = *path] {
            std::vector<std::filesystem::path> files;
            for (const auto& part : staged->parts) files.push_back(part->file);
            std::optional<QString> failure;
            if (staged->cut) {
                for (std::error_code ignored; const auto& file : files) std::filesystem::remove(file, ignored);
                failure = QStringLiteral("failed to write ") + shown + QStringLiteral(": a part of it was not staged: ") + *staged->cut;
            } else {
                failure = moveDownloads(files, target, shown);
            }
            release(*book, *staged);
            if (failure) responder->reject(*failure);
            else responder->resolve();
        };
        if (staged->arriving > 0) staged->written = std::move(write);
        else QThreadPool::globalInstance()->start(std::move(write));
    }

    // Removes a staged file; its parts still arriving are stopped or thrown away.
    void drop(Staged& staged) {
        {
            const std::lock_guard<std::mutex> lock(book_->m);
            staged.dropped = true;
        }
        release(*book_, staged);
        for (std::error_code ignored; const auto& part : staged.parts) std::filesystem::remove(part->file, ignored);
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
        const auto path = requirePath(inv, command, QStringLiteral("path"));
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
        const auto path = requirePath(inv, command, QStringLiteral("path"));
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
                const auto failure = moveDownloads({download}, target, shown);
                if (failure) responder->reject(*failure);
                else responder->resolve();
            });
        });
    }
};

}  // namespace

std::unique_ptr<Plugin> makeFsPlugin(StageLimits limits) { return std::make_unique<FsPlugin>(limits); }

}  // namespace qlmr
