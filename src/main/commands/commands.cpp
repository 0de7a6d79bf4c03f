#include "commands.h"

#include "host/args.h"
#include "host/app_api.h"
#include "host/context.h"
#include "host/loop_exit.h"
#include "platform/platform.h"
#include "tray/tray.h"

#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace qlmr {
namespace {

const QString kMain = QStringLiteral("main");
// How long the orderly end may take before the quit thread ends the process itself.
constexpr std::chrono::seconds kHardEndGrace{5};
// Before the quit thread acts: time for the answer to reach the page, and for the page's own exit
// on "tray-quit" to come first.
constexpr std::chrono::milliseconds kQuitDelay{100};

void startDetachedThread(void (*body)()) { std::thread(body).detach(); }
DetachedThreadStarter threadStarter = &startDetachedThread;
void sleepFor(std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }
QuitWait quitWait = &sleepFor;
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
    try {
        threadStarter(&quitDelayThread);
    } catch (const std::system_error& e) {
        // Fatal: nothing else would end the process once the page has stopped listening. It still
        // ends through the event loop, so the web profile is written.
        const QString text = QStringLiteral("failed to spawn the quit thread: ") + QString::fromLocal8Bit(e.what());
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        inv.responder->reject(text);
        app.exit(101);
        return;
    }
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

void setDetachedThreadStarter(DetachedThreadStarter starter) { threadStarter = starter ? starter : &startDetachedThread; }

void setQuitWait(QuitWait wait) { quitWait = wait ? wait : &sleepFor; }

void quitDelayThread() {
    quitWait(kQuitDelay);
    // The same road as the page's own exit: the event loop ends and the web profile is written. If
    // the page's exit came first, that road is already under way and is not disturbed. The process
    // ends here only when no event loop runs at all, or when the orderly end hangs.
    if (requestLoopExit(0) != LoopState::NotStarted) quitWait(kHardEndGrace);
    std::_Exit(0);
}

}  // namespace qlmr
