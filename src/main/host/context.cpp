/*
 * Turns the JSON configuration generated at build time, the embedded front-end files and a PNG
 * icon into the application context. It reads the window declarations, updater settings,
 * endpoints, package information and permissions from that configuration. Parsing is lenient field
 * by field: a missing or mistyped value becomes an empty string or the field's default. Only three
 * conditions stop it with std::runtime_error: unparsable or non-object JSON, a version that
 * parseSemver refuses, and an icon that does not decode.
 */
#include "context.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <stdexcept>

namespace qlmr {
namespace {

// Defaults here match WindowDecl's own member defaults, so an absent key and a wrong-typed one
// both leave the declared default; loadWhenShown is not read from the manifest and stays false.
WindowDecl windowFromJson(const QJsonObject& o) {
    WindowDecl w;
    w.label = o.value(QStringLiteral("label")).toString();
    w.url = o.value(QStringLiteral("url")).toString();
    w.title = o.value(QStringLiteral("title")).toString();
    w.width = o.value(QStringLiteral("width")).toInt(800);
    w.height = o.value(QStringLiteral("height")).toInt(600);
    w.minWidth = o.value(QStringLiteral("minWidth")).toInt(0);
    w.minHeight = o.value(QStringLiteral("minHeight")).toInt(0);
    w.center = o.value(QStringLiteral("center")).toBool(false);
    w.decorations = o.value(QStringLiteral("decorations")).toBool(true);
    w.visible = o.value(QStringLiteral("visible")).toBool(true);
    w.focus = o.value(QStringLiteral("focus")).toBool(true);
    w.resizable = o.value(QStringLiteral("resizable")).toBool(true);
    w.transparent = o.value(QStringLiteral("transparent")).toBool(false);
    w.alwaysOnTop = o.value(QStringLiteral("alwaysOnTop")).toBool(false);
    w.skipTaskbar = o.value(QStringLiteral("skipTaskbar")).toBool(false);
    return w;
}

}  // namespace

bool parseSemver(const QString& text, int* major, int* minor, int* patch) {
    // Leading zeros are refused, and one leading v is allowed after trimming: " v1.2.3 " gives 1,
    // 2, 3, while "01.2.3", "1.2" and "1.2.3-beta" fail.
    static const QRegularExpression re(QStringLiteral("^v?(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)$"));
    const auto m = re.match(text.trimmed());
    // The outputs are written only on a match, so on failure they keep their old values.
    if (!m.hasMatch()) return false;
    *major = m.captured(1).toInt();
    *minor = m.captured(2).toInt();
    *patch = m.captured(3).toInt();
    return true;
}

std::unique_ptr<AppContext> buildContext(const QByteArray& configJson, EmbeddedFiles files, const QByteArray& iconPng) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(configJson, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        throw std::runtime_error("generated configuration is not valid JSON: " + err.errorString().toStdString());
    }
    const QJsonObject root = doc.object();
    // A missing manifest yields an empty object; the run then stops at the version check, since an
    // empty version is not semantic.
    const QJsonObject manifest = root.value(QStringLiteral("manifest")).toObject();

    auto ctx = std::make_unique<AppContext>();
    // 1. configuration
    ctx->productName = manifest.value(QStringLiteral("productName")).toString();
    ctx->identifier = manifest.value(QStringLiteral("identifier")).toString();
    for (const auto& w : manifest.value(QStringLiteral("app")).toObject().value(QStringLiteral("windows")).toArray()) {
        ctx->windows.push_back(windowFromJson(w.toObject()));
    }
    const QJsonObject updater =
        manifest.value(QStringLiteral("plugins")).toObject().value(QStringLiteral("updater")).toObject();
    // Non-string entries become empty strings rather than being dropped.
    for (const auto& e : updater.value(QStringLiteral("endpoints")).toArray()) ctx->updater.endpoints << e.toString();
    ctx->updater.pubkey = updater.value(QStringLiteral("pubkey")).toString();
    ctx->operatorEndpoints = root.value(QStringLiteral("endpoints")).toObject();
    // 2. embedded files
    ctx->files = std::move(files);
    // 3. package information
    const QJsonObject pkg = manifest.value(QStringLiteral("package")).toObject();
    // The package name repeats the product name; the manifest package's own name goes to
    // packageName.
    ctx->package.name = ctx->productName;
    ctx->package.version = manifest.value(QStringLiteral("version")).toString();
    if (!parseSemver(ctx->package.version, &ctx->package.major, &ctx->package.minor, &ctx->package.patch)) {
        throw std::runtime_error("version is not a semantic version: " + ctx->package.version.toStdString());
    }
    ctx->package.authors = pkg.value(QStringLiteral("authors")).toString();
    ctx->package.description = pkg.value(QStringLiteral("description")).toString();
    ctx->package.packageName = pkg.value(QStringLiteral("name")).toString();
    // 4. permissions
    ctx->permissions = PermissionCatalogue::fromJson(root);
    // 5. default window icon
    QImage icon = QImage::fromData(iconPng, "PNG");
    if (icon.isNull()) throw std::runtime_error("default window icon cannot be decoded");
    ctx->defaultIcon = icon.convertToFormat(QImage::Format_RGBA8888);
    return ctx;
}

}  // namespace qlmr
