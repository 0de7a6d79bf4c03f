#include "host/args.h"
#include "host/app_api.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "plugins.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

namespace qlmr {
namespace {

// What to start once this process has ended its event loop and torn the host down: the new copy
// must not meet this one's web-view storage still open.
struct RestartTarget {
    QString program;
    QString workingDir;
};
RestartTarget& restartTarget() {
    static RestartTarget target;
    return target;
}

void startRestartTarget() {
    const RestartTarget& t = restartTarget();
    if (!t.program.isEmpty()) QProcess::startDetached(t.program, {}, t.workingDir);
}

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
            // Starts the executable now on disk (an installed update replaces it) once this one is gone.
            const auto exe = app.platform().executablePath();
            if (!exe.ok()) {
                inv.responder->reject(exe.error.description());
                return true;
            }
            const QString path = fromFsPath(*exe.value);
            const QFileInfo file(path);
            if (!file.isFile() || !file.isExecutable()) {
                inv.responder->reject(QStringLiteral("failed to restart ") + path + QStringLiteral(": not an executable file"));
                return true;
            }
            if (restartTarget().program.isEmpty()) std::atexit(&startRestartTarget);
            restartTarget() = RestartTarget{path, QDir::currentPath()};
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
