#pragma once

#include "embedded.h"
#include "permissions.h"

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace qlmr {

struct WindowDecl {
    QString label;
    QString url;
    QString title;
    int width = 800;
    int height = 600;
    int minWidth = 0;
    int minHeight = 0;
    bool center = false;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool transparent = false;
    bool alwaysOnTop = false;
    bool skipTaskbar = false;
    // The page is loaded when the window is first shown, and the window shows once it has loaded:
    // a window that may never be shown holds no page process meanwhile.
    bool loadWhenShown = false;
};

struct PackageInfo {
    QString name;
    QString version;
    int major = 0, minor = 0, patch = 0;
    QString authors;
    QString description;
    QString packageName;
};

struct UpdaterSettings {
    QStringList endpoints;
    QString pubkey;  // base64 of a minisign public-key file
};

// The read-only application context, built once on the context thread.
struct AppContext {
    QString productName;
    QString identifier;
    PackageInfo package;
    std::vector<WindowDecl> windows;
    UpdaterSettings updater;
    QJsonObject operatorEndpoints;
    EmbeddedFiles files;
    PermissionCatalogue permissions;
    QImage defaultIcon;  // 32 × 32 RGBA
    // Added to the bridge script of every window; empty in the release build (the end-to-end
    // variant hands its per-run endpoints to the pages here).
    QString pageScript;
    // How long one HTTP answer may take as a whole, body included. Only the end-to-end variant
    // shortens it, so that its cases need not wait a minute.
    int httpAnswerDeadlineMs = 60'000;
    // The tray menu's page is loaded at start rather than at its first opening. Only the
    // end-to-end variant does so, for the cases that drive that page without opening the menu.
    bool trayMenuAtStart = false;
};

// Builds the context from the data generated at build time. Throws std::runtime_error when the
// generated data is unusable.
std::unique_ptr<AppContext> buildContext();

// The same from explicit inputs (tests).
std::unique_ptr<AppContext> buildContext(const QByteArray& configJson, EmbeddedFiles files,
                                         const QByteArray& iconPng);

// Parses "MAJOR.MINOR.PATCH" (no pre-release); false when it is not such a version.
bool parseSemver(const QString& text, int* major, int* minor, int* patch);

}  // namespace qlmr
