#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <optional>

namespace qlmr {

// One file of the front end, Brotli-compressed inside the executable.
struct EmbeddedEntry {
    const char* path;  // "/index.html", "/assets/…", case-sensitive
    std::size_t offset;
    std::size_t size;  // compressed size
};

class EmbeddedFiles {
public:
    EmbeddedFiles() = default;
    EmbeddedFiles(const EmbeddedEntry* entries, std::size_t count, const unsigned char* blob);

    struct Served {
        QByteArray bytes;
        QByteArray mimeType;
        QString key;  // the file that answered
    };

    // The request algorithm: strip one trailing "/", percent-decode, then the name itself,
    // name + ".html", name + "/index.html", and finally the document. nullopt when not even the
    // document exists or a file cannot be decompressed.
    std::optional<Served> serve(const QString& requestPath) const;

    bool contains(const QString& key) const { return index_.contains(key); }
    std::optional<QByteArray> read(const QString& key) const;
    std::size_t size() const { return static_cast<std::size_t>(index_.size()); }

    static QByteArray mimeType(const QString& name, const QByteArray& bytes);
    static std::optional<QByteArray> decompress(const unsigned char* data, std::size_t size);

private:
    const EmbeddedEntry* entries_ = nullptr;
    const unsigned char* blob_ = nullptr;
    QHash<QString, std::size_t> index_;
};

}  // namespace qlmr
