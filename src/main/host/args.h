#pragma once

#include "host/ipc.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace qlmr {

// Argument extraction for own commands and plugins. On a missing or mistyped argument the call is
// rejected with the host's argument error and nullopt is returned: the body must not run.
QString argumentError(const QString& command, const QString& key, const QString& detail);
QString describeJsonType(const QJsonValue& v);
// "invalid type: <what v is>, expected <expected>"
QString typeMismatch(const QJsonValue& v, const char* expected);

std::optional<QString> requireString(const Invocation& inv, const QString& command, const QString& key);
std::optional<bool> requireBool(const Invocation& inv, const QString& command, const QString& key);
std::optional<qint64> requireInteger(const Invocation& inv, const QString& command, const QString& key);
// Optional arguments: absent or null gives the fallback; a wrong type rejects.
std::optional<QString> optionalString(const Invocation& inv, const QString& command, const QString& key,
                                      const QString& fallback, bool* rejected);

}  // namespace qlmr
