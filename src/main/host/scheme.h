#pragma once

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace qlmr {

class EmbeddedFiles;

// The application protocol: every page and file of the front end comes from the executable.
constexpr const char* kAppScheme = "qlmr";
constexpr const char* kAppHost = "localhost";

QUrl appUrl(const QString& path);
bool isAppOrigin(const QUrl& url);
// Registers the scheme with the web engine; must run before the application object exists.
void registerAppScheme();

class AppSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    explicit AppSchemeHandler(const EmbeddedFiles& files, QObject* parent = nullptr)
        : QWebEngineUrlSchemeHandler(parent), files_(files) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const EmbeddedFiles& files_;
};

}  // namespace qlmr
