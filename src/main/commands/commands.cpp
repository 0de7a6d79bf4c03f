#include "commands.h"

#include "host/args.h"
#include "host/app_api.h"
#include "host/context.h"
#include "platform/platform.h"
#include "tray/tray.h"

#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qlmr {
namespace {

const QString kMain = QStringLiteral("main");
const QString kTrayMenu = QStringLiteral("tray-menu");

// Emits only while the main window exists: the tray's events are for its pages.
void emitIfMainExists(AppApi& app, const QString& event, const QJsonValue& payload = QJsonValue::Null) {
    if (app.window(kMain)) app.emitAll(event, payload);
}

void closeTrayMenu(AppApi& app, const Invocation& inv) {
    hideTrayMenu(app);
    inv.responder->resolve();
}

void showMainWindowCmd(AppApi& app, const Invocation& inv) {
    showMainWindow(app);
    inv.responder->resolve();
}

void navigateMain(AppApi& app, const Invocation& inv) {
    auto path = requireString(inv, inv.command, QStringLiteral("path"));
    if (!path) return;
    showMainWindow(app);
    emitIfMainExists(app, QStringLiteral("qlmr:navigate"),
                     QJsonObject{{QStringLiteral("path"), *path}, {QStringLiteral("replace"), true}});
    inv.responder->resolve();
}

void quitApp(AppApi& app, const Invocation& inv) {
    emitIfMainExists(app, QStringLiteral("tray-quit"));
    hideTrayMenu(app);
    std::thread(quitDelayThread).detach();
    inv.responder->resolve();
}

void toggleSync(AppApi& app, const Invocation& inv) {
    emitIfMainExists(app, QStringLiteral("tray-toggle-sync"));
    inv.responder->resolve();
}

void setAutoSync(AppApi& app, const Invocation& inv) {
    auto enabled = requireBool(inv, inv.command, QStringLiteral("enabled"));
    if (!enabled) return;
    emitIfMainExists(app, QStringLiteral("tray-set-auto-sync"), QJsonObject{{QStringLiteral("enabled"), *enabled}});
    inv.responder->resolve();
}

void isPortable(AppApi& app, const Invocation& inv) {
    inv.responder->resolve(!app.platform().isInstalled(app.context().identifier));
}

using Body = void (*)(AppApi&, const Invocation&);

struct Entry {
    const char* name;
    Body body;
};

constexpr Entry kCommands[] = {
    {"prepare_db_path", &prepareDbPathCommand},
    {"is_portable", &isPortable},
    {"close_tray_menu", &closeTrayMenu},
    {"show_main_window_cmd", &showMainWindowCmd},
    {"navigate_main", &navigateMain},
    {"quit_app", &quitApp},
    {"toggle_sync", &toggleSync},
    {"set_auto_sync", &setAutoSync},
};

}  // namespace

bool invokeHandler(AppApi& app, const Invocation& inv) {
    for (const Entry& e : kCommands) {
        if (inv.command == QLatin1String(e.name)) {
            e.body(app, inv);
            return true;
        }
    }
    return false;
}

void onWindowEvent(AppApi& app, WindowRef& window, WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::CloseRequested && window.label() == kMain) {
        event.preventClose();
        app.emitAll(QStringLiteral("window-close-requested"), QJsonValue::Null);
    } else if (event.kind == WindowEvent::Kind::Focused && !event.focused && window.label() == kTrayMenu) {
        window.hide();
    }
}

void quitDelayThread() {
    std::this_thread::sleep_for(std::chrono::seconds(0) + std::chrono::nanoseconds(100'000'000));
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace qlmr
