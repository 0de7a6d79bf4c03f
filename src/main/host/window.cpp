#include "window.h"

#include "app.h"
#include "json_text.h"
#include "permissions.h"
#include "scheme.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWindow>

#include <cstdio>
#include <utility>

namespace qlmr {

namespace {

// The characters of one piece of a long answer: the channel takes the main thread about 25 ns a
// character, so a piece holds it some 10 ms.
constexpr qsizetype kAnswerPiece = qsizetype{512} << 10;

// Answers one call from a page. An answer given on the main thread while the call is still being
// dispatched travels in the call's own reply; later ones, and those of worker threads, follow as
// a signal.
class BridgeResponder final : public Responder {
public:
    BridgeResponder(QPointer<HostWindow> w, int id) : window_(std::move(w)), id_(id) {}

    // Main thread only: the answer given during dispatch, as the reply carries it; [] when none.
    QJsonArray endDispatch() {
        dispatching_ = false;
        return immediate_;
    }

protected:
    void deliver(bool ok, const QJsonValue& value) override {
        if (QThread::currentThread() == qApp->thread()) {
            if (dispatching_) immediate_ = QJsonArray{ok, value};
            else if (window_) window_->answer(id_, ok, value);
            return;
        }
        // Answers from worker threads reach the page on the main thread, once the call's own
        // dispatch has ended; a long text as text, made here.
        if (ok && value.isString()) {
            if (QString text = value.toString(); text.size() > kAnswerPiece) {
                toMainThread(text, HostWindow::Text::String);
                return;
            }
        }
        QMetaObject::invokeMethod(
            qApp, [w = window_, id = id_, ok, value] {
                if (w) w->answer(id, ok, value);
            },
            Qt::QueuedConnection);
    }
    // Text made on a worker thread travels as text, so that the main thread only passes it on: a
    // value of many parts would cost it far longer to write. On the main thread the answer is small
    // (a brief statement's) and goes as a value.
    void deliverJson(const QByteArray& json) override {
        if (QThread::currentThread() == qApp->thread()) deliver(true, fromJsonText(json));
        else toMainThread(QString::fromUtf8(json), HostWindow::Text::Json);
    }

private:
    void toMainThread(const QString& text, HostWindow::Text kind) {
        QMetaObject::invokeMethod(
            qApp, [w = window_, id = id_, text, kind] {
                if (w) w->answerText(id, text, kind);
            },
            Qt::QueuedConnection);
    }

    QPointer<HostWindow> window_;
    int id_;
    bool dispatching_ = true;
    QJsonArray immediate_;
};

}  // namespace

QJsonArray Bridge::invoke(int id, const QString& command, const QJsonValue& args) {
    HostWindow& w = window_;
    // IPC is answered only for pages of the application's own origin.
    if (!w.page() || !isAppOrigin(w.page()->url())) return QJsonArray{false, QStringLiteral("IPC is not allowed from this origin")};
    auto responder = std::make_shared<BridgeResponder>(QPointer<HostWindow>(&w), id);
    // Anything but an object counts as no arguments.
    w.app().dispatch(Invocation{command, args.toObject(), w.label(), responder});
    return responder->endDispatch();
}

namespace {

// Takes up the contents of a window a page asked for, only so that they can close again: it loads
// nothing, and closes itself once its document runs. (Left untaken, or deleted before that, they
// can hold up the page that asked for them.)
class Discarded final : public QWebEnginePage {
public:
    explicit Discarded(QWebEngineProfile* profile) : QWebEnginePage(profile) {}

protected:
    bool acceptNavigationRequest(const QUrl&, NavigationType, bool) override { return false; }
};

}  // namespace

HostPage::HostPage(App& app, QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent), app_(app) {
    // A page opens no window of its own. An outside address of the opener's schemes goes to the
    // default browser instead, as a link to it does.
    QObject::connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        app_.openExternally(request.requestedUrl());
        auto* discarded = new Discarded(this->profile());
        request.openIn(discarded);
        // Closed from a world of the host's own, which no page script reaches.
        QObject::connect(discarded, &QWebEnginePage::windowCloseRequested, discarded, &QObject::deleteLater);
        QObject::connect(discarded, &QWebEnginePage::renderProcessTerminated, discarded, &QObject::deleteLater);
        discarded->runJavaScript(QStringLiteral("window.close()"), QWebEngineScript::ApplicationWorld);
    });
}

bool HostPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    (void)type;
    if (isAppOrigin(url)) return true;
    if (isMainFrame) app_.openExternally(url);
    return false;
}

void HostPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                        const QString& source) {
    QWebEnginePage::javaScriptConsoleMessage(level, redactUrlsInText(message), line, redactUrl(source));
}

// Every new window is asked for through newWindowRequested, which takes it up.
QWebEnginePage* HostPage::createWindow(WebWindowType) { return nullptr; }

Frame::Frame(HostWindow& owner) : owner_(owner) {}

void Frame::closeEvent(QCloseEvent* e) {
    WindowEvent ev{WindowEvent::Kind::CloseRequested};
    owner_.frameEvent(ev);
    if (ev.closePrevented()) {
        e->ignore();
        return;
    }
    e->accept();
    owner_.app().destroyWindow(owner_.label());
}

void Frame::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange) {
        WindowEvent ev{WindowEvent::Kind::Focused};
        ev.focused = isActiveWindow();
        owner_.frameEvent(ev);
    }
    QWidget::changeEvent(e);
}

void Frame::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    WindowEvent ev{WindowEvent::Kind::Resized};
    owner_.frameEvent(ev);
    const qreal dpr = devicePixelRatioF();
    owner_.app().emitTo(owner_.label(), QStringLiteral("qlmr://resize"),
                        QJsonObject{{QStringLiteral("width"), qRound(width() * dpr)},
                                    {QStringLiteral("height"), qRound(height() * dpr)}});
}

void Frame::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    WindowEvent ev{WindowEvent::Kind::Moved};
    owner_.frameEvent(ev);
}

HostWindow::HostWindow(App& app, const WindowDecl& decl, QWebEngineProfile* profile, const QString& bridgeScript)
    : app_(app), label_(decl.label), inTaskbar_(!decl.skipTaskbar), transparent_(decl.transparent), profile_(profile) {
    frame_ = std::make_unique<Frame>(*this);
    Qt::WindowFlags flags = Qt::Window;
    if (!decl.decorations) flags |= Qt::FramelessWindowHint;
    if (decl.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (decl.skipTaskbar) flags |= Qt::Tool;
    frame_->setWindowFlags(flags);
    frame_->setWindowTitle(decl.title);
    frame_->setWindowIcon(QIcon(QPixmap::fromImage(app.context().defaultIcon)));
    if (decl.minWidth > 0 || decl.minHeight > 0) frame_->setMinimumSize(decl.minWidth, decl.minHeight);
    frame_->resize(decl.width, decl.height);
    if (!decl.resizable) frame_->setFixedSize(decl.width, decl.height);
    if (decl.transparent) frame_->setAttribute(Qt::WA_TranslucentBackground);

    auto* layout = new QVBoxLayout(frame_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(frame_.get());
    layout->addWidget(view_);

    bridge_ = std::make_unique<Bridge>(*this);
    channel_ = std::make_unique<QWebChannel>();
    channel_->registerObject(QStringLiteral("qlmrBridge"), bridge_.get());

    QWebEngineScript& script = bridgeScript_;
    script.setName(QStringLiteral("qlmr-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QStringLiteral("(function(){'use strict';const __qlmrLabel=") + toJsonText(decl.label) +
                         QStringLiteral(";const __qlmrTransport=window.qt&&window.qt.webChannelTransport;"
                                        "if(!__qlmrTransport||window.__QLMR_HOST__||location.protocol!=='") +
                         QString::fromLatin1(kAppScheme) + QStringLiteral(":')return;\n") +
                         // The page refuses navigations to about: documents, which never reach
                         // acceptNavigationRequest; the document stays with its bridge.
                         QStringLiteral("if(window.navigation)navigation.addEventListener('navigate',function(e){"
                                        "if(e.cancelable&&/^about:/i.test(e.destination.url))e.preventDefault();});\n") +
                         bridgeScript +
                         QStringLiteral("\n})();"));
    makePage();

    if (decl.center) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            frame_->move(avail.center() - QPoint(decl.width / 2, decl.height / 2));
        }
    }
    if (decl.loadWhenShown) deferredUrl_ = decl.url;
    else load(decl.url);
    if (decl.visible) {
        show();
        if (decl.focus) setFocus();
    }
}

HostWindow::~HostWindow() {
    // The view and channel go before the page, the page before the profile (owned by App).
    if (view_) view_->setPage(nullptr);
    frame_.reset();
    page_.reset();
    channel_.reset();
    bridge_.reset();
}

void HostWindow::makePage() {
    auto page = std::make_unique<HostPage>(app_, profile_, nullptr);
    HostPage* made = page.get();
    if (transparent_) page->setBackgroundColor(Qt::transparent);
    page->setWebChannel(channel_.get(), QWebEngineScript::MainWorld);
    page->scripts().insert(bridgeScript_);
    // A new document brings new listeners.
    QObject::connect(made, &QWebEnginePage::loadStarted, this, [this, made] {
        if (page_.get() == made) listeners_.clear();
    });
    // about: documents commit without a navigation request, so acceptNavigationRequest cannot
    // refuse them; the bridge script refuses what the page asks for. Should one commit all the
    // same, the window goes back to where it was rather than stay blank without its bridge.
    QObject::connect(made, &QWebEnginePage::urlChanged, this, [this, made](const QUrl& url) {
        if (page_.get() != made) return;
        if (isAppOrigin(url)) {
            lastAppUrl_ = url;
            return;
        }
        if (url.isEmpty()) return;
        const QUrl back = lastAppUrl_.isValid() ? lastAppUrl_ : appUrl(QStringLiteral("/"));
        std::fprintf(stderr, "[host] window %s was sent to %s; loading %s again\n", label_.toUtf8().constData(),
                     redactUrl(url.toString(QUrl::FullyEncoded)).toUtf8().constData(),
                     redactUrl(back.toString(QUrl::FullyEncoded)).toUtf8().constData());
        // Not in a tight loop should the page send it away again at once.
        const bool again = lastReturn_.isValid() && lastReturn_.elapsed() < 5000;
        QTimer::singleShot(again ? 1000 : 0, made, [this, made, back] {
            if (page_.get() != made) return;
            lastReturn_.start();
            made->load(back);
        });
    });
    // A window never stays dead: whatever ended its page process, it loads again where it was.
    QObject::connect(made, &QWebEnginePage::renderProcessTerminated, this,
                     [this, made](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                         if (page_.get() == made) pageProcessEnded(status, exitCode);
                     });
    view_->setPage(made);
    if (page_) page_.release()->deleteLater();
    page_ = std::move(page);
}

void HostWindow::pageProcessEnded(int status, int exitCode) {
    static const char* const kinds[] = {"ended normally", "ended abnormally", "crashed", "was killed"};
    const char* kind = status >= 0 && status < 4 ? kinds[status] : "ended";
    const QUrl at = page_->url();
    std::fprintf(stderr, "[host] the page process of window %s %s (exit code %d); reloading %s\n", label_.toUtf8().constData(), kind,
                 exitCode, redactUrl(at.toString(QUrl::FullyEncoded)).toUtf8().constData());
    // A page that ends again at once is not reloaded in a tight loop.
    const bool again = lastReload_.isValid() && lastReload_.elapsed() < 5000;
    QTimer::singleShot(again ? 1000 : 0, this, [this, at] {
        lastReload_.start();
        reloadAfterCrash(isAppOrigin(at) ? at : appUrl(QStringLiteral("/")), 3);
    });
}

void HostWindow::reloadAfterCrash(const QUrl& at, int triesLeft) {
    // A first load that ended with its process shows the window all the same, as any other would.
    if (std::exchange(loading_, false) && std::exchange(showWhenLoaded_, false)) frame_->show();
    // A page whose process died may not get the channel's transport into its next process, and
    // its documents then have no bridge: the window gets a new page, and another one should the
    // first document still come up without the bridge.
    makePage();
    QObject::disconnect(bridgeCheck_);
    bridgeCheck_ = QObject::connect(page_.get(), &QWebEnginePage::loadFinished, this, [this, at, triesLeft](bool) {
        QObject::disconnect(bridgeCheck_);
        page_->runJavaScript(QStringLiteral("typeof window.__QLMR_HOST__ === 'object'"), QWebEngineScript::MainWorld,
                             [this, at, triesLeft](const QVariant& hasBridge) {
                                 if (hasBridge.toBool() || triesLeft <= 1) return;
                                 std::fprintf(stderr, "[host] window %s came back without its bridge; loading it again\n",
                                              label_.toUtf8().constData());
                                 reloadAfterCrash(at, triesLeft - 1);
                             });
    });
    page_->load(at);
}

void HostWindow::load(const QString& url) {
    // The manifest's "index.html" is the application root.
    QString path = url;
    if (path == QLatin1String("index.html")) path = QStringLiteral("/");
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    page_->load(appUrl(path));
}

void HostWindow::deliverEvent(const QString& event, const QJsonValue& payload) {
    for (const auto& [id, name] : listeners_) {
        if (name == event) {
            emit bridge_->hostEvent(QJsonArray{event, payload});
            return;
        }
    }
}

void HostWindow::answer(int id, bool ok, const QJsonValue& value) {
    outgoing_.push_back({id, ok, value, {}, std::nullopt});
    if (outgoing_.size() == 1) sendOutgoing();
}

void HostWindow::answerText(int id, const QString& text, Text kind) {
    outgoing_.push_back({id, true, {}, text, kind});
    if (outgoing_.size() == 1) sendOutgoing();
}

void HostWindow::sendOutgoing() {
    while (!outgoing_.empty()) {
        Outgoing& next = outgoing_.front();
        if (!next.kind) {
            emit bridge_->resolved(QJsonArray{next.id, next.ok, next.value});
        } else if (next.text.size() - next.sent > kAnswerPiece) {
            // A piece is text of its own: it does not end in half a character.
            const qsizetype size = next.text.at(next.sent + kAnswerPiece - 1).isHighSurrogate() ? kAnswerPiece - 1 : kAnswerPiece;
            emit bridge_->resolved(QJsonArray{next.id, next.text.mid(next.sent, size)});
            next.sent += size;
            QTimer::singleShot(0, this, [this] { sendOutgoing(); });
            return;
        } else {
            emit bridge_->resolved(QJsonArray{next.id, true, next.sent ? next.text.mid(next.sent) : next.text, static_cast<int>(*next.kind)});
        }
        outgoing_.pop_front();
    }
}

void HostWindow::frameEvent(WindowEvent& event) { app_.windowEvent(*this, event); }

void HostWindow::show() {
    if (!deferredUrl_.isEmpty()) {
        loading_ = true;
        QObject::connect(
            page_.get(), &QWebEnginePage::loadFinished, this,
            [this](bool) {
                loading_ = false;
                if (!showWhenLoaded_) return;
                frame_->show();
                if (focusWhenLoaded_) setFocus();
            },
            Qt::SingleShotConnection);
        load(std::exchange(deferredUrl_, QString()));
    }
    if (loading_) {
        showWhenLoaded_ = true;
        return;
    }
    frame_->show();
}
void HostWindow::hide() {
    showWhenLoaded_ = focusWhenLoaded_ = false;
    frame_->hide();
}
void HostWindow::unminimize() {
    if (frame_->isMinimized()) frame_->setWindowState(frame_->windowState() & ~Qt::WindowMinimized);
}
void HostWindow::setFocus() {
    if (loading_) {
        focusWhenLoaded_ = showWhenLoaded_;
        return;
    }
    frame_->raise();
    frame_->activateWindow();
}
void HostWindow::minimize() { frame_->showMinimized(); }
void HostWindow::maximize() { frame_->showMaximized(); }
void HostWindow::unmaximize() { frame_->showNormal(); }
void HostWindow::toggleMaximize() {
    if (frame_->isMaximized()) frame_->showNormal();
    else frame_->showMaximized();
}
bool HostWindow::isMaximized() const { return frame_->isMaximized(); }
bool HostWindow::isMinimized() const { return frame_->isMinimized(); }
bool HostWindow::isVisible() const { return frame_->isVisible(); }
bool HostWindow::isFocused() const { return frame_->isActiveWindow(); }
void HostWindow::startDragging() {
    if (QWindow* w = frame_->windowHandle()) w->startSystemMove();
}
void HostWindow::moveTo(int x, int y) {
    const qreal dpr = frame_->devicePixelRatioF();
    frame_->move(qRound(x / dpr), qRound(y / dpr));
}
int HostWindow::outerWidth() const { return qRound(frame_->frameGeometry().width() * frame_->devicePixelRatioF()); }
int HostWindow::outerHeight() const { return qRound(frame_->frameGeometry().height() * frame_->devicePixelRatioF()); }
void HostWindow::requestClose() { frame_->close(); }
void HostWindow::destroy() { app_.destroyWindow(label_); }

}  // namespace qlmr
