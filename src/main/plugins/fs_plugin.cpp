#include "host/args.h"
#include "platform/paths.h"
#include "host/app_api.h"
#include "host/permissions.h"
#include "plugins.h"

#include <QSaveFile>

namespace qlmr {
namespace {

// "plugin:fs|write_text_file" {path, contents}: writes contents as UTF-8, creating or replacing the
// file, when the path lies in the file scope.
class FsPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("fs"); }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        if (command != QLatin1String("write_text_file")) return false;
        const auto path = requireString(inv, command, QStringLiteral("path"));
        if (!path) return true;
        const auto contents = requireString(inv, command, QStringLiteral("contents"));
        if (!contents) return true;

        const std::filesystem::path given = toFsPath(*path);
        // A relative path would depend on the working folder; the pages always have absolute ones.
        if (!given.is_absolute()) {
            inv.responder->reject(pathRefusal(*path));
            return true;
        }
        // The file is written at the resolved path that was checked, not at the given one, so a
        // link changed between the check and the write cannot redirect it.
        const std::filesystem::path target = FileScope::normalize(given);
        if (!app.fileScope().allowedNormalized(target)) {
            inv.responder->reject(pathRefusal(*path));
            return true;
        }
        // Written beside the target and renamed over it: a failed write never leaves half a file.
        QSaveFile file(fromFsPath(target));
        const QByteArray bytes = contents->toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            inv.responder->reject(QStringLiteral("failed to write ") + *path + QStringLiteral(": ") + file.errorString());
            return true;
        }
        inv.responder->resolve();
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> makeFsPlugin() { return std::make_unique<FsPlugin>(); }

}  // namespace qlmr
