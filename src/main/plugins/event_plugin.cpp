/*
 * Handles the four event commands of a window. listen records the page's handler number for the
 * calling window and event, and answers with that same number. unlisten removes a handler by
 * window, event and number. emit sends a payload to every listener, and emit_to sends it to one
 * target only. After a failed argument check the method still returns true, so the command counts
 * as handled.
 */
#include "host/args.h"
#include "host/app_api.h"
#include "plugins.h"

namespace qlmr {
namespace {

class EventPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("event"); }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        if (command == QLatin1String("listen")) {
            auto event = requireString(inv, command, QStringLiteral("event"));
            if (!event) return true;
            auto handler = requireInteger(inv, command, QStringLiteral("handler"));
            if (!handler) return true;
            // The handler number is narrowed to int, and unlisten must give the same window, event
            // and number to remove it.
            app.addListener(inv.windowLabel, *event, static_cast<int>(*handler));
            inv.responder->resolve(static_cast<double>(*handler));
        } else if (command == QLatin1String("unlisten")) {
            auto event = requireString(inv, command, QStringLiteral("event"));
            if (!event) return true;
            auto id = requireInteger(inv, command, QStringLiteral("eventId"));
            if (!id) return true;
            app.removeListener(inv.windowLabel, *event, static_cast<int>(*id));
            inv.responder->resolve();
        } else if (command == QLatin1String("emit")) {
            auto event = requireString(inv, command, QStringLiteral("event"));
            if (!event) return true;
            // The payload is optional and is passed on as value() returns it.
            app.emitAll(*event, inv.args.value(QStringLiteral("payload")));
            inv.responder->resolve();
        } else if (command == QLatin1String("emit_to")) {
            auto target = requireString(inv, command, QStringLiteral("target"));
            if (!target) return true;
            auto event = requireString(inv, command, QStringLiteral("event"));
            if (!event) return true;
            app.emitTo(*target, *event, inv.args.value(QStringLiteral("payload")));
            inv.responder->resolve();
        } else {
            // Other commands answer false and leave the responder untouched.
            return false;
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> makeEventPlugin() { return std::make_unique<EventPlugin>(); }

}  // namespace qlmr
