/*
 * Answers the app plugin's queries about the running program: its package version and name, its
 * identifier and the toolkit's runtime version, each resolved at once; the bundle type is always
 * null.
 */
#include "host/app_api.h"
#include "host/context.h"
#include "plugins.h"

namespace qlmr {
namespace {

class AppPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("app"); }

    // Answers at once through the invocation's responder; for a command it does not know it
    // returns false and answers nothing, and the access decision is never consulted.
    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        const AppContext& ctx = app.context();
        if (command == QLatin1String("version")) inv.responder->resolve(ctx.package.version);
        else if (command == QLatin1String("name")) inv.responder->resolve(ctx.package.name);
        else if (command == QLatin1String("identifier")) inv.responder->resolve(ctx.identifier);
        else if (command == QLatin1String("host_version")) inv.responder->resolve(QString::fromLatin1(qVersion()));
        else if (command == QLatin1String("bundle_type")) inv.responder->resolve(QJsonValue::Null);
        else return false;
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> makeAppPlugin() { return std::make_unique<AppPlugin>(); }

}  // namespace qlmr
