#include "host/args.h"
#include "host/app_api.h"
#include "host/context.h"
#include "host/permissions.h"
#include "plugins.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

namespace qlmr {
namespace {

class OpenerPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("opener"); }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        if (command == QLatin1String("open_url")) {
            auto url = requireString(inv, command, QStringLiteral("url"));
            if (!url) return true;
            const QUrl parsed(*url, QUrl::StrictMode);
            if (!parsed.isValid() ||
                !openerAllows(app.context().permissions.globalScope(name()), parsed.toString(QUrl::FullyEncoded))) {
                inv.responder->reject(openerRefusal(*url));
                return true;
            }
            if (!app.openExternally(parsed)) {
                inv.responder->reject(QStringLiteral("failed to open url ") + redactUrl(*url));
                return true;
            }
            inv.responder->resolve();
        } else if (command == QLatin1String("reveal_item_in_dir")) {
            // {paths: [one or more files]}: the file manager shows each file's folder.
            const QJsonValue paths = inv.args.value(QStringLiteral("paths"));
            if (!paths.isArray() || paths.toArray().isEmpty()) {
                inv.responder->reject(argumentError(command, QStringLiteral("paths"),
                                                    QStringLiteral("expected a non-empty list of paths")));
                return true;
            }
            for (const QJsonValue& v : paths.toArray()) {
                const QFileInfo info(v.toString());
                if (!v.isString() || !info.isAbsolute() || !info.exists()) {
                    inv.responder->reject(QStringLiteral("path does not exist: ") + v.toString());
                    return true;
                }
                if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()))) {
                    inv.responder->reject(QStringLiteral("failed to reveal ") + v.toString());
                    return true;
                }
            }
            inv.responder->resolve();
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> makeOpenerPlugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace qlmr
