/*
 * Defines the application's own URL scheme and serves its requests from embedded files.
 * registerAppScheme declares it to the web engine, appUrl builds addresses on it, isAppOrigin
 * recognises them, and AppSchemeHandler answers each request.
 */
#include "scheme.h"

#include "embedded.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace qlmr {

QUrl appUrl(const QString& path) {
    QUrl u;
    u.setScheme(QString::fromLatin1(kAppScheme));
    u.setHost(QString::fromLatin1(kAppHost));
    // Split at the first '?' so that setPath does not encode the query into the path:
    // "/index.html?x=1" gets path "/index.html" and query "x=1".
    const int q = path.indexOf(QLatin1Char('?'));
    u.setPath(q < 0 ? path : path.left(q));
    if (q >= 0) u.setQuery(path.mid(q + 1));
    return u;
}

bool isAppOrigin(const QUrl& url) {
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String(kAppHost) && url.port() == -1;
}

void registerAppScheme() {
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // Another host or a port on this scheme fails as invalid.
    if (!isAppOrigin(job->requestUrl())) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    auto served = files_.serve(job->requestUrl().path(QUrl::FullyEncoded));
    if (!served) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Parented to the job, so the buffer is freed along with it.
    auto* buffer = new QBuffer(job);
    buffer->setData(served->bytes);
    job->reply(served->mimeType, buffer);
}

}  // namespace qlmr
