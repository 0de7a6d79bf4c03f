#pragma once

#include "app_api.h"
#include "context.h"
#include "hooks.h"
#include "permissions.h"
#include "plugins/plugin.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;

namespace qlmr {

class HostWindow;
class AppSchemeHandler;

// What the main routine registers, in order.
struct HostConfig {
    std::vector<std::unique_ptr<Plugin>> plugins;
    InvokeHandler invokeHandler;
    SetupStep setup;
    WindowEventHook windowEventHook;
};

// The running application: the windows by label, the shared web profile, the IPC router and the
// event emitter.
class App final : public QObject, public AppApi {
    Q_OBJECT
public:
    App(std::unique_ptr<AppContext> context, HostConfig config, Platform& platform);
    ~App() override;

    // Initialises the plugins in registration order; throws when one fails.
    void initialize();
    // Creates the manifest's windows and runs the setup step; an error text on failure.
    std::optional<QString> onReady();

    WindowRef* window(const QString& label) override;
    void emitAll(const QString& event, const QJsonValue& payload) override;
    void emitTo(const QString& label, const QString& event, const QJsonValue& payload) override;
    const AppContext& context() const override { return *context_; }
    Platform& platform() override { return platform_; }
    WindowRef* createWindow(const WindowDecl& decl) override;
    FileScope& fileScope() override { return *fileScope_; }
    void exit(int code) override;
    void addListener(const QString& label, const QString& event, int id) override;
    void removeListener(const QString& label, const QString& event, int id) override;
    QWidget* nativeWidget(const QString& label) override;
    void downloadBlob(const QString& label, const QUrl& blob, const std::filesystem::path& file,
                      std::function<void(std::optional<QString> error)> done, DownloadWatch watch = {}) override;
    bool notificationAreaAvailable() const override;

    HostWindow* hostWindow(const QString& label);
    // Routes one invocation from a window: permission check, then plugin or own command.
    void dispatch(const Invocation& inv);
    void windowEvent(HostWindow& window, WindowEvent& event);
    // Removes the window now and deletes it once control returns to the event loop.
    void destroyWindow(const QString& label);
    bool openExternally(const QUrl& url) override;

private:
    void downloadRequested(QWebEngineDownloadRequest* request);

    std::unique_ptr<AppContext> context_;
    HostConfig config_;
    Platform& platform_;
    std::unique_ptr<FileScope> fileScope_;
    std::unique_ptr<AppSchemeHandler> schemeHandler_;
    QWebEngineProfile* profile_ = nullptr;
    QString bridgeScript_;
    std::map<QString, HostWindow*> windows_;
    // Downloads asked for by downloadBlob(), until the web engine requests them.
    struct BlobDownload {
        QPointer<QWebEnginePage> page;
        QUrl blob;
        std::filesystem::path file;
        std::function<void(std::optional<QString>)> done;
        DownloadWatch watch;
    };
    std::vector<BlobDownload> blobDownloads_;
};

}  // namespace qlmr
