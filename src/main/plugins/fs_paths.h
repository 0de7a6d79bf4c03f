#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <string>

namespace qlmr {

// Paths cross the bridge as UTF-8 text on every system.
inline std::filesystem::path toFsPath(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// SQLite takes UTF-8 file names on every system as well.
inline std::string utf8Name(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

inline QString fromFsPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size()));
}

}  // namespace qlmr
