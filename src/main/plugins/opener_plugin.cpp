/*
 * Implements the "opener" host plugin with two commands, open_url and reveal_item_in_dir, each
 * answered through inv.responder; any other command makes handle return false. open_url parses the
 * URL strictly, checks it against the plugin's global opener scope, then hands it to
 * app.openExternally. reveal_item_in_dir validates every path against the file scope, then checks
 * that each exists, and only then opens the parent folders through QDesktopServices.
 * makeOpenerPlugin is the factory that creates the plugin.
 */
#include "host/args.h"
#include "host/app_api.h"
#include "host/context.h"
#include "host/permissions.h"
#include "platform/paths.h"
#include "plugins.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QUrl>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace qlmr {
namespace {

class OpenerPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("opener"); }

    // The AclDecision is unused; open_url consults the global scope stored under this plugin's
    // name instead.
    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        if (command == QLatin1String("open_url")) {
            auto url = requireString(inv, command, QStringLiteral("url"));
            // An empty result still returns true, so the command counts as handled and nothing
            // more is sent from here.
            if (!url) return true;
            const QUrl parsed(*url, QUrl::StrictMode);
            // The scope check sees the fully encoded form of the URL, and a URL that fails strict
            // parsing gets the same refusal as a disallowed one.
            if (!parsed.isValid() ||
                !openerAllows(app.context().permissions.globalScope(name()), parsed.toString(QUrl::FullyEncoded))) {
                inv.responder->reject(openerRefusal(*url));
                return true;
            }
            if (!app.openExternally(parsed)) {
                // The error text passes the URL through redactUrl rather than echoing it raw.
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
            // Every path is checked before any folder opens. Only paths inside the file scope (where
            // the exports are written) are shown, and a refused one learns nothing about the file.
            std::vector<std::pair<QString, std::filesystem::path>> targets;
            for (const QJsonValue& v : paths.toArray()) {
                // pathProblem inspects the raw text first; any problem rejects the whole call
                // before scope checks.
                if (const auto problem = pathProblem(v.toString())) {
                    inv.responder->reject(argumentError(command, QStringLiteral("paths"), *problem));
                    return true;
                }
                const std::filesystem::path given = toFsPath(v.toString());
                // Only absolute paths are normalised; relative ones are refused by the next check
                // without touching the filesystem.
                const std::filesystem::path target = given.is_absolute() ? FileScope::normalize(given) : given;
                // A non-string entry converts to an empty string, so it is refused here with the
                // same path refusal.
                if (!v.isString() || !given.is_absolute() || !app.fileScope().allowedNormalized(target)) {
                    inv.responder->reject(pathRefusal(v.toString()));
                    return true;
                }
                targets.emplace_back(v.toString(), target);
            }
            std::vector<std::filesystem::path> folders;
            for (const auto& [given, target] : targets) {
                std::error_code ec;
                // The error_code overload keeps exists from throwing; a filesystem error reads as
                // false and is reported as a missing path.
                if (!std::filesystem::exists(target, ec)) {
                    inv.responder->reject(QStringLiteral("path does not exist: ") + given);
                    return true;
                }
                // Duplicate folders are not merged, so two files in one folder open that folder
                // twice.
                folders.push_back(target.parent_path());
            }
            for (const auto& folder : folders) {
                // Stops at the first folder that fails to open; folders already opened stay open
                // and the call is rejected.
                if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fromFsPath(folder)))) {
                    inv.responder->reject(QStringLiteral("failed to reveal ") + fromFsPath(folder));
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
