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
#include <QTimer>

#include <map>
#include <memory>

// The HTTP plugin on Qt Network. One request is one exchange:
//   "plugin:http|fetch" {clientConfig: {method, url, headers: [[name, value]...], data: base64 or null}}
//        checks the address against the allow-list and starts the request; answers its id.
//   "plugin:http|fetch_send" {rid}  waits for the answer's head; answers {status, statusText, url,
//        headers: [[name, value]...], rid: the id of its body}.
//   "plugin:http|fetch_read_body" {rid: body id}  waits for the whole body; answers it in base64.
//   "plugin:http|fetch_cancel" {rid}, "plugin:http|fetch_cancel_body" {rid: body id}  abort.
// Redirects are followed here, hop by hop, only to addresses the allow-list admits (each checked
// before it is requested) and at most kMaxRedirects of them. Answers are bounded: a body over
// kMaxBodyBytes is refused as soon as it is known to be larger, and the whole answer, redirects and
// body included, has the context's deadline (60 s). Texts never carry an address's query string
// (tokens travel there) nor its user-info.

namespace qlmr {
namespace {

// No byte moving for this long ends the request.
constexpr int kTransferTimeoutMs = 30'000;
constexpr int kMaxRedirects = 10;
// Far above any answer of the services the pages talk to (a record page of 200,000 pulls is about
// 35 MB), far below what the page could take in one piece: the body crosses the bridge whole, as
// base64 text.
constexpr qint64 kMaxBodyBytes = 64 * 1024 * 1024;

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

// The statuses followed when a Location comes with them.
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
    std::vector<const Scope*> scopes;  // the grant's scopes, for every hop
    QNetworkRequest request;    // the request of the current hop
    QByteArray method;
    QByteArray body;
    bool hasBody = false;
    int redirects = 0;
    QPointer<QNetworkReply> reply;  // the current hop's
    QPointer<QTimer> deadline;  // for the whole answer
    QUrl url;                   // the address of the current hop
    bool head = false;          // the answer's head has arrived
    bool cancelled = false;
    QString failure;            // why it ended before its head (kept for a later fetch_send)
    QString bodyFailure;        // why its body was refused (kept for a later fetch_read_body)
    ResponderPtr send;          // a fetch_send waiting for the head
    ResponderPtr read;          // a fetch_read_body waiting for the end
    bool sent = false;          // fetch_send has been answered
};

class HttpPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("http"); }

    void initialize(AppApi& app) override {
        httpScope_ = &app.context().permissions.globalScope(name());
        deadlineMs_ = app.context().httpAnswerDeadlineMs;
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

        // Redirects are followed hop by hop below, each new address checked first.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Each request stands alone: no cookies are kept from one to the next.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setTransferTimeout(kTransferTimeoutMs);

        auto ex = std::make_shared<Exchange>();
        ex->window = inv.windowLabel;
        ex->scopes = acl.scopes;
        ex->request = request;
        ex->method = method.toLatin1();
        ex->body = body;
        ex->hasBody = hasBody;
        ex->url = url;
        const qint64 rid = nextId_++;
        requests_[rid] = ex;
        // The whole answer has its deadline, however slowly its bytes keep coming.
        ex->deadline = new QTimer(network_.get());
        ex->deadline->setSingleShot(true);
        ex->deadline->setTimerType(Qt::PreciseTimer);
        QObject::connect(ex->deadline, &QTimer::timeout, ex->deadline, [ex] {
            if (ex->reply && !ex->reply->isFinished()) ex->reply->abort();
        });
        ex->deadline->start(deadlineMs_);
        startHop(ex);
        inv.responder->resolve(static_cast<double>(rid));
    }

    void startHop(const std::shared_ptr<Exchange>& ex) {
        QNetworkReply* reply = nullptr;
        if (ex->method == "HEAD") {
            reply = network_->head(ex->request);
        } else if (ex->method == "GET" && !ex->hasBody) {
            reply = network_->get(ex->request);
        } else {
            reply = network_->sendCustomRequest(ex->request, ex->method, ex->body);
        }
        ex->reply = reply;
        // Reading from the network pauses a little past the limit, so the refusal below comes
        // before the rest arrives.
        reply->setReadBufferSize(kMaxBodyBytes + 1024 * 1024);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, ex] {
            if (!ex->reply) return;
            const QVariant status = ex->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The head of a redirect that is followed is not the answer.
            if (!status.isValid() || isFollowedRedirect(*ex->reply)) return;
            headArrived(*ex);
            const QVariant length = ex->reply->header(QNetworkRequest::ContentLengthHeader);
            if (ex->method != "HEAD" && length.isValid() && length.toLongLong() > kMaxBodyBytes) refuseBody(*ex);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, ex] {
            if (ex->head && ex->reply && ex->reply->bytesAvailable() > kMaxBodyBytes) refuseBody(*ex);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, ex] { finished(ex); });
    }

    static bool isFollowedRedirect(const QNetworkReply& reply) {
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() && isRedirect(status.toInt()) && reply.hasRawHeader("Location");
    }

    // Starts the next hop of a redirect; false (with the failure noted) when it may not be followed.
    bool followRedirect(const std::shared_ptr<Exchange>& ex) {
        QNetworkReply* reply = ex->reply;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        if (++ex->redirects > kMaxRedirects) {
            ex->failure = QStringLiteral("error sending request for url (") + redactUrl(ex->url.toString(QUrl::FullyEncoded)) +
                          QStringLiteral("): too many redirects (the limit is ") + QString::number(kMaxRedirects) + QLatin1Char(')');
            return false;
        }
        if (!target.isValid() || !admitted(target, ex->scopes)) {
            ex->failure = urlRefusal(target.toString(QUrl::FullyEncoded));
            return false;
        }
        // As browsers do: a 303, and a 301 or 302 after a POST, go on as a GET without a body.
        if (status == 303 || ((status == 301 || status == 302) && ex->method == "POST")) {
            if (ex->method != "HEAD") ex->method = "GET";
            ex->body.clear();
            ex->hasBody = false;
            ex->request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            ex->request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
        }
        reply->disconnect();
        reply->deleteLater();
        ex->url = target;
        ex->request.setUrl(target);
        startHop(ex);
        return true;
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

    // Stops reading: the page learns why when it asks for the body.
    void refuseBody(Exchange& ex) {
        if (!ex.bodyFailure.isEmpty()) return;
        ex.bodyFailure = QStringLiteral("error reading response body for url (") + redactUrl(ex.url.toString(QUrl::FullyEncoded)) +
                         QStringLiteral("): response body larger than the limit of 64 MiB (") + QString::number(kMaxBodyBytes) +
                         QStringLiteral(" bytes)");
        ex.reply->abort();
    }

    void finished(const std::shared_ptr<Exchange>& shared) {
        Exchange& ex = *shared;
        if (ex.cancelled) return;
        if (!ex.head && ex.failure.isEmpty() && ex.reply && isFollowedRedirect(*ex.reply) &&
            (ex.reply->error() == QNetworkReply::NoError || isStatusError(ex.reply->error())) && followRedirect(shared)) {
            return;
        }
        if (ex.deadline) ex.deadline->stop();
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
        if (!ex.bodyFailure.isEmpty()) {
            ex.read->reject(ex.bodyFailure);
        } else if (e == QNetworkReply::NoError || isStatusError(e)) {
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
        if (ex.deadline) ex.deadline->deleteLater();
        ex.deadline = nullptr;
    }

    const Scope* httpScope_ = nullptr;
    int deadlineMs_ = 60'000;
    std::unique_ptr<QNetworkAccessManager> network_;
    qint64 nextId_ = 1;
    Table requests_;  // by request id, until the head is answered
    Table bodies_;    // by body id, until the body is read or cancelled
};

}  // namespace

std::unique_ptr<Plugin> makeHttpPlugin() { return std::make_unique<HttpPlugin>(); }

}  // namespace qlmr
