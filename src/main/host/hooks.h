#pragma once

#include "ipc.h"

#include <QString>

#include <functional>
#include <optional>

namespace qlmr {

class AppApi;
class WindowRef;

struct WindowEvent {
    enum class Kind { CloseRequested, Focused, Moved, Resized, ScaleFactorChanged, Destroyed };
    explicit WindowEvent(Kind k, bool isFocused = false) : kind(k), focused(isFocused) {}
    Kind kind;
    bool focused = false;  // Focused: gained (true) or lost (false)

    // Only meaningful for CloseRequested: the window stays open.
    void preventClose() { closePrevented_ = true; }
    bool closePrevented() const { return closePrevented_; }

private:
    bool closePrevented_ = false;
};

// The own-command dispatcher: true when it handled the name (and answered inv.responder).
using InvokeHandler = std::function<bool(AppApi& app, const Invocation& inv)>;
// Runs once when the event loop is ready, after the manifest's windows exist; an error text fails
// start-up.
using SetupStep = std::function<std::optional<QString>(AppApi& app)>;
using WindowEventHook = std::function<void(AppApi& app, WindowRef& window, WindowEvent& event)>;

}  // namespace qlmr
