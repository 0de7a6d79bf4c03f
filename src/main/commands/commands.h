#pragma once

#include "host/hooks.h"
#include "host/ipc.h"

namespace qlmr {

class AppApi;
class WindowRef;

// The dispatcher of the program's own commands, by exact name.
bool invokeHandler(AppApi& app, const Invocation& inv);

// The one hook for every window's events.
void onWindowEvent(AppApi& app, WindowRef& window, WindowEvent& event);

// Sleeps 100 ms, then ends the process with exit code 0.
[[noreturn]] void quitDelayThread();

// Command bodies that live in their own files.
void prepareDbPathCommand(AppApi& app, const Invocation& inv);

}  // namespace qlmr
