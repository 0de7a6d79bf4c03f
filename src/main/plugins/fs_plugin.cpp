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
#include <QSaveFile>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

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
// cut off by a crash never lies beside the user's files.
std::filesystem::path downloadFile(AppApi& app, const QString& name = QUuid::createUuid().toString(QUuid::WithoutBraces),
                                   const QString& suffix = QStringLiteral(".part")) {
    std::filesystem::path folder = toFsPath(QDir::tempPath());
    if (auto cache = app.platform().baseDir(BaseDir::AppCache, app.context().identifier)) folder = *cache;
    folder /= "downloads";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / toFsPath(name + suffix);
}

// A file of the host's that grows part by part (see stage_file).
struct Staged {
    std::filesystem::path file;
    std::mutex adding;  // held by the worker that adds a part, and while the file is put in place
};

// Adds a finished download's bytes to the end of the staged file, then removes the download.
std::optional<QString> addPart(const std::filesystem::path& download, Staged& staged) {
    const std::lock_guard<std::mutex> lock(staged.adding);
    QFile source(fromFsPath(download));
    QFile target(fromFsPath(staged.file));
    std::optional<QString> failure;
    if (!source.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("failed to stage a part: ") + source.errorString();
    } else if (!target.open(QIODevice::WriteOnly | QIODevice::Append)) {
        failure = QStringLiteral("failed to stage a part: ") + target.errorString();
    } else {
        QByteArray chunk;
        while (!failure && !(chunk = source.read(1 << 20)).isEmpty()) {
            if (target.write(chunk) != chunk.size()) failure = QStringLiteral("failed to stage a part: ") + target.errorString();
        }
        if (!failure && source.error() != QFileDevice::NoError) failure = QStringLiteral("failed to stage a part: ") + source.errorString();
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
// "plugin:fs|write_file" {path, stage}: puts a staged file, every part answered, at the path as
// write_file does; the staged file is gone afterwards. "plugin:fs|drop_staged" {stage}: removes one.
class FsPlugin final : public Plugin {
public:
    ~FsPlugin() override {
        std::error_code ignored;
        for (const auto& [name, staged] : staged_) std::filesystem::remove(staged->file, ignored);
    }

    QString name() const override { return QStringLiteral("fs"); }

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
        const std::filesystem::path download = downloadFile(app);
        const ResponderPtr responder = inv.responder;
        app.downloadBlob(inv.windowLabel, *address, download, [responder, download, staged, name](std::optional<QString> error) {
            if (error) {
                std::error_code ignored;
                std::filesystem::remove(download, ignored);
                responder->reject(QStringLiteral("failed to stage a part: ") + *error);
                return;
            }
            QThreadPool::globalInstance()->start([responder, download, staged, name] {
                const auto failure = addPart(download, *staged);
                if (failure) responder->reject(*failure);
                else responder->resolve(name);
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
        const ResponderPtr responder = inv.responder;
        // Copied off the main thread: a large file would hold the windows up meanwhile.
        QThreadPool::globalInstance()->start([responder, staged, target = *target, shown = *path] {
            const std::lock_guard<std::mutex> lock(staged->adding);
            const auto failure = moveDownload(staged->file, target, shown);
            if (failure) responder->reject(*failure);
            else responder->resolve();
        });
    }

    void dropStaged(const QString& command, const Invocation& inv) {
        const auto name = requireString(inv, command, QStringLiteral("stage"));
        if (!name) return;
        const auto it = staged_.find(*name);
        if (it != staged_.end()) {
            const std::shared_ptr<Staged> staged = it->second;
            staged_.erase(it);
            const std::lock_guard<std::mutex> lock(staged->adding);
            std::error_code ignored;
            std::filesystem::remove(staged->file, ignored);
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

std::unique_ptr<Plugin> makeFsPlugin() { return std::make_unique<FsPlugin>(); }

}  // namespace qlmr
