#include "commands/args.h"
#include "host/app_api.h"
#include "platform/platform.h"
#include "plugins.h"

#include <QDir>
#include <QProcess>

namespace qlmr {
namespace {

class ProcessPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("process"); }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        if (command == QLatin1String("exit")) {
            qint64 code = 0;
            if (inv.args.contains(QStringLiteral("code"))) {
                auto c = requireInteger(inv, command, QStringLiteral("code"));
                if (!c) return true;
                code = *c;
            }
            inv.responder->resolve();
            app.exit(static_cast<int>(code));
        } else if (command == QLatin1String("restart")) {
            // Starts the executable now on disk (an installed update replaces it), then leaves.
            auto exe = app.platform().executablePath();
            if (!exe.ok()) {
                inv.responder->reject(exe.error.description());
                return true;
            }
            const QString path = QString::fromStdString(exe.value->string());
            if (!QProcess::startDetached(path, {}, QDir::currentPath())) {
                inv.responder->reject(QStringLiteral("failed to restart ") + path);
                return true;
            }
            inv.responder->resolve();
            app.exit(0);
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> makeProcessPlugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace qlmr
