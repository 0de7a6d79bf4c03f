#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace qlmr {

class Platform;
class FileScope;
struct AppContext;
struct WindowDecl;

// What commands, hooks and plugins may do with one window. Every operation may fail silently:
// callers ignore window failures by design.
class WindowRef {
public:
    virtual ~WindowRef() = default;
    virtual QString label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void setFocus() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void toggleMaximize() = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isFocused() const = 0;
    virtual void startDragging() = 0;
    virtual void moveTo(int x, int y) = 0;  // physical pixels, top-left corner
    virtual int outerWidth() const = 0;     // physical pixels
    virtual int outerHeight() const = 0;
    virtual void requestClose() = 0;  // like the user's close: goes through the window-event hook
    virtual void destroy() = 0;       // no close request; the window is gone afterwards
    // Shown in the taskbar, so that a minimised window can be brought back from there.
    virtual bool inTaskbar() const { return true; }
};

// The running application as the own commands, the hook and the plugins see it.
class AppApi {
public:
    virtual ~AppApi() = default;
    // Looked up at call time; nullptr when no window has that label.
    virtual WindowRef* window(const QString& label) = 0;
    // Emits to every window; failures are swallowed.
    virtual void emitAll(const QString& event, const QJsonValue& payload) = 0;
    virtual void emitTo(const QString& label, const QString& event, const QJsonValue& payload) = 0;
    virtual const AppContext& context() const = 0;
    virtual Platform& platform() = 0;
    // Creates a window from a declaration, loading the page at decl.url (a path of the front end).
    // nullptr when it cannot be created.
    virtual WindowRef* createWindow(const WindowDecl& decl) = 0;
    // The file scope shared by the file-system and dialog plugins; grows with dialog selections.
    virtual FileScope& fileScope() = 0;
    // Ends the process through the event loop with this exit code.
    virtual void exit(int code) = 0;
    // Opens an outside address with the default handler when the opener's scope admits it.
    virtual bool openExternally(const QUrl& url) = 0;
    // Event listeners registered by the pages of a window (event plugin).
    virtual void addListener(const QString& label, const QString& event, int id) = 0;
    virtual void removeListener(const QString& label, const QString& event, int id) = 0;
    // True while the system has a notification area, the only way back to a hidden window.
    virtual bool notificationAreaAvailable() const { return true; }
    // The top-level widget of a window, to parent native dialogs on; nullptr when there is none.
    virtual QWidget* nativeWidget(const QString& label) {
        (void)label;
        return nullptr;
    }
    // Told the bytes a download will hold at least: the size it announces before any byte lands,
    // then each time more have arrived. A refusal stops it at once and removes what had landed.
    using DownloadWatch = std::function<std::optional<QString>(std::uint64_t bytes)>;
    // Saves what a blob address of a window's page holds into the file, through the web engine's
    // own download path: the bytes never cross the bridge. done gets nullopt, or the failure (the
    // watch's refusal when it stopped the download).
    virtual void downloadBlob(const QString& label, const QUrl& blob, const std::filesystem::path& file,
                              std::function<void(std::optional<QString> error)> done, DownloadWatch watch = {}) {
        (void)label;
        (void)blob;
        (void)file;
        (void)watch;
        done(QStringLiteral("downloads are not supported here"));
    }
};

}  // namespace qlmr
