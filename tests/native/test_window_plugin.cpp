#include "fakes.h"
#include "plugins/plugins.h"

#include <gtest/gtest.h>

namespace qlmr {
namespace {

// A window hidden while the system has no notification area could never be brought back.
TEST(WindowPlugin, HideMinimisesATaskbarWindowWhileThereIsNoNotificationArea) {
    struct Case {
        bool tray;
        bool taskbar;
        QStringList ops;
    };
    for (const Case& c : {Case{true, true, {"hide"}}, Case{false, true, {"minimize"}}, Case{false, false, {"hide"}}}) {
        test::FakeApp app;
        app.trayAvailable = c.tray;
        test::FakeWindow& w = app.addWindow(QStringLiteral("main"));
        w.taskbar = c.taskbar;
        auto plugin = makeWindowPlugin();
        test::Call call(QStringLiteral("plugin:window|hide"));
        ASSERT_TRUE(plugin->handle(app, QStringLiteral("hide"), call.inv, AclDecision{true, {}}));
        EXPECT_TRUE(call.ok());
        EXPECT_EQ(w.ops, c.ops) << "tray " << c.tray << ", taskbar " << c.taskbar;
    }
}

}  // namespace
}  // namespace qlmr
