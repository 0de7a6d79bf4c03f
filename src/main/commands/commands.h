#pragma once

#include "host/hooks.h"
#include "host/ipc.h"

#include <chrono>

namespace qlmr {

class AppApi;
class WindowRef;

// The dispatcher of the program's own commands, by exact name.
bool invokeHandler(AppApi& app, const Invocation& inv);

// The one hook for every window's events.
void onWindowEvent(AppApi& app, WindowRef& window, WindowEvent& event);

// Sleeps 100 ms, then asks the event loop to end with exit code 0; ends the process itself a few
// seconds later if it is still there (or at once when no event loop runs).
[[noreturn]] void quitDelayThread();

// Starts a thread that nobody waits for; throws std::system_error when none can be made. Tests
// replace it (nullptr restores the real one).
using DetachedThreadStarter = void (*)(void (*body)());
void setDetachedThreadStarter(DetachedThreadStarter starter);

// How the quit thread waits out each of its delays (by default it sleeps). Tests replace it to see
// the delays and hold the thread between them (nullptr restores the real one).
using QuitWait = void (*)(std::chrono::milliseconds delay);
void setQuitWait(QuitWait wait);

// Command bodies that live in their own files.
void prepareDbPathCommand(AppApi& app, const Invocation& inv);

}  // namespace qlmr
