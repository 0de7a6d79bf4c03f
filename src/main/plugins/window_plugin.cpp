/*
 * Maps each window command to an operation on a WindowRef and answers with its result. A command
 * missing from the table returns false, so another plugin may take it; every known command is
 * answered, with null for operations that yield nothing. hide becomes minimise when the window is
 * on the taskbar and no notification area can bring it back.
 */
#include "host/args.h"
#include "host/app_api.h"
#include "plugins.h"

#include <functional>
#include <map>

namespace qlmr {
namespace {

// Window operations on the calling window, or on the window named by "label".
class WindowPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("window"); }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        using Op = std::function<QJsonValue(WindowRef&)>;
        // Built on the first call. Operations without a result return an undefined QJsonValue, and
        // toggle_maximize and internal_toggle_maximize do the same thing.
        static const std::map<QString, Op> ops = {
            {QStringLiteral("show"), [](WindowRef& w) { w.show(); return QJsonValue(); }},
            {QStringLiteral("hide"), [](WindowRef& w) { w.hide(); return QJsonValue(); }},
            {QStringLiteral("close"), [](WindowRef& w) { w.requestClose(); return QJsonValue(); }},
            {QStringLiteral("destroy"), [](WindowRef& w) { w.destroy(); return QJsonValue(); }},
            {QStringLiteral("set_focus"), [](WindowRef& w) { w.setFocus(); return QJsonValue(); }},
            {QStringLiteral("minimize"), [](WindowRef& w) { w.minimize(); return QJsonValue(); }},
            {QStringLiteral("maximize"), [](WindowRef& w) { w.maximize(); return QJsonValue(); }},
            {QStringLiteral("unmaximize"), [](WindowRef& w) { w.unmaximize(); return QJsonValue(); }},
            {QStringLiteral("toggle_maximize"), [](WindowRef& w) { w.toggleMaximize(); return QJsonValue(); }},
            {QStringLiteral("internal_toggle_maximize"), [](WindowRef& w) { w.toggleMaximize(); return QJsonValue(); }},
            {QStringLiteral("start_dragging"), [](WindowRef& w) { w.startDragging(); return QJsonValue(); }},
            {QStringLiteral("is_maximized"), [](WindowRef& w) { return QJsonValue(w.isMaximized()); }},
            {QStringLiteral("is_minimized"), [](WindowRef& w) { return QJsonValue(w.isMinimized()); }},
            {QStringLiteral("is_visible"), [](WindowRef& w) { return QJsonValue(w.isVisible()); }},
            {QStringLiteral("is_focused"), [](WindowRef& w) { return QJsonValue(w.isFocused()); }},
            {QStringLiteral("outer_size"), [](WindowRef& w) {
                 return QJsonValue(QJsonObject{{QStringLiteral("width"), w.outerWidth()}, {QStringLiteral("height"), w.outerHeight()}});
             }},
        };
        auto op = ops.find(command);
        if (op == ops.end()) return false;
        bool rejected = false;
        // The label defaults to the calling window's. When optionalString rejects the argument,
        // the call counts as handled and nothing more is answered.
        auto label = optionalString(inv, command, QStringLiteral("label"), inv.windowLabel, &rejected);
        if (rejected) return true;
        WindowRef* w = app.window(*label);
        if (!w) {
            inv.responder->reject(QStringLiteral("window not found: ") + *label);
            return true;
        }
        // Only the notification area brings a hidden window back: while the system has none, a
        // window of the taskbar is minimised instead, and the taskbar brings it back.
        if (command == QLatin1String("hide") && w->inTaskbar() && !app.notificationAreaAvailable()) {
            w->minimize();
            inv.responder->resolve();
            return true;
        }
        const QJsonValue result = op->second(*w);
        // Undefined becomes null so every answer carries a JSON value: show answers null, and
        // is_visible answers true or false.
        inv.responder->resolve(result.isUndefined() ? QJsonValue(QJsonValue::Null) : result);
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> makeWindowPlugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace qlmr
