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
std::filesystem::path downloadFile(AppApi& app) {
    std::filesystem::path folder = toFsPath(QDir::tempPath());
    if (auto cache = app.platform().baseDir(BaseDir::AppCache, app.context().identifier)) folder = *cache;
    folder /= "downloads";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / toFsPath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part"));
}

// "plugin:fs|write_text_file" {path, contents}: writes contents as UTF-8, creating or replacing the
// file, when the path lies in the file scope.
// "plugin:fs|write_file" {path, blob}: the same with the bytes of a blob of the calling page (its
// address "blob:" + the application's origin + "/…"). They reach the file through the web engine's
// download path, not as a message over the bridge, so a file of any size costs no message of its
// size.
class FsPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("fs"); }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        if (command == QLatin1String("write_text_file")) {
            writeText(app, command, inv);
            return true;
        }
        if (command == QLatin1String("write_file")) {
            writeBlob(app, command, inv);
            return true;
        }
        return false;
    }

private:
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
        const auto blob = requireString(inv, command, QStringLiteral("blob"));
        if (!blob) return;
        // Only the page's own blobs: any other address would have the host fetch something.
        const QString ownBlobs = QStringLiteral("blob:") + QString::fromLatin1(kAppScheme) + QStringLiteral("://") + QString::fromLatin1(kAppHost) + u'/';
        const QUrl address(*blob);
        if (!blob->startsWith(ownBlobs) || !address.isValid()) {
            inv.responder->reject(argumentError(command, QStringLiteral("blob"), QStringLiteral("not a blob address of this page: ") + *blob));
            return;
        }
        const auto target = admittedTarget(app, inv, *path);
        if (!target) return;
        const std::filesystem::path download = downloadFile(app);
        const ResponderPtr responder = inv.responder;
        app.downloadBlob(inv.windowLabel, address, download, [responder, download, target = *target, shown = *path](std::optional<QString> error) {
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
