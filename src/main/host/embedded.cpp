/*
 * Serves the front end's Brotli-compressed files from inside the executable. The constructor maps
 * each entry's path to its index in the entry table, and read() decompresses that entry's slice of
 * the shared blob on every call. serve() turns a request path into candidate keys and answers with
 * the first present file, plus a MIME type taken from its extension or its first bytes. Entries
 * and blob are only pointed to, so they must outlive the object.
 */
#include "embedded.h"

#include <QUrl>

#include <brotli/decode.h>

namespace qlmr {

EmbeddedFiles::EmbeddedFiles(const EmbeddedEntry* entries, std::size_t count, const unsigned char* blob)
    : entries_(entries), blob_(blob) {
    index_.reserve(static_cast<qsizetype>(count));
    // A path listed twice keeps the later entry, since insert replaces the earlier one.
    for (std::size_t i = 0; i < count; ++i) index_.insert(QString::fromUtf8(entries[i].path), i);
}

std::optional<QByteArray> EmbeddedFiles::decompress(const unsigned char* data, std::size_t size) {
    QByteArray out;
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    std::size_t availIn = size;
    const uint8_t* nextIn = data;
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    char buf[65536];
    // Drains the decoder through a 64 KiB buffer, appending whatever each pass wrote. The loop
    // ends on success, on error, or when input runs out mid-stream; only success returns the
    // bytes, so truncated data gives nullopt.
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t availOut = sizeof buf;
        uint8_t* nextOut = reinterpret_cast<uint8_t*>(buf);
        r = BrotliDecoderDecompressStream(st, &availIn, &nextIn, &availOut, &nextOut, nullptr);
        out.append(buf, static_cast<qsizetype>(sizeof buf - availOut));
    }
    BrotliDecoderDestroyInstance(st);
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

std::optional<QByteArray> EmbeddedFiles::read(const QString& key) const {
    auto it = index_.constFind(key);
    if (it == index_.constEnd()) return std::nullopt;
    const EmbeddedEntry& e = entries_[*it];
    return decompress(blob_ + e.offset, e.size);
}

QByteArray EmbeddedFiles::mimeType(const QString& name, const QByteArray& bytes) {
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // An extension counts only after the last slash: "/v1.2/app" has none, and "App.JS" maps to
    // text/javascript.
    const QString ext = dot > slash ? name.mid(dot + 1).toLower() : QString();
    static const QHash<QString, QByteArray> byExt = {
        {QStringLiteral("html"), "text/html"},          {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("js"), "text/javascript"},      {QStringLiteral("mjs"), "text/javascript"},
        {QStringLiteral("css"), "text/css"},            {QStringLiteral("json"), "application/json"},
        {QStringLiteral("svg"), "image/svg+xml"},       {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},          {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},           {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("ico"), "image/vnd.microsoft.icon"}, {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},        {QStringLiteral("txt"), "text/plain"},
        {QStringLiteral("wasm"), "application/wasm"},   {QStringLiteral("map"), "application/json"},
    };
    if (auto it = byExt.constFind(ext); it != byExt.constEnd()) return *it;
    // No telling extension: look at the bytes.
    const QByteArray head = bytes.left(64).trimmed().toLower();
    if (head.startsWith("<!doctype html") || head.startsWith("<html")) return "text/html";
    if (bytes.startsWith("\x89PNG")) return "image/png";
    if (head.startsWith("<svg") || head.startsWith("<?xml")) return "image/svg+xml";
    if (head.startsWith("{") || head.startsWith("[")) return "application/json";
    return "application/octet-stream";
}

std::optional<EmbeddedFiles::Served> EmbeddedFiles::serve(const QString& requestPath) const {
    QString path = requestPath;
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    path = QUrl::fromPercentEncoding(path.toUtf8());
    // An empty path, from "" or "/", becomes index.html; "/docs/" becomes docs and tries /docs,
    // /docs.html, /docs/index.html, then /index.html.
    const QString name = path.isEmpty() ? QStringLiteral("index.html") : (path.startsWith(QLatin1Char('/')) ? path.mid(1) : path);
    const QString candidates[] = {
        QLatin1Char('/') + name,
        QLatin1Char('/') + name + QStringLiteral(".html"),
        QLatin1Char('/') + name + QStringLiteral("/index.html"),
        QStringLiteral("/index.html"),
    };
    for (const QString& key : candidates) {
        if (!index_.contains(key)) continue;
        auto bytes = read(key);
        // A present file that fails to decompress ends the search rather than falling through to
        // the next candidate.
        if (!bytes) return std::nullopt;
        Served s;
        // The type comes from the requested name, not the key that answered: /settings served by
        // /settings.html has no extension and so is sniffed from its bytes.
        s.mimeType = mimeType(name, *bytes);
        s.bytes = std::move(*bytes);
        s.key = key;
        return s;
    }
    return std::nullopt;
}

}  // namespace qlmr
