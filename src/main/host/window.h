#pragma once

#include "app_api.h"
#include "context.h"
#include "hooks.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWidget>

#include <deque>
#include <map>
#include <memory>
#include <optional>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace qlmr {

class App;
class HostWindow;

// The bridge object each page sees through the web channel; only ever used by the host's script.
// Values cross as JSON inside the channel's own messages, encoded once. They travel in arrays:
// the channel passes an array through as it is, while it would take a bare value for a list.
class Bridge final : public QObject {
    Q_OBJECT
public:
    explicit Bridge(HostWindow& window) : window_(window) {}
    // A command answered while it is dispatched is answered in the call's own reply, [ok, value];
    // otherwise the reply is [] and `resolved` follows.
    Q_INVOKABLE QJsonArray invoke(int id, const QString& command, const QJsonValue& args);

signals:
    // [id, ok, value]; or for a value sent as text (HostWindow::answerText), pieces [id, text]
    // then [id, true, text, kind].
    void resolved(const QJsonArray& idOkValue);
    void hostEvent(const QJsonArray& eventPayload);

private:
    HostWindow& window_;
};

// Keeps every navigation inside the application's origin; external addresses of the allowed
// schemes go to the default browser instead.
class HostPage final : public QWebEnginePage {
public:
    HostPage(App& app, QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // The pages' console lines reach the log with every address cut.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    App& app_;
};

// The top-level widget; forwards its window events to the HostWindow.
class Frame final : public QWidget {
public:
    explicit Frame(HostWindow& owner);

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    HostWindow& owner_;
};

class HostWindow final : public QObject, public WindowRef {
    Q_OBJECT
public:
    HostWindow(App& app, const WindowDecl& decl, QWebEngineProfile* profile, const QString& bridgeScript);
    ~HostWindow() override;

    QString label() const override { return label_; }
    void show() override;
    void hide() override;
    void unminimize() override;
    void setFocus() override;
    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    void toggleMaximize() override;
    bool isMaximized() const override;
    bool isMinimized() const override;
    bool isVisible() const override;
    bool isFocused() const override;
    void startDragging() override;
    void moveTo(int x, int y) override;
    int outerWidth() const override;
    int outerHeight() const override;
    void requestClose() override;
    void destroy() override;
    bool inTaskbar() const override { return inTaskbar_; }

    App& app() { return app_; }
    QWidget* widget() { return frame_.get(); }
    QWebEnginePage* page() { return page_.get(); }
    void load(const QString& path);
    // Delivers an event to the page when it listens for that name.
    void deliverEvent(const QString& event, const QJsonValue& payload);
    void addListener(const QString& event, int id) { listeners_[id] = event; }
    void removeListener(int id) { listeners_.erase(id); }
    void answer(int id, bool ok, const QJsonValue& value);
    // A value given as text: its JSON text, or the string itself. A long one goes in pieces, one
    // per turn of the event loop, so that the main thread is never held for long; answers after it
    // wait for it, so that the page gets them in order.
    enum class Text { Json = 1, String = 2 };
    void answerText(int id, const QString& text, Text kind);

    // Called by the frame.
    void frameEvent(WindowEvent& event);

private:
    // Makes the window's page (again), with the channel and the bridge script.
    void makePage();
    void pageProcessEnded(int status, int exitCode);
    void reloadAfterCrash(const QUrl& at, int triesLeft);

    App& app_;
    QString label_;
    bool inTaskbar_ = true;
    bool transparent_ = false;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineScript bridgeScript_;
    QElapsedTimer lastReload_;
    // The last address of the application's own the page was at, and when the window was last
    // brought back to it from outside the application.
    QUrl lastAppUrl_;
    QElapsedTimer lastReturn_;
    QMetaObject::Connection bridgeCheck_;
    // A page loaded at the first show: its path until then; and while it loads, whether the
    // window is to show (and take the focus) once it has.
    QString deferredUrl_;
    bool loading_ = false;
    bool showWhenLoaded_ = false;
    bool focusWhenLoaded_ = false;
    std::unique_ptr<Frame> frame_;
    QWebEngineView* view_ = nullptr;  // owned by frame_
    std::unique_ptr<HostPage> page_;
    std::unique_ptr<QWebChannel> channel_;
    std::unique_ptr<Bridge> bridge_;
    std::map<int, QString> listeners_;
    struct Outgoing {
        int id;
        bool ok;
        QJsonValue value;
        QString text;  // with kind: the value as text, sent from `sent` on
        std::optional<Text> kind;
        qsizetype sent = 0;
    };
    std::deque<Outgoing> outgoing_;  // oldest first
    void sendOutgoing();
};

}  // namespace qlmr
