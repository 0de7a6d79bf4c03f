#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <filesystem>
#include <optional>
#include <string>

namespace qlmr {

// Every crossing between Qt's text and std::filesystem::path goes through these. On Windows a path
// is UTF-16 and crosses as wide text; elsewhere it is the bytes the system takes, which Qt encodes
// and decodes as UTF-8. (std::string on the way, toStdString() or path::string(), would narrow a
// Windows path to the ANSI code page and lose every character outside it.)
inline std::filesystem::path toFsPath(const QString& text) {
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

inline QString fromFsPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// The path as Unicode text; nullopt when it is none (bytes that are not UTF-8, a lone surrogate).
inline std::optional<QString> unicodeText(const std::filesystem::path& path) {
#ifdef _WIN32
    QString text = fromFsPath(path);
    if (!QStringView(text).isValidUtf16()) return std::nullopt;
    return text;
#else
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(path.native().data(), static_cast<qsizetype>(path.native().size())));
    if (utf8.hasError()) return std::nullopt;
    return text;
#endif
}

// The file name SQLite takes: UTF-8 on Windows; elsewhere the system's bytes, which SQLite hands on.
inline std::string utf8Name(const std::filesystem::path& path) {
#ifdef _WIN32
    return fromFsPath(path).toStdString();
#else
    return path.native();
#endif
}

}  // namespace qlmr
