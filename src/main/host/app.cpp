/*
 * Owns the shared web profile, the windows keyed by label and the pending blob downloads, and
 * routes every page command and window event. initialize() must run before onReady(), since
 * windows are built from the profile and bridge script it sets up. onReady() then creates the
 * declared windows and runs the configured setup. dispatch() sends plugin commands through the
 * permission check to the plugin with that name, and every other command to the configured
 * handler. downloadBlob() records what it asks for, and downloadRequested() accepts only requests
 * that match a record.
 */
#include "app.h"

#include "json_text.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "plugins/plugin.h"
#include "scheme.h"
#include "window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <algorithm>
#include <cstdint>
#include <exception>

namespace qlmr {
namespace {

// A missing resource throws, so initialize() fails instead of running pages without their bridge.
QString readResource(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing resource " + path.toStdString());
    return QString::fromUtf8(f.readAll());
}

}  // namespace

App::App(std::unique_ptr<AppContext> context, HostConfig config, Platform& platform)
    : context_(std::move(context)), config_(std::move(config)), platform_(platform) {
    const QString id = context_->identifier;
    std::vector<const Scope*> fsScopes;
    // Every fs command carries the same command scope; together with the plugin's global scope
    // they make the one file scope of the main window.
    const AclDecision fsWrite = context_->permissions.check(QStringLiteral("main"), QStringLiteral("fs"),
                                                            QStringLiteral("write_text_file"));
    // These are the scopes the permission check grants window "main" for write_text_file; the
    // plugin's global fs scope is appended after them.
    fsScopes = fsWrite.scopes;
    fsScopes.push_back(&context_->permissions.globalScope(QStringLiteral("fs")));
    // Resolves a path variable such as "APPDATA" to the platform's base folder for this
    // identifier; an unknown name, or a folder the platform cannot give, yields nullopt.
    fileScope_ = std::make_unique<FileScope>(fsScopes, [this, id](const QString& var) -> std::optional<std::filesystem::path> {
        static const std::map<QString, BaseDir> names = {
            {QStringLiteral("DOWNLOAD"), BaseDir::Download},     {QStringLiteral("DOCUMENT"), BaseDir::Document},
            {QStringLiteral("APPCONFIG"), BaseDir::AppConfig},   {QStringLiteral("APPDATA"), BaseDir::AppData},
            {QStringLiteral("APPLOCALDATA"), BaseDir::AppLocalData}, {QStringLiteral("APPCACHE"), BaseDir::AppCache},
            {QStringLiteral("APPLOG"), BaseDir::AppLog},
        };
        auto it = names.find(var);
        if (it == names.end()) return std::nullopt;
        return platform_.baseDir(it->second, id);
    });
}

// windows_ is emptied before any window is deleted, so a lookup made during a deletion finds
// nothing.
App::~App() {
    // Pages must be gone before their profile.
    auto windows = std::move(windows_);
    for (auto& [label, w] : windows) delete w;
    delete profile_;
}

void App::initialize() {
    bridgeScript_ = readResource(QStringLiteral(":/qlmr/bridge.js")) + QLatin1Char('\n') + context_->pageScript;

    // One profile for every window: local storage and its change notifications are shared and
    // persist across runs.
    profile_ = new QWebEngineProfile(QStringLiteral("quillamar"));
    // Either folder may be unknown; the profile then keeps its default location for that kind of
    // data.
    const auto data = platform_.baseDir(BaseDir::AppLocalData, context_->identifier);
    const auto cache = platform_.baseDir(BaseDir::AppCache, context_->identifier);
    if (data) profile_->setPersistentStoragePath(fromFsPath(*data / "webview"));
    if (cache) profile_->setCachePath(fromFsPath(*cache / "webview"));
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    schemeHandler_ = std::make_unique<AppSchemeHandler>(context_->files);
    profile_->installUrlSchemeHandler(kAppScheme, schemeHandler_.get());
    connect(profile_, &QWebEngineProfile::downloadRequested, this, &App::downloadRequested);

    // Plugins are initialized in config order, after the profile and scheme handler exist.
    for (auto& plugin : config_.plugins) plugin->initialize(*this);
}

std::optional<QString> App::onReady() {
    // Stops at the first window that cannot be made, such as a duplicate label; later declarations
    // and the setup are skipped.
    for (const WindowDecl& decl : context_->windows) {
        if (!createWindow(decl)) return QStringLiteral("failed to create window ") + decl.label;
    }
    if (config_.setup) return config_.setup(*this);
    return std::nullopt;
}

WindowRef* App::window(const QString& label) { return hostWindow(label); }

HostWindow* App::hostWindow(const QString& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

WindowRef* App::createWindow(const WindowDecl& decl) {
    // A second window with an existing label is refused, not swapped in, so the first one keeps
    // its map entry.
    if (windows_.count(decl.label)) return nullptr;  // labels are unique
    auto* w = new HostWindow(*this, decl, profile_, bridgeScript_);
    windows_[decl.label] = w;
    return w;
}

// The window leaves the map before the Destroyed hook runs, so emitAll() and lookups no longer
// reach it. deleteLater() keeps the object alive through the hook call and the current event.
void App::destroyWindow(const QString& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    HostWindow* w = it->second;
    windows_.erase(it);
    if (w->widget()) w->widget()->hide();
    WindowEvent ev{WindowEvent::Kind::Destroyed};
    if (config_.windowEventHook) config_.windowEventHook(*this, *w, ev);
    w->deleteLater();
}

void App::emitAll(const QString& event, const QJsonValue& payload) {
    for (auto& [label, w] : windows_) w->deliverEvent(event, payload);
}

void App::emitTo(const QString& label, const QString& event, const QJsonValue& payload) {
    if (HostWindow* w = hostWindow(label)) w->deliverEvent(event, payload);
}

void App::addListener(const QString& label, const QString& event, int id) {
    if (HostWindow* w = hostWindow(label)) w->addListener(event, id);
}

// Listeners are removed by id alone; the event name is not consulted.
void App::removeListener(const QString& label, const QString& event, int id) {
    (void)event;
    if (HostWindow* w = hostWindow(label)) w->removeListener(id);
}

QWidget* App::nativeWidget(const QString& label) {
    HostWindow* w = hostWindow(label);
    return w ? w->widget() : nullptr;
}

void App::downloadBlob(const QString& label, const QUrl& blob, const std::filesystem::path& file,
                       std::function<void(std::optional<QString>)> done, DownloadWatch watch) {
    HostWindow* w = hostWindow(label);
    if (!w || !w->page()) {
        done(QStringLiteral("no window ") + label);
        return;
    }
    // Without a watch there is no size check: the download is recorded and started at once.
    if (!watch) {
        blobDownloads_.push_back({w->page(), blob, file, std::move(done), {}});
        w->page()->download(blob, fromFsPath(file.filename()));
        return;
    }
    // The web engine does not announce a blob's size to its download, so it is asked first, in a
    // world of the host's own that no page script reaches: a range of the last byte answers with
    // the size and reads nothing more. A size the watch refuses is never downloaded.
    const QString sizeOf = QStringLiteral(
        "(function(){try{var x=new XMLHttpRequest();x.open('GET',%1,false);x.setRequestHeader('Range','bytes=-1');x.send();"
        "var m=/\\/(\\d+)$/.exec(x.getResponseHeader('Content-Range')||'');return x.status===206&&m?Number(m[1]):null;}"
        "catch(e){return null;}})()").arg(toJsonText(blob.toString()));
    // The page may be destroyed before the script answers; the guard turns that case into the
    // "cannot be told" error.
    const QPointer<QWebEnginePage> page = w->page();
    // For a 100-byte blob the answer is 206 with Content-Range "bytes 99-99/100", and the regex
    // yields 100. Any other status, a missing header or a thrown error gives null, so toLongLong
    // fails.
    page->runJavaScript(sizeOf, QWebEngineScript::ApplicationWorld,
                        [this, page, blob, file, done = std::move(done), watch = std::move(watch)](const QVariant& answer) {
                            bool known = false;
                            const qint64 size = answer.toLongLong(&known);
                            if (!page || !known || size < 0) {
                                done(QStringLiteral("the size of the blob cannot be told"));
                                return;
                            }
                            // A non-empty answer from the watch is a refusal text, passed straight
                            // to done.
                            if (auto refusal = watch(static_cast<std::uint64_t>(size))) {
                                done(refusal);
                                return;
                            }
                            // The watch is recorded with the download, so downloadRequested() can
                            // check it again as bytes arrive.
                            blobDownloads_.push_back({page, blob, file, done, watch});
                            page->download(blob, fromFsPath(file.filename()));
                        });
}

// Only downloads that downloadBlob() asked for are accepted; any other is left unaccepted, which
// cancels it.
void App::downloadRequested(QWebEngineDownloadRequest* request) {
    // A request matches the first record with the same page and blob URL. Identical requests are
    // therefore paired with their records in the order they were asked.
    auto it = std::find_if(blobDownloads_.begin(), blobDownloads_.end(), [request](const BlobDownload& d) {
        return d.page == request->page() && d.blob == request->url();
    });
    if (it == blobDownloads_.end()) return;
    BlobDownload asked = std::move(*it);
    blobDownloads_.erase(it);
    // The web engine's suggested name is replaced, so the file lands exactly at the path that was
    // asked for.
    request->setDownloadDirectory(fromFsPath(asked.file.parent_path()));
    request->setDownloadFileName(fromFsPath(asked.file.filename()));
    // More than the size told before would be stopped as it arrives.
    auto stopped = std::make_shared<std::optional<QString>>();
    if (asked.watch) {
        // After each growth in received bytes the watch judges the running total. The first
        // refusal is kept and cancels the download; later signals are ignored.
        connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, [request, watch = asked.watch, stopped] {
            if (*stopped || request->isFinished()) return;
            *stopped = watch(static_cast<std::uint64_t>(request->receivedBytes()));
            if (*stopped) request->cancel();
        });
    }
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [request, file = asked.file, done = std::move(asked.done), stopped] {
        if (!request->isFinished()) return;
        // A download counts as done only if it completed and the watch never refused it.
        if (request->state() == QWebEngineDownloadRequest::DownloadCompleted && !*stopped) {
            done(std::nullopt);
        } else {
            // Whatever landed goes, under the name the web engine gives a download under way too.
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            std::filesystem::remove(std::filesystem::path(file) += ".download", ignored);
            // The watch's refusal is reported in preference to the engine's interrupt reason.
            done(stopped->value_or(request->interruptReasonString()));
        }
        // The profile would keep every finished download otherwise.
        request->deleteLater();
    });
    request->accept();
}

bool App::notificationAreaAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void App::exit(int code) { QCoreApplication::exit(code); }

void App::windowEvent(HostWindow& window, WindowEvent& event) {
    if (config_.windowEventHook) config_.windowEventHook(*this, window, event);
}

bool App::openExternally(const QUrl& url) {
    // The URL is checked in its fully encoded form against the opener plugin's global scope. A
    // refused URL returns false without reaching the desktop.
    if (!openerAllows(context_->permissions.globalScope(QStringLiteral("opener")), url.toString(QUrl::FullyEncoded))) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void App::dispatch(const Invocation& inv) {
    // Every unknown command, whether plugin or program command, is rejected with the same message.
    const auto notFound = [&] { inv.responder->reject(QStringLiteral("Command ") + inv.command + QStringLiteral(" not found")); };
    try {
        QString pluginName, command;
        // Only a command that names a plugin goes through the permission check. The decision's
        // scopes are handed to the plugin with the command.
        if (splitPluginCommand(inv.command, &pluginName, &command)) {
            const AclDecision acl = context_->permissions.check(inv.windowLabel, pluginName, command);
            if (!acl.allowed) {
                inv.responder->reject(aclRefusal(inv.command));
                return;
            }
            for (auto& plugin : config_.plugins) {
                if (plugin->name() == pluginName) {
                    // A plugin that returns false does not know the command. The search ends at
                    // the first plugin with the name, so later plugins of the same name are never
                    // asked.
                    if (!plugin->handle(*this, command, inv, acl)) notFound();
                    return;
                }
            }
            notFound();
            return;
        }
        // Commands without a plugin name go to the program's own handler; with none configured
        // they are all unknown.
        if (!config_.invokeHandler || !config_.invokeHandler(*this, inv)) notFound();
    } catch (const std::exception& e) {
        inv.responder->reject(QString::fromUtf8(e.what()));
    }
}

}  // namespace qlmr
