#pragma once

#include "host/app.h"
#include "plugins/plugin.h"
#include "host/context.h"
#include "platform/platform.h"

#include <functional>
#include <memory>
#include <optional>

class QApplication;

namespace qlmr {

class SingleInstance;

// The application with the toolkit objects it needs, torn down in the right order.
struct Runtime {
    std::unique_ptr<QApplication> qtApp;
    // Held until the web profile is closed; a start that handed over to the running copy has no app.
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<App> app;
    ~Runtime();
};

// The seams of start-up, replaced in tests to provoke each failure.
struct StartupHooks {
    std::function<std::optional<SysError>(const char* name, std::size_t stack, const std::function<void()>& body)>
        runOnThread;
    std::function<std::unique_ptr<AppContext>()> buildContext;
    std::function<std::unique_ptr<Runtime>(HostConfig config, std::unique_ptr<AppContext> context)> buildApp;
};

// Creates the toolkit application and the host application, and initialises the plugins.
std::unique_ptr<Runtime> buildRuntime(HostConfig config, std::unique_ptr<AppContext> context);

// What the main routine registers: the seven plugins in their order, the host's own plugins, the
// command dispatcher, the setup step and the window-event hook.
HostConfig configureHost();

// Start-up and the event loop; returns the process's exit status.
int mainRoutine(const StartupHooks& hooks);

}  // namespace qlmr
