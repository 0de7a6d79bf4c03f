#pragma once

#include <QString>

#include <optional>

namespace qlmr {

class AppApi;
struct WindowDecl;

// The setup step: the notification-area icon, then the hidden tray-menu window.
std::optional<QString> setupTray(AppApi& app);

void showMainWindow(AppApi& app);
void hideTrayMenu(AppApi& app);

// The tray-menu window as the setup step creates it (not declared in the manifest).
WindowDecl trayMenuWindowDecl();

}  // namespace qlmr
