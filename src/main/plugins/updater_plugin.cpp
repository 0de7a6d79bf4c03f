/*
 * Gives the pages two commands: checking for an update, and downloading and installing it. check
 * fetches the manifest from the first configured endpoint, parses the offer for this build's
 * target and, when it is newer than the running version, answers its details and keeps it in
 * pending_. download_and_install needs that offer. It streams the package into a PackageWriter
 * beside the executable, sends Started, Progress and Finished events to the calling window, and
 * commits only once the signature verifies against the configured key. At start, copies of the
 * executable that earlier updates moved aside are removed.
 */
#include "host/app_api.h"
#include "host/context.h"
#include "host/permissions.h"
#include "platform/platform.h"
#include "plugins.h"
#include "updater_core.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace qlmr {
namespace {

// Caps on what is received: 1 MiB for the manifest, 1 GiB for the package.
constexpr qint64 kManifestMaxBytes = 1 << 20;
constexpr qint64 kPackageMaxBytes = qint64(1) << 30;
// The timeouts go into setTransferTimeout, which Qt counts from the last bytes received rather
// than from the start, so a large package may take longer than 60 s in all as long as it keeps
// arriving.
constexpr int kManifestTimeoutMs = 30'000;
constexpr int kPackageStallTimeoutMs = 60'000;
const QString kProgressEvent = QStringLiteral("qlmr://updater-progress");

// Both the manifest and the package requests are built here, so they share one redirect rule and a
// stall timeout.
QNetworkRequest requestFor(const QUrl& url, int timeoutMs) {
    QNetworkRequest req(url);
    // Redirects may not leave http(s) nor fall back from https to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setTransferTimeout(timeoutMs);
    return req;
}

// Yields 0 when the reply has no HTTP status, such as a connection that never got an answer, since
// toInt of an invalid QVariant gives 0.
int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

// Any 2xx counts as success; check singles out 204 afterwards.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

// Why a finished reply failed, with its address cut at the query; nullopt when it succeeded.
std::optional<QString> replyFailure(const QString& what, QNetworkReply* reply) {
    const QString prefix = what + QStringLiteral(" ") + redactUrl(reply->request().url().toString()) + QStringLiteral(": ");
    const int status = statusOf(reply);
    // An HTTP error status is reported before the network error, so a 404 reads as such. Status 0
    // means no HTTP answer, and Qt's error text is used instead.
    if (status != 0 && !isSuccess(status)) return prefix + QStringLiteral("the server answered HTTP ") + QString::number(status);
    if (reply->error() != QNetworkReply::NoError) return prefix + redactUrlsInText(reply->errorString());
    return std::nullopt;
}

class UpdaterPlugin final : public Plugin {
public:
    ~UpdaterPlugin() override {
        // Replies still running must not call back into a host that is going away.
        if (net_) {
            for (auto* reply : net_->findChildren<QNetworkReply*>()) reply->disconnect();
        }
    }

    QString name() const override { return QStringLiteral("updater"); }

    void initialize(AppApi& app) override {
        net_ = std::make_unique<QNetworkAccessManager>();
        // Moved-aside copies are looked for only when the executable path is known; otherwise
        // cleanup is skipped without a message.
        if (const auto exe = app.platform().executablePath(); exe.ok()) {
            removeMovedAside(updater::movedAsideCopies(*exe.value), 0);
        }
    }

    // Unknown commands return false so the caller can treat them as unhandled. Both known commands
    // answer later through the responder, once their reply has finished.
    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        if (command == QLatin1String("check")) {
            check(app, inv);
        } else if (command == QLatin1String("download_and_install")) {
            downloadAndInstall(app, inv);
        } else {
            return false;
        }
        return true;
    }

private:
    // The one download in progress. It lives in download_ from the request until its reply
    // finishes.
    struct Download {
        std::unique_ptr<updater::PackageWriter> writer;
        QNetworkReply* reply = nullptr;
        QString label;
        // Set on the first 2xx data, once the declared length has been checked and Started sent.
        bool started = false;
        QString error;  // set when the download was cut short on purpose
    };

    void check(AppApi& app, const Invocation& inv) {
        // A new check forgets the previous offer, so download_and_install after an empty or failed
        // check is refused instead of installing an older result.
        pending_.reset();
        const auto& settings = app.context().updater;
        if (settings.endpoints.isEmpty()) {
            inv.responder->reject(QStringLiteral("no update endpoint is configured"));
            return;
        }
        // The manifest is asked of the one configured endpoint, nowhere else.
        const QUrl endpoint(settings.endpoints.first(), QUrl::StrictMode);
        if (!updater::isWebAddress(endpoint)) {
            inv.responder->reject(QStringLiteral("the update endpoint is not an http(s) address"));
            return;
        }
        QNetworkReply* reply = net_->get(requestFor(endpoint, kManifestTimeoutMs));
        // Shared by both handlers. The progress handler sets it when it aborts, so the finished
        // handler reports the size instead of the abort's network error.
        auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64) {
            // For example, the reply is aborted once 1,048,577 bytes have been received.
            if (received <= kManifestMaxBytes) return;
            *tooLarge = true;
            reply->abort();
        });
        const ResponderPtr responder = inv.responder;
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, &app, reply, responder, tooLarge] {
            // deleteLater, because the reply is still emitting finished while this runs.
            reply->deleteLater();
            if (*tooLarge) {
                responder->reject(QStringLiteral("the update manifest is too large"));
                return;
            }
            if (auto failure = replyFailure(QStringLiteral("cannot fetch the update manifest from"), reply)) {
                responder->reject(*failure);
                return;
            }
            // A 204 resolves without a value, the same answer as an offer that is not newer.
            if (statusOf(reply) == 204) {  // nothing on offer
                responder->resolve();
                return;
            }
            QString error;
            auto offer = updater::parseManifest(reply->readAll(), updater::currentTarget(), &error);
            if (!offer) {
                responder->reject(error);
                return;
            }
            const QString current = app.context().package.version;
            const auto currentVersion = updater::Version::parse(current);
            // If the running version does not parse, any offer counts as newer. Otherwise only a
            // strictly greater one is offered: 1.2.0 against 1.2.0 compares to 0 and resolves
            // without an offer.
            if (currentVersion && updater::compare(offer->parsedVersion, *currentVersion) <= 0) {
                responder->resolve();
                return;
            }
            // An empty date or empty notes are answered as JSON null, not as an empty string.
            const auto textOrNull = [](const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); };
            responder->resolve(QJsonObject{
                {QStringLiteral("available"), true},
                {QStringLiteral("currentVersion"), current},
                {QStringLiteral("version"), offer->version},
                {QStringLiteral("date"), textOrNull(offer->date)},
                {QStringLiteral("body"), textOrNull(offer->body)},
            });
            // Kept only for an answered, newer offer; this is what download_and_install installs.
            pending_ = std::move(offer);
        });
    }

    void downloadAndInstall(AppApi& app, const Invocation& inv) {
        if (download_) {
            inv.responder->reject(QStringLiteral("an update is already being installed"));
            return;
        }
        if (!pending_) {
            inv.responder->reject(QStringLiteral("no update to install: check for one first"));
            return;
        }
        const auto exe = app.platform().executablePath();
        if (!exe.ok()) {
            inv.responder->reject(QStringLiteral("the running executable cannot be found"));
            return;
        }
        QString error;
        // The configured key is base64 of the minisign public key. A decoding error aborts rather
        // than giving partial bytes, and the reason then reads "not base64".
        const auto keyText = QByteArray::fromBase64Encoding(app.context().updater.pubkey.toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        const auto key = keyText ? minisign::parsePublicKey(keyText.decoded, &error) : std::nullopt;
        if (!key) {
            inv.responder->reject(QStringLiteral("the updater's public key is not usable: ") +
                                  (keyText ? error : QStringLiteral("not base64")));
            return;
        }
        // The temporary file is opened beside the executable before anything is requested, so a
        // folder that cannot be written to fails before the download starts.
        auto writer = std::make_unique<updater::PackageWriter>(*exe.value);
        if (!writer->open(&error)) {
            inv.responder->reject(error);
            return;
        }
        // A copy captured by the finished handler, so a later check that resets pending_ does not
        // change the package being installed.
        const updater::Offer offer = *pending_;
        download_ = std::make_unique<Download>();
        download_->writer = std::move(writer);
        download_->label = inv.windowLabel;
        QNetworkReply* reply = net_->get(requestFor(offer.url, kPackageStallTimeoutMs));
        download_->reply = reply;
        // Each readyRead drains the bytes that have arrived into the writer, so the package is
        // never held whole in memory.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, &app] { receive(app); });
        const ResponderPtr responder = inv.responder;
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, &app, reply, responder, offer, key = *key] {
            reply->deleteLater();
            // Takes any bytes still unread before the reply is judged.
            receive(app);
            // Taken off the member: the next call may start afresh, and a package that is not
            // installed loses its temporary file before the caller hears of it.
            std::unique_ptr<Download> d = std::move(download_);
            // A reason set by receive (too large, or a write failure) is preferred to the reply's
            // own error, which would only say the reply was aborted.
            std::optional<QString> failure = d->error.isEmpty()
                ? replyFailure(QStringLiteral("cannot download the update package from"), reply)
                : d->error;
            if (!failure) {
                // Finished means all bytes are in; it comes before the signature check, so a
                // rejection can still follow it.
                app.emitTo(d->label, kProgressEvent, QJsonObject{{QStringLiteral("event"), QStringLiteral("Finished")}});
                QString error;
                if (!d->writer->commit(key, offer.signature, &error)) failure = error;
            }
            // Destroying the writer here removes its temporary file when commit did not succeed,
            // before the caller is answered.
            d.reset();
            if (failure) {
                responder->reject(*failure);
                return;
            }
            // The offer is cleared only after a successful install. After a failure it stays, so
            // download_and_install can be retried without a new check.
            pending_.reset();
            responder->resolve();
        });
    }

    // The copy an update moved aside (Windows) goes once the process it ran has ended, which may
    // take a moment after this one started. Only the copies found at start: never this process's own.
    void removeMovedAside(std::vector<std::filesystem::path> copies, std::size_t attempt) {
        // Up to four attempts: one now, then 1 s, 5 s and 30 s after the one before. Each retry
        // tries only the copies the last attempt could not remove.
        static constexpr int kRetryMs[] = {1'000, 5'000, 30'000};
        copies = updater::removeFiles(copies);
        if (copies.empty() || attempt >= std::size(kRetryMs)) return;
        // The network manager is the timer's context, so a pending retry is dropped when the
        // manager is destroyed with the plugin.
        QTimer::singleShot(kRetryMs[attempt], net_.get(), [this, copies, attempt] { removeMovedAside(copies, attempt + 1); });
    }

    // Takes what has arrived; stops the download on a refused answer or an oversized package.
    void receive(AppApi& app) {
        Download& d = *download_;
        // Once the download is being stopped or the reply has failed, later bytes are ignored.
        if (!d.error.isEmpty() || d.reply->error() != QNetworkReply::NoError) return;
        const auto stop = [&](const QString& why) {
            d.error = why;
            d.reply->abort();
        };
        if (!d.started) {
            // A non-2xx body is neither written nor counted. started stays false, so each later
            // call checks again.
            if (!isSuccess(statusOf(d.reply))) return;  // reported when the reply finishes
            d.started = true;
            const QVariant length = d.reply->header(QNetworkRequest::ContentLengthHeader);
            // A declared length over 1 GiB stops the download before any byte is written. A
            // missing length is allowed, and the running size check below still applies.
            if (length.isValid() && length.toLongLong() > kPackageMaxBytes) {
                stop(QStringLiteral("the update package is too large"));
                return;
            }
            app.emitTo(d.label, kProgressEvent,
                       QJsonObject{{QStringLiteral("event"), QStringLiteral("Started")},
                                   {QStringLiteral("contentLength"),
                                    length.isValid() ? QJsonValue(length.toLongLong()) : QJsonValue()}});
        }
        const QByteArray chunk = d.reply->readAll();
        if (chunk.isEmpty()) return;
        QString error;
        // For example, with 1 GiB minus 10 bytes already written, a 20-byte chunk would pass the
        // cap, so the download stops before that chunk is written.
        if (d.writer->size() + chunk.size() > kPackageMaxBytes) {
            stop(QStringLiteral("the update package is too large"));
            return;
        }
        if (!d.writer->write(chunk, &error)) {
            stop(error);
            return;
        }
        app.emitTo(d.label, kProgressEvent,
                   QJsonObject{{QStringLiteral("event"), QStringLiteral("Progress")},
                               {QStringLiteral("chunkLength"), static_cast<qint64>(chunk.size())}});
    }

    // The offer from the last check that found a newer version; empty after any other check, and
    // after a successful install.
    std::optional<updater::Offer> pending_;
    std::unique_ptr<Download> download_;
    std::unique_ptr<QNetworkAccessManager> net_;  // last: its replies go before the state they use
};

}  // namespace

std::unique_ptr<Plugin> makeUpdaterPlugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace qlmr
