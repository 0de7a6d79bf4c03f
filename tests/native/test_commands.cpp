#include "commands/commands.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include "host/loop_exit.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <chrono>
#include <system_error>
#include <thread>

using namespace qlmr;
using namespace qlmr::test;

namespace {

struct CommandsTest : ::testing::Test {
    FakeApp app;
    FakeWindow* main = &app.addWindow(QStringLiteral("main"));
    FakeWindow* tray = &app.addWindow(QStringLiteral("tray-menu"));

    Call run(const QString& command, const QJsonObject& args = {}, const QString& label = QStringLiteral("main")) {
        Call c(command, args, label);
        handled = invokeHandler(app, c.inv);
        return c;
    }
    bool handled = false;
};

TEST_F(CommandsTest, UnknownNamesAreNotHandledAndNothingRuns) {
    for (const char* name : {"Close_tray_menu", "close_tray_menu ", "closeTrayMenu", "", "plugin:x|y"}) {
        Call c = run(QString::fromUtf8(name));
        EXPECT_FALSE(handled) << name;
        EXPECT_FALSE(c.answered()) << name;
    }
    EXPECT_TRUE(app.emitted.empty());
    EXPECT_TRUE(main->ops.isEmpty());
    EXPECT_TRUE(tray->ops.isEmpty());
}

TEST_F(CommandsTest, NavigateMainShowsRestoresFocusesThenEmits) {
    Call c = run(QStringLiteral("navigate_main"), {{"path", "/cloud-sync?auth=1"}}, QStringLiteral("tray-menu"));
    ASSERT_TRUE(handled);
    EXPECT_TRUE(c.ok());
    EXPECT_TRUE(c.value().isNull());
    EXPECT_EQ(main->ops, QStringList({"show", "unminimize", "focus"}));
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].event, "qlmr:navigate");
    EXPECT_EQ(app.emitted[0].payload.toObject(), (QJsonObject{{"path", "/cloud-sync?auth=1"}, {"replace", true}}));
}

TEST_F(CommandsTest, NavigateMainPassesAnEmptyPathOn) {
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
    const Case cases[] = {
        {"navigate_main", {}, "invalid args `path` for command `navigate_main`: command navigate_main missing required key path"},
        {"navigate_main", {{"path", 5}}, "invalid args `path` for command `navigate_main`: invalid type: integer `5`, expected a string"},
        {"navigate_main", {{"path", QJsonValue()}}, "invalid args `path` for command `navigate_main`: invalid type: null, expected a string"},
        {"set_auto_sync", {}, "invalid args `enabled` for command `set_auto_sync`: command set_auto_sync missing required key enabled"},
        {"set_auto_sync", {{"enabled", "true"}}, "invalid args `enabled` for command `set_auto_sync`: invalid type: string \"true\", expected a boolean"},
        {"set_auto_sync", {{"enabled", 1.5}}, "invalid args `enabled` for command `set_auto_sync`: invalid type: floating point `1.5`, expected a boolean"},
    };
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
    app.removeWindow(QStringLiteral("main"));
    for (const Case& k : cases) {
        app.emitted.clear();
        Call c = run(QString::fromUtf8(k.command), k.args, QStringLiteral("tray-menu"));
        EXPECT_TRUE(c.ok()) << k.command;
        EXPECT_TRUE(c.value().isNull());
        EXPECT_TRUE(app.emitted.empty()) << k.command;
    }
}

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

TEST_F(CommandsTest, IsPortableAnswersTheInstallationCheck) {
    EXPECT_EQ(run(QStringLiteral("is_portable")).value(), QJsonValue(true));
    app.fakePlatform().installed = true;
    EXPECT_EQ(run(QStringLiteral("is_portable")).value(), QJsonValue(false));
}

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

// Without an event loop there is no orderly road: the quit thread ends the process after 100 ms.
TEST(QuitApp, TellsMainHidesTheMenuAndExitsWithZeroAfter100ms) {
    EXPECT_EXIT(
        {
            FakeApp app;
            app.addWindow(QStringLiteral("main"));
            FakeWindow& tray = app.addWindow(QStringLiteral("tray-menu"));
            Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
            invokeHandler(app, c.inv);
            // The answer comes at once; the process ends later on its own.
            if (!c.ok() || app.emitted.size() != 1 || app.emitted[0].event != "tray-quit" || tray.ops != QStringList({"hide"})) {
                std::_Exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(90));
            std::fprintf(stderr, "still running at 90 ms\n");
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(0), "still running at 90 ms");
}

TEST(QuitApp, StillExitsWhenTheMainWindowIsGone) {
    EXPECT_EXIT(
        {
            FakeApp app;
            FakeWindow& tray = app.addWindow(QStringLiteral("tray-menu"));
            Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
            invokeHandler(app, c.inv);
            if (!app.emitted.empty() || tray.ops != QStringList({"hide"})) std::_Exit(3);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(0), "");
}

// Runs quit_app under the test's event loop; reports how the loop ended, then ends with 7.
[[noreturn]] void quitUnderEventLoop() {
    FakeApp app;
    Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
    invokeHandler(app, c.inv);
    openLoopExitGate();
    const int status = QCoreApplication::exec();
    closeLoopExitGate();
    std::fprintf(stderr, "loop ended with %d\n", status);
    std::_Exit(7);
}

// With an event loop running, the quit thread ends the loop (the road that writes the web profile)
// instead of the process.
TEST(QuitApp, EndsTheRunningEventLoopWithZero) {
    EXPECT_EXIT(quitUnderEventLoop(), ::testing::ExitedWithCode(7), "loop ended with 0");
}

// The page's own exit came first: its orderly end is under way and the quit thread leaves it alone.
TEST(QuitApp, LeavesAnEndingLoopAlone) {
    EXPECT_EXIT(
        {
            openLoopExitGate();
            closeLoopExitGate();
            FakeApp app;
            Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
            invokeHandler(app, c.inv);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::fprintf(stderr, "still tearing down after 1 s\n");
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "still tearing down after 1 s");
}

// An event loop that never gets to the request (a hung main thread) still ends, with 0.
TEST(QuitApp, EndsTheProcessWhenTheLoopDoesNotEndInTime) {
    EXPECT_EXIT(
        {
            openLoopExitGate();
            FakeApp app;
            Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
            invokeHandler(app, c.inv);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            std::fprintf(stderr, "still running at 2 s\n");
            std::this_thread::sleep_for(std::chrono::seconds(20));
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(0), "still running at 2 s");
}

TEST(QuitApp, AQuitThreadThatCannotStartIsFatal) {
    FakeApp app;
    FakeWindow& tray = app.addWindow(QStringLiteral("tray-menu"));
    setDetachedThreadStarter([](void (*)()) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); });
    Call c(QStringLiteral("quit_app"), {}, QStringLiteral("tray-menu"));
    invokeHandler(app, c.inv);
    setDetachedThreadStarter(nullptr);
    EXPECT_FALSE(c.ok());
    EXPECT_TRUE(c.value().toString().startsWith(QStringLiteral("failed to spawn the quit thread: "))) << c.value().toString().toStdString();
    EXPECT_EQ(app.exitCode, 101);
    EXPECT_EQ(tray.ops, QStringList({"hide"}));
}

}  // namespace
