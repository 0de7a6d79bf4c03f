#include "commands/args.h"
#include "host/app_api.h"
#include "host/context.h"
#include "host/permissions.h"
#include "plugins.h"

#include <QDesktopServices>
#include <QFileInfo>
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
            auto path = requireString(inv, command, QStringLiteral("path"));
            if (!path) return true;
            const QFileInfo info(*path);
            if (!info.exists()) {
                inv.responder->reject(QStringLiteral("path does not exist: ") + *path);
                return true;
            }
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()))) {
                inv.responder->reject(QStringLiteral("failed to reveal ") + *path);
                return true;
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
