#include "host/args.h"
#include "host/app_api.h"
#include "host/context.h"
#include "host/permissions.h"
#include "plugins.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <map>
#include <memory>

// The HTTP plugin on Qt Network. One request is one exchange:
//   "plugin:http|fetch" {clientConfig: {method, url, headers: [[name, value]...], data: base64 or null}}
//        checks the address against the allow-list and starts the request; answers its id.
//   "plugin:http|fetch_send" {rid}  waits for the answer's head; answers {status, statusText, url,
//        headers: [[name, value]...], rid: the id of its body}.
//   "plugin:http|fetch_read_body" {rid: body id}  waits for the whole body; answers it in base64.
//   "plugin:http|fetch_cancel" {rid}, "plugin:http|fetch_cancel_body" {rid: body id}  abort.
// Redirects are followed only to addresses the allow-list admits, each hop checked before it is
// requested. Texts never carry an address's query string (tokens travel there).

namespace qlmr {
namespace {

// No byte moving for this long ends the request.
constexpr int kTransferTimeoutMs = 30'000;
constexpr int kMaxRedirects = 10;

QString cancelledText() { return QStringLiteral("request cancelled"); }

// Qt's error texts may quote the address, in more than one encoding.
QString safeErrorText(QString text, const QUrl& url) {
    for (const QString& form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()}) {
        if (!form.isEmpty()) text.replace(form, redactUrl(form));
    }
    return redactUrlsInText(text);
}

// HTTP statuses that Qt reports as errors are answers like any other.
bool isStatusError(QNetworkReply::NetworkError e) {
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

// Header texts are byte strings, as in the pages' own Headers; line breaks would start a header
// of their own.
bool validHeaderPart(const QString& s) {
    for (const QChar c : s) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0) || c.unicode() > 0xff) return false;
    }
    return true;
}

// The statuses Qt follows when a Location comes with them.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

bool validMethod(const QString& m) {
    if (m.isEmpty()) return false;
    for (const QChar c : m) {
        if (c.unicode() > 0x7e || !(c.isLetterOrNumber() || QStringLiteral("!#$%&'*+-.^_`|~").contains(c))) return false;
    }
    return true;
}

struct Exchange {
    QString window;             // only the window that started it may use it
    QPointer<QNetworkReply> reply;
    QUrl url;                   // the address of the current hop
    bool head = false;          // the answer's head has arrived
    bool cancelled = false;
    QString failure;            // why it ended before its head (kept for a later fetch_send)
    ResponderPtr send;          // a fetch_send waiting for the head
    ResponderPtr read;          // a fetch_read_body waiting for the end
    bool sent = false;          // fetch_send has been answered
};

class HttpPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("http"); }

    void initialize(AppApi& app) override {
        httpScope_ = &app.context().permissions.globalScope(name());
        network_ = std::make_unique<QNetworkAccessManager>();
    }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision& acl) override {
        (void)app;
        if (command == QLatin1String("fetch")) {
            fetch(inv, command, acl);
        } else if (command == QLatin1String("fetch_send")) {
            if (auto ex = find(inv, command, requests_)) send(inv, *ex);
        } else if (command == QLatin1String("fetch_read_body")) {
            if (auto ex = find(inv, command, bodies_)) readBody(inv, *ex);
        } else if (command == QLatin1String("fetch_cancel")) {
            cancel(inv, command, requests_);
        } else if (command == QLatin1String("fetch_cancel_body")) {
            cancel(inv, command, bodies_);
        } else {
            return false;
        }
        return true;
    }

private:
    using Table = std::map<qint64, std::shared_ptr<Exchange>>;

    bool admitted(const QUrl& url, const std::vector<const Scope*>& scopes) const {
        std::vector<const Scope*> all = scopes;
        if (httpScope_) all.push_back(httpScope_);
        return urlAllowed(url, all);
    }

    void fetch(const Invocation& inv, const QString& command, const AclDecision& acl) {
        const QJsonValue configValue = inv.args.value(QStringLiteral("clientConfig"));
        const auto badConfig = [&](const QString& detail) {
            inv.responder->reject(argumentError(command, QStringLiteral("clientConfig"), detail));
        };
        if (!configValue.isObject()) {
            badConfig(configValue.isUndefined()
                          ? QStringLiteral("command fetch missing required key clientConfig")
                          : typeMismatch(configValue, "a map"));
            return;
        }
        const QJsonObject config = configValue.toObject();
        const QJsonValue urlValue = config.value(QStringLiteral("url"));
        if (!urlValue.isString()) {
            badConfig(QStringLiteral("url: ") + typeMismatch(urlValue, "a string"));
            return;
        }
        const QString address = urlValue.toString();
        // Checked first: a refused address learns nothing else about the request.
        const auto parsed = parseRequestUrl(address);
        if (!parsed || !admitted(*parsed, acl.scopes)) {
            inv.responder->reject(urlRefusal(address));
            return;
        }
        // The request goes to exactly the address that was checked.
        const QUrl url = parsed->adjusted(QUrl::NormalizePathSegments);

        QString method = QStringLiteral("GET");
        const QJsonValue methodValue = config.value(QStringLiteral("method"));
        if (!methodValue.isUndefined() && !methodValue.isNull()) {
            if (!methodValue.isString() || !validMethod(methodValue.toString())) {
                badConfig(QStringLiteral("method: invalid HTTP method"));
                return;
            }
            method = methodValue.toString();
        }

        QNetworkRequest request(url);
        const QJsonValue headersValue = config.value(QStringLiteral("headers"));
        if (!headersValue.isUndefined() && !headersValue.isNull()) {
            if (!headersValue.isArray()) {
                badConfig(QStringLiteral("headers: ") + typeMismatch(headersValue, "a sequence"));
                return;
            }
            for (const QJsonValue& h : headersValue.toArray()) {
                const QJsonArray pair = h.toArray();
                if (pair.size() != 2 || !pair[0].isString() || !pair[1].isString() || pair[0].toString().isEmpty() ||
                    !validHeaderPart(pair[0].toString()) || !validHeaderPart(pair[1].toString())) {
                    badConfig(QStringLiteral("headers: invalid header"));
                    return;
                }
                request.setRawHeader(pair[0].toString().toLatin1(), pair[1].toString().toLatin1());
            }
        }

        QByteArray body;
        bool hasBody = false;
        const QJsonValue dataValue = config.value(QStringLiteral("data"));
        if (!dataValue.isUndefined() && !dataValue.isNull()) {
            const auto decoded = dataValue.isString()
                                     ? QByteArray::fromBase64Encoding(dataValue.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
                                     : QByteArray::FromBase64Result{};
            if (!dataValue.isString() || !decoded) {
                badConfig(QStringLiteral("data: expected base64 text"));
                return;
            }
            body = *decoded;
            hasBody = true;
        }

        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(kMaxRedirects);
        // Each request stands alone: no cookies are kept from one to the next.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setTransferTimeout(kTransferTimeoutMs);

        QNetworkReply* reply = nullptr;
        if (method == QLatin1String("HEAD")) {
            reply = network_->head(request);
        } else if (method == QLatin1String("GET") && !hasBody) {
            reply = network_->get(request);
        } else {
            reply = network_->sendCustomRequest(request, method.toLatin1(), body);
        }

        auto ex = std::make_shared<Exchange>();
        ex->window = inv.windowLabel;
        ex->reply = reply;
        ex->url = url;
        const std::vector<const Scope*> scopes = acl.scopes;
        const qint64 rid = nextId_++;
        requests_[rid] = ex;

        QObject::connect(reply, &QNetworkReply::redirected, reply, [this, ex, scopes](const QUrl& target) {
            if (ex->cancelled) return;
            if (!admitted(target, scopes)) {
                ex->failure = urlRefusal(target.toString(QUrl::FullyEncoded));
                ex->reply->abort();
                return;
            }
            ex->url = target;
            emit ex->reply->redirectAllowed();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, ex] {
            const QVariant status = ex->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) return;
            // The head of a redirect that is about to be followed is not the answer; a redirect
            // that is not followed ends the reply, and finished() takes its head then.
            if (isRedirect(status.toInt()) && ex->reply->hasRawHeader("Location")) return;
            headArrived(*ex);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, ex] { finished(*ex); });
        inv.responder->resolve(static_cast<double>(rid));
    }

    std::shared_ptr<Exchange> find(const Invocation& inv, const QString& command, Table& table) {
        const auto rid = requireInteger(inv, command, QStringLiteral("rid"));
        if (!rid) return nullptr;
        auto it = table.find(*rid);
        if (it == table.end() || it->second->window != inv.windowLabel) {
            inv.responder->reject(QStringLiteral("unknown request id ") + QString::number(*rid));
            return nullptr;
        }
        return it->second;
    }

    void send(const Invocation& inv, Exchange& ex) {
        if (ex.send) {
            inv.responder->reject(QStringLiteral("request already sent"));
            return;
        }
        ex.send = inv.responder;
        if (ex.head) {
            answerHead(ex);
        } else if (!ex.reply || ex.reply->isFinished()) {
            failSend(ex);
        }
    }

    void headArrived(Exchange& ex) {
        if (ex.head) return;
        ex.head = true;
        if (ex.send) answerHead(ex);
    }

    void answerHead(Exchange& ex) {
        if (ex.sent) return;
        ex.sent = true;
        // From here the exchange is known by the id of its body.
        std::shared_ptr<Exchange> shared = takeFrom(requests_, ex);
        const qint64 bodyId = nextId_++;
        if (shared) bodies_[bodyId] = shared;
        QNetworkReply* reply = ex.reply;
        QJsonArray headers;
        for (const auto& [name, value] : reply->rawHeaderPairs()) {
            headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
        }
        ex.send->resolve(QJsonObject{
            {QStringLiteral("status"), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()},
            {QStringLiteral("statusText"), reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()},
            {QStringLiteral("url"), reply->url().toString(QUrl::FullyEncoded)},
            {QStringLiteral("headers"), headers},
            {QStringLiteral("rid"), static_cast<double>(bodyId)},
        });
        if (reply->isFinished()) bodyEnded(ex);
    }

    // Why a request ended before its head, as the page is told.
    QString sendFailure(const Exchange& ex) const {
        if (!ex.failure.isEmpty()) return ex.failure;
        if (ex.cancelled) return cancelledText();
        return transferError("error sending request", ex, QStringLiteral("connection closed"));
    }

    // "<what> for url (<address without its query>): <why>"; `noReply` is the why without a reply.
    static QString transferError(const char* what, const Exchange& ex, const QString& noReply) {
        QString reason = noReply;
        if (ex.reply) {
            const auto e = ex.reply->error();
            // The transfer timeout aborts the reply like a cancel would.
            reason = e == QNetworkReply::OperationCanceledError || e == QNetworkReply::TimeoutError
                         ? QStringLiteral("operation timed out")
                         : safeErrorText(ex.reply->errorString(), ex.url);
        }
        return QString::fromLatin1(what) + QStringLiteral(" for url (") + redactUrl(ex.url.toString(QUrl::FullyEncoded)) +
               QStringLiteral("): ") + reason;
    }

    void failSend(Exchange& ex) {
        if (ex.sent) return;
        ex.sent = true;
        ex.send->reject(sendFailure(ex));
        takeFrom(requests_, ex);
        release(ex);
    }

    void finished(Exchange& ex) {
        if (ex.cancelled) return;
        if (!ex.head && ex.failure.isEmpty() && ex.reply &&
            ex.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
            (ex.reply->error() == QNetworkReply::NoError || isStatusError(ex.reply->error()))) {
            headArrived(ex);  // an answer without a separate head notice
        }
        if (!ex.head) {
            if (ex.send) failSend(ex);
            return;  // kept until fetch_send asks, which learns the failure
        }
        if (ex.sent) bodyEnded(ex);
    }

    void readBody(const Invocation& inv, Exchange& ex) {
        if (ex.read) {
            inv.responder->reject(QStringLiteral("body already being read"));
            return;
        }
        ex.read = inv.responder;
        if (!ex.reply || ex.reply->isFinished()) bodyEnded(ex);
    }

    void bodyEnded(Exchange& ex) {
        if (!ex.read) return;  // the page has not asked yet
        QNetworkReply* reply = ex.reply;
        const auto e = reply ? reply->error() : QNetworkReply::UnknownNetworkError;
        if (e == QNetworkReply::NoError || isStatusError(e)) {
            ex.read->resolve(QString::fromLatin1(reply->readAll().toBase64()));
        } else {
            ex.read->reject(transferError("error reading response body", ex, safeErrorText(QString(), ex.url)));
        }
        takeFrom(bodies_, ex);
        release(ex);
    }

    void cancel(const Invocation& inv, const QString& command, Table& table) {
        const auto rid = requireInteger(inv, command, QStringLiteral("rid"));
        if (!rid) return;
        auto it = table.find(*rid);
        // Nothing left to cancel is not an error: the answer may have won the race.
        if (it == table.end() || it->second->window != inv.windowLabel) {
            inv.responder->resolve();
            return;
        }
        std::shared_ptr<Exchange> ex = it->second;
        table.erase(it);
        ex->cancelled = true;
        if (ex->reply) ex->reply->abort();
        if (ex->send && !ex->sent) ex->send->reject(cancelledText());
        if (ex->read) ex->read->reject(cancelledText());
        ex->sent = true;
        release(*ex);
        inv.responder->resolve();
    }

    // Removes the exchange from the table; answers it, or null when it was not there.
    static std::shared_ptr<Exchange> takeFrom(Table& table, const Exchange& ex) {
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (it->second.get() == &ex) {
                std::shared_ptr<Exchange> taken = std::move(it->second);
                table.erase(it);
                return taken;
            }
        }
        return nullptr;
    }

    static void release(Exchange& ex) {
        if (ex.reply) ex.reply->deleteLater();
        ex.reply = nullptr;
    }

    const Scope* httpScope_ = nullptr;
    std::unique_ptr<QNetworkAccessManager> network_;
    qint64 nextId_ = 1;
    Table requests_;  // by request id, until the head is answered
    Table bodies_;    // by body id, until the body is read or cancelled
};

}  // namespace

std::unique_ptr<Plugin> makeHttpPlugin() { return std::make_unique<HttpPlugin>(); }

}  // namespace qlmr
