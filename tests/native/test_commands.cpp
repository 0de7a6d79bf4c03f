/*
 * Drives the command handlers and the window-event hook against a fake app, checking which names
 * are handled, how bad arguments are rejected before any body runs, which events are emitted and
 * which window operations are recorded. Fixture tests call invokeHandler through run, which keeps
 * whether the name was claimed. The quit_app tests mostly run in death-test child processes.
 * There, a replacement quit wait prints every wait so far on stderr and blocks until the test
 * releases it, so each expected stderr spells out the sequence of waits and how the process ended.
 */
#include "commands/commands.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include "host/loop_exit.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

using namespace qlmr;
using namespace qlmr::test;

namespace {

// Members initialise in declaration order, so app exists before main and tray take the addresses
// of the windows it adds.
struct CommandsTest : ::testing::Test {
    FakeApp app;
    FakeWindow* main = &app.addWindow(QStringLiteral("main"));
    FakeWindow* tray = &app.addWindow(QStringLiteral("tray-menu"));

    // Builds a Call carrying the command, args and calling window's label, records in handled
    // whether invokeHandler claimed the name, and returns the Call for reading its answer; the
    // caller defaults to main.
    Call run(const QString& command, const QJsonObject& args = {}, const QString& label = QStringLiteral("main")) {
        Call c(command, args, label);
        handled = invokeHandler(app, c.inv);
        return c;
    }
    // Holds the result of the most recent run; false until run is first called.
    bool handled = false;
};

TEST_F(CommandsTest, UnknownNamesAreNotHandledAndNothingRuns) {
    // Wrong case, a trailing space, camel case, the empty name and a plugin-style name must all
    // fall through, so a name is matched only exactly.
    for (const char* name : {"Close_tray_menu", "close_tray_menu ", "closeTrayMenu", "", "plugin:x|y"}) {
        Call c = run(QString::fromUtf8(name));
        EXPECT_FALSE(handled) << name;
        EXPECT_FALSE(c.answered()) << name;
    }
    // Across all five names, nothing is emitted and neither window records an operation.
    EXPECT_TRUE(app.emitted.empty());
    EXPECT_TRUE(main->ops.isEmpty());
    EXPECT_TRUE(tray->ops.isEmpty());
}

TEST_F(CommandsTest, NavigateMainShowsRestoresFocusesThenEmits) {
    // Called from the tray menu, yet the main window is the one brought forward; the emitted
    // payload adds replace true to the given path.
    Call c = run(QStringLiteral("navigate_main"), {{"path", "/cloud-sync?auth=1"}}, QStringLiteral("tray-menu"));
    ASSERT_TRUE(handled);
    EXPECT_TRUE(c.ok());
    EXPECT_TRUE(c.value().isNull());
    // Order is checked: show, then unminimize, then focus, all before the event is emitted.
    EXPECT_EQ(main->ops, QStringList({"show", "unminimize", "focus"}));
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].event, "qlmr:navigate");
    EXPECT_EQ(app.emitted[0].payload.toObject(), (QJsonObject{{"path", "/cloud-sync?auth=1"}, {"replace", true}}));
}

TEST_F(CommandsTest, NavigateMainPassesAnEmptyPathOn) {
    // An empty path counts as present: it passes validation and is emitted unchanged.
    Call c = run(QStringLiteral("navigate_main"), {{"path", ""}});
    EXPECT_TRUE(c.ok());
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].payload.toObject().value("path").toString(), "");
}

TEST_F(CommandsTest, ArgumentErrorsRejectBeforeTheBodyRuns) {
    struct Case {
        const char* command;
        QJsonObject args;
        const char* error;
    };
    // Each error reads invalid args `key` for command `name`: detail, where detail tells a missing
    // key from a wrong type and names the JSON type and value found; a string "true" and the
    // number 1.5 are both refused as booleans.
    const Case cases[] = {
        {"navigate_main", {}, "invalid args `path` for command `navigate_main`: command navigate_main missing required key path"},
        {"navigate_main", {{"path", 5}}, "invalid args `path` for command `navigate_main`: invalid type: integer `5`, expected a string"},
        {"navigate_main", {{"path", QJsonValue()}}, "invalid args `path` for command `navigate_main`: invalid type: null, expected a string"},
        {"set_auto_sync", {}, "invalid args `enabled` for command `set_auto_sync`: command set_auto_sync missing required key enabled"},
        {"set_auto_sync", {{"enabled", "true"}}, "invalid args `enabled` for command `set_auto_sync`: invalid type: string \"true\", expected a boolean"},
        {"set_auto_sync", {{"enabled", 1.5}}, "invalid args `enabled` for command `set_auto_sync`: invalid type: floating point `1.5`, expected a boolean"},
    };
    // State is reset per case so each check sees only that case; handled stays true because the
    // name is known even though the call fails.
    for (const Case& k : cases) {
        app.emitted.clear();
        main->ops.clear();
        Call c = run(QString::fromUtf8(k.command), k.args);
        EXPECT_TRUE(handled);
        EXPECT_FALSE(c.ok()) << k.command;
        EXPECT_EQ(c.value().toString().toStdString(), k.error);
        EXPECT_TRUE(app.emitted.empty()) << k.command;
        EXPECT_TRUE(main->ops.isEmpty()) << k.command;
    }
}

TEST_F(CommandsTest, TrayEventsAreEmittedOnlyWhileTheMainWindowExists) {
    struct Case {
        const char* command;
        QJsonObject args;
        const char* event;
        QJsonValue payload;
    };
    // toggle_sync emits a null payload while the other commands wrap their argument in an object.
    const Case cases[] = {
        {"toggle_sync", {}, "tray-toggle-sync", QJsonValue::Null},
        {"set_auto_sync", {{"enabled", true}}, "tray-set-auto-sync", QJsonObject{{"enabled", true}}},
        {"set_auto_sync", {{"enabled", false}}, "tray-set-auto-sync", QJsonObject{{"enabled", false}}},
        {"navigate_main", {{"path", "/x"}}, "qlmr:navigate", QJsonObject{{"path", "/x"}, {"replace", true}}},
    };
    for (const Case& k : cases) {
        app.emitted.clear();
        Call c = run(QString::fromUtf8(k.command), k.args);
        EXPECT_TRUE(c.ok());
        ASSERT_EQ(app.emitted.size(), 1u) << k.command;
        EXPECT_EQ(app.emitted[0].event, QString::fromUtf8(k.event));
        EXPECT_EQ(app.emitted[0].payload, k.payload);
    }
    // Once main is gone, every case still answers ok with a null value but emits nothing.
    app.removeWindow(QStringLiteral("main"));
    for (const Case& k : cases) {
        app.emitted.clear();
        Call c = run(QString::fromUtf8(k.command), k.args, QStringLiteral("tray-menu"));
        EXPECT_TRUE(c.ok()) << k.command;
        EXPECT_TRUE(c.value().isNull());
        EXPECT_TRUE(app.emitted.empty()) << k.command;
    }
}

// With both windows removed, the window commands succeed as no-ops rather than reporting an error.
TEST_F(CommandsTest, WindowCommandsDoNothingForMissingWindows) {
    app.removeWindow(QStringLiteral("main"));
    app.removeWindow(QStringLiteral("tray-menu"));
    for (const char* name : {"close_tray_menu", "show_main_window_cmd"}) {
        Call c = run(QString::fromUtf8(name), {}, QStringLiteral("tray-menu"));
        EXPECT_TRUE(c.ok()) << name;
    }
}

TEST_F(CommandsTest, CloseTrayMenuHidesOnlyTheTrayMenu) {
    Call c = run(QStringLiteral("close_tray_menu"), {}, QStringLiteral("tray-menu"));
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(tray->ops, QStringList({"hide"}));
    EXPECT_TRUE(main->ops.isEmpty());
}

// is_portable answers the negation of the fake platform's installed flag: true by default, false
// once installed is set.
TEST_F(CommandsTest, IsPortableAnswersTheInstallationCheck) {
    EXPECT_EQ(run(QStringLiteral("is_portable")).value(), QJsonValue(true));
    app.fakePlatform().installed = true;
    EXPECT_EQ(run(QStringLiteral("is_portable")).value(), QJsonValue(false));
}

// Every close of main is cancelled, not just the first; each attempt emits window-close-requested
// with a null payload and an empty target.
TEST(WindowHook, PreventsEveryCloseOfMainAndTellsThePages) {
    FakeApp app;
    FakeWindow& main = app.addWindow(QStringLiteral("main"));
    for (int i = 0; i < 2; ++i) {
        WindowEvent ev(WindowEvent::Kind::CloseRequested);
        onWindowEvent(app, main, ev);
        EXPECT_TRUE(ev.closePrevented());
    }
    ASSERT_EQ(app.emitted.size(), 2u);
    EXPECT_EQ(app.emitted[0].event, "window-close-requested");
    EXPECT_TRUE(app.emitted[0].payload.isNull());
    EXPECT_TRUE(app.emitted[0].target.isEmpty());
}

// Only a focus loss on the tray menu acts, hiding it once; focus gain, a tray close, main losing
// focus and move, resize or destroy on either window change nothing and emit nothing.
TEST(WindowHook, HidesTheTrayMenuWhenItLosesFocusAndIgnoresTheRest) {
    FakeApp app;
    FakeWindow& main = app.addWindow(QStringLiteral("main"));
    FakeWindow& tray = app.addWindow(QStringLiteral("tray-menu"));

    WindowEvent lost(WindowEvent::Kind::Focused, false);
    onWindowEvent(app, tray, lost);
    EXPECT_EQ(tray.ops, QStringList({"hide"}));

    WindowEvent gained(WindowEvent::Kind::Focused, true);
    onWindowEvent(app, tray, gained);
    WindowEvent trayClose(WindowEvent::Kind::CloseRequested);
    onWindowEvent(app, tray, trayClose);
    // The tray menu's close goes through, unlike main's.
    EXPECT_FALSE(trayClose.closePrevented());
    WindowEvent mainBlur(WindowEvent::Kind::Focused, false);
    onWindowEvent(app, main, mainBlur);
    for (auto kind : {WindowEvent::Kind::Moved, WindowEvent::Kind::Resized, WindowEvent::Kind::Destroyed}) {
        WindowEvent ev(kind);
        onWindowEvent(app, main, ev);
        onWindowEvent(app, tray, ev);
    }
    EXPECT_EQ(tray.ops, QStringList({"hide"}));
    EXPECT_TRUE(main.ops.isEmpty());
    EXPECT_TRUE(app.emitted.empty());
}

// Stands in for the quit thread's waits inside a death test's process: each wait is told on
// stderr together with the ones before it, then held until the test lets it pass.
std::mutex quitWaitMutex;
// Notified both when a wait begins and when waits are let, so it wakes quitWaitsReach as well as
// the held waits.
std::condition_variable quitWaitChanged;
// A wait passes once quitWaitsLet reaches quitWaitsBegun; letting N therefore passes the first N
// waits, whether let before or after they begin.
int quitWaitsBegun = 0;
int quitWaitsLet = 0;
// Comma-separated delays, reprinted whole on every wait so the last stderr line lists them all.
std::string quitWaitsTold;

// Appends the delay, prints the list, wakes anyone in quitWaitsReach, then blocks while fewer
// waits are let than begun. Example: with one let, the first wait passes and the second blocks
// until another letQuitWaitsPass.
void heldQuitWait(std::chrono::milliseconds delay) {
    std::unique_lock lock(quitWaitMutex);
    // The first wait gets no separator because quitWaitsBegun is 0 before its post-increment.
    quitWaitsTold += (quitWaitsBegun++ ? ", " : "") + std::to_string(delay.count());
    std::fprintf(stderr, "quit thread waits: %s ms\n", quitWaitsTold.c_str());
    quitWaitChanged.notify_all();
    quitWaitChanged.wait(lock, [] { return quitWaitsLet >= quitWaitsBegun; });
}

// Must run before quit_app starts the quit thread, or that thread would not use the held wait.
void holdQuitWaits() { setQuitWait(&heldQuitWait); }

void letQuitWaitsPass(int count) {
    std::lock_guard lock(quitWaitMutex);
    quitWaitsLet += count;
    quitWaitChanged.notify_all();
}

// Until the quit thread has begun this many waits; false when it does not get there.
bool quitWaitsReach(int count) {
    // Gives up after 20 s and returns false, which callers turn into exit code 3.
    std::unique_lock lock(quitWaitMutex);
    return quitWaitChanged.wait_for(lock, std::chrono::seconds(20), [count] { return quitWaitsBegun >= count; });
}

// Where the process should have ended already: gives the quit thread time, then ends with 5.
[[noreturn]] void notEndedBy20s() {
    // If the quit thread ends the process during this sleep, the call never returns; exit 5 makes
    // any test expecting 0 fail.
    std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(5);
}

// Without an event loop there is no orderly road: the quit thread ends the process after 100 ms.
TEST(QuitApp, TellsMainHidesTheMenuAndExitsWithZeroAfter100ms) {
    // In the child, exit 3 marks a wrong immediate answer; the trailing $ requires the single 100
    // ms wait to be the last thing on stderr.
    EXPECT_EXIT(
        {
            holdQuitWaits();
            FakeApp app;
            app.addWindow(QStringLiteral("main"));
            FakeWindow& tray = app.addWindow(QStringLiteral("tray-menu"));
            Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
            invokeHandler(app, c.inv);
            // The answer comes at once; the process ends later on its own.
            if (!c.ok() || app.emitted.size() != 1 || app.emitted[0].event != "tray-quit" || tray.ops != QStringList({"hide"})) {
                // _Exit skips destructors and atexit handlers, so teardown in the child cannot
                // change the exit code.
                std::_Exit(3);
            }
            letQuitWaitsPass(1);
            notEndedBy20s();
        },
        ::testing::ExitedWithCode(0), "quit thread waits: 100 ms\n$");
}

// Without a main window no tray-quit is emitted, yet the tray menu is hidden and the process still
// ends with 0 after one 100 ms wait.
TEST(QuitApp, StillExitsWhenTheMainWindowIsGone) {
    EXPECT_EXIT(
        {
            holdQuitWaits();
            FakeApp app;
            FakeWindow& tray = app.addWindow(QStringLiteral("tray-menu"));
            Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
            invokeHandler(app, c.inv);
            if (!app.emitted.empty() || tray.ops != QStringList({"hide"})) std::_Exit(3);
            letQuitWaitsPass(1);
            notEndedBy20s();
        },
        ::testing::ExitedWithCode(0), "quit thread waits: 100 ms\n$");
}

// Runs quit_app under the test's event loop, the hard end held back; reports how the loop ended,
// then ends with 7.
[[noreturn]] void quitUnderEventLoop() {
    // The hold must be in place before invokeHandler starts the quit thread.
    holdQuitWaits();
    FakeApp app;
    Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
    invokeHandler(app, c.inv);
    // The gate is open before the first wait is released; the expected stderr then shows the loop
    // ending with 0 and a second, 5000 ms wait following.
    openLoopExitGate();
    letQuitWaitsPass(1);
    // A loop that nothing asks to end stops on its own, with 99.
    QTimer::singleShot(std::chrono::seconds(20), [] { QCoreApplication::exit(99); });
    const int status = QCoreApplication::exec();
    // quitWaitsReach(2) then confirms the second wait has begun; only one was let, so it stays
    // held and the hard end cannot race the report.
    closeLoopExitGate();
    if (!quitWaitsReach(2)) std::_Exit(3);
    std::fprintf(stderr, "loop ended with %d\n", status);
    // Exit 7 tells reaching the report apart from the quit thread's own exit with 0.
    std::_Exit(7);
}

// With an event loop running, the quit thread ends the loop (the road that writes the web profile)
// instead of the process, and keeps the hard end for an orderly end that hangs.
TEST(QuitApp, EndsTheRunningEventLoopWithZero) {
    // Two waits, 100 then 5000 ms, and the loop's status 0 rather than the fallback 99.
    EXPECT_EXIT(quitUnderEventLoop(), ::testing::ExitedWithCode(7), "quit thread waits: 100, 5000 ms\nloop ended with 0\n");
}

// The page's own exit came first: its orderly end is under way and the quit thread leaves it the
// whole grace before the hard end.
TEST(QuitApp, LeavesAnEndingLoopAlone) {
    // The gate is opened and closed before quit_app runs; the quit thread still enters its 5000 ms
    // wait, held here, and the child exits 7 after reporting.
    EXPECT_EXIT(
        {
            holdQuitWaits();
            openLoopExitGate();
            closeLoopExitGate();
            FakeApp app;
            Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
            invokeHandler(app, c.inv);
            letQuitWaitsPass(1);
            if (!quitWaitsReach(2)) std::_Exit(3);
            std::fprintf(stderr, "still tearing down\n");
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "quit thread waits: 100, 5000 ms\nstill tearing down\n");
}

// An event loop that never gets to the request (a hung main thread) still ends, with 0, once the
// grace is over.
TEST(QuitApp, EndsTheProcessWhenTheLoopDoesNotEndInTime) {
    // Gate open but no loop ever runs: both waits are let in advance, so they pass at once and the
    // quit thread ends the process with 0 before notEndedBy20s can exit 5.
    EXPECT_EXIT(
        {
            holdQuitWaits();
            openLoopExitGate();
            FakeApp app;
            Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
            invokeHandler(app, c.inv);
            letQuitWaitsPass(2);
            notEndedBy20s();
        },
        ::testing::ExitedWithCode(0), "quit thread waits: 100, 5000 ms\n$");
}

// Runs in-process rather than in a death test: the starter throws system_error, the answer is an
// error beginning failed to spawn the quit thread, the fake's exitCode becomes 101, and the tray
// menu was hidden anyway.
TEST(QuitApp, AQuitThreadThatCannotStartIsFatal) {
    FakeApp app;
    FakeWindow& tray = app.addWindow(QStringLiteral("tray-menu"));
    setDetachedThreadStarter([](void (*)()) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); });
    Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
    invokeHandler(app, c.inv);
    // Reset before the checks so the throwing starter is not left installed.
    setDetachedThreadStarter(nullptr);
    EXPECT_FALSE(c.ok());
    EXPECT_TRUE(c.value().toString().startsWith(QStringLiteral("failed to spawn the quit thread: "))) << c.value().toString().toStdString();
    EXPECT_EQ(app.exitCode, 101);
    EXPECT_EQ(tray.ops, QStringList({"hide"}));
}

}  // namespace
