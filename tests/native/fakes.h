/*
 * Test doubles for the host. FakeApp stands in for AppApi: it keeps FakeWindows by label, a
 * FakePlatform and a context the test can change, and it records in public members what the code
 * under test did (emitted events, created windows, opened addresses, downloads, exit code).
 * FakeWindow logs each operation as a short word in ops. FakePlatform answers either an executable
 * path or a preset error. Call pairs one invocation with a CapturingResponder, so a test can pass
 * inv to a plugin's handle and then read the answer.
 */
#pragma once

#include "host/app_api.h"
#include "host/context.h"
#include "host/ipc.h"
#include "host/permissions.h"
#include "platform/platform.h"

#include <QJsonValue>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace qlmr::test {

// A window that records what was asked of it.
class FakeWindow final : public WindowRef {
public:
    explicit FakeWindow(QString label) : label_(std::move(label)) {}
    QString label() const override { return label_; }
    // Only show and hide change state. The other operations are just logged, and their queries
    // answer fixed values, so tests check what was asked rather than what a window would report.
    void show() override { ops << "show"; visible = true; }
    void hide() override { ops << "hide"; visible = false; }
    void unminimize() override { ops << "unminimize"; }
    void setFocus() override { ops << "focus"; }
    void minimize() override { ops << "minimize"; }
    void maximize() override { ops << "maximize"; }
    void unmaximize() override { ops << "unmaximize"; }
    void toggleMaximize() override { ops << "toggleMaximize"; }
    bool isMaximized() const override { return false; }
    bool isMinimized() const override { return false; }
    bool isVisible() const override { return visible; }
    bool isFocused() const override { return false; }
    void startDragging() override { ops << "drag"; }
    // Logged as, for example, "move 100,200", so placement can be checked as text.
    void moveTo(int x, int y) override { ops << QStringLiteral("move %1,%2").arg(x).arg(y); }
    // Fixed at 236 by 244, the size trayMenuWindowDecl gives the tray menu.
    int outerWidth() const override { return 236; }
    int outerHeight() const override { return 244; }
    void requestClose() override { ops << "close"; }
    void destroy() override { ops << "destroy"; }
    bool inTaskbar() const override { return taskbar; }

    QStringList ops;
    bool visible = true;
    // By default visible and on the taskbar; clearing taskbar lets hide go through even without a
    // notification area.
    bool taskbar = true;

private:
    QString label_;
};

class FakePlatform final : public Platform {
public:
    Result<std::filesystem::path> executablePath() const override {
        // Setting exeError makes executablePath fail, to reach the code paths for an executable
        // that cannot be found.
        if (exeError) return Result<std::filesystem::path>::failure(*exeError);
        return Result<std::filesystem::path>::success(exe);
    }
    std::optional<std::filesystem::path> roamingDataDir() const override { return roaming; }
    std::optional<std::filesystem::path> baseDir(BaseDir dir, const QString&) const override {
        // Only the AppCache folder is answered; every other base folder is absent.
        return dir == BaseDir::AppCache ? cache : std::nullopt;
    }
    bool isInstalled(const QString&) const override { return installed; }

    std::filesystem::path exe = "/opt/quillamar/quillamar";
    std::optional<SysError> exeError;
    std::optional<std::filesystem::path> roaming;
    std::optional<std::filesystem::path> cache;
    bool installed = false;
};

struct Emitted {
    QString event;
    QJsonValue payload;
    QString target;  // empty for every window
};

class FakeApp final : public AppApi {
public:
    FakeApp() { context_.identifier = QStringLiteral("com.quillamar.dev"); }

    FakeWindow& addWindow(const QString& label) {
        // Replaces any window already under that label. The reference stays valid until that label
        // is removed or replaced.
        windows_[label] = std::make_unique<FakeWindow>(label);
        return *windows_[label];
    }
    void removeWindow(const QString& label) { windows_.erase(label); }

    WindowRef* window(const QString& label) override {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }
    // Broadcasts are stored with an empty target, which tells them apart from emitTo records.
    void emitAll(const QString& event, const QJsonValue& payload) override { emitted.push_back({event, payload, {}}); }
    void emitTo(const QString& label, const QString& event, const QJsonValue& payload) override {
        emitted.push_back({event, payload, label});
    }
    const AppContext& context() const override { return context_; }
    Platform& platform() override { return platform_; }
    WindowRef* createWindow(const WindowDecl& decl) override {
        // Records the label and always adds a FakeWindow, so createWindow never answers null here.
        created << decl.label;
        return &addWindow(decl.label);
    }
    FileScope& fileScope() override { return scope_; }
    void exit(int code) override { exitCode = code; }
    bool openExternally(const QUrl& url) override {
        opened << url.toString();
        return true;
    }
    void addListener(const QString&, const QString&, int) override {}
    void removeListener(const QString&, const QString&, int) override {}
    // Kept until the test plays the web engine: writes the file (or not) and calls done.
    void downloadBlob(const QString& label, const QUrl& blob, const std::filesystem::path& file,
                      std::function<void(std::optional<QString>)> done, DownloadWatch watch = {}) override {
        downloads.push_back({label, blob, file, std::move(done), std::move(watch)});
    }
    bool notificationAreaAvailable() const override { return trayAvailable; }

    FakePlatform& fakePlatform() { return platform_; }
    AppContext& mutableContext() { return context_; }

    struct Download {
        QString label;
        QUrl blob;
        std::filesystem::path file;
        std::function<void(std::optional<QString>)> done;
        DownloadWatch watch;
    };
    std::vector<Download> downloads;
    std::vector<Emitted> emitted;
    QStringList created;
    QStringList opened;
    std::optional<int> exitCode;
    // Whether a notification area exists; tests clear it to reach the minimise-instead-of-hide and
    // tray-waiting paths.
    bool trayAvailable = true;

private:
    std::map<QString, std::unique_ptr<FakeWindow>> windows_;
    AppContext context_;
    FakePlatform platform_;
    FileScope scope_;
};

// One call with its captured answer.
struct Call {
    // Each Call makes its own responder, shared with inv, so the answer can be read after handle
    // returns, including one that arrives later.
    std::shared_ptr<CapturingResponder> responder = std::make_shared<CapturingResponder>();
    Invocation inv;
    // The window label defaults to "main".
    Call(const QString& command, const QJsonObject& args = {}, const QString& label = QStringLiteral("main"))
        : inv{command, args, label, responder} {}
    bool answered() const { return responder->answered(); }
    bool ok() const { return responder->ok; }
    QJsonValue value() const { return responder->value; }
};

}  // namespace qlmr::test
