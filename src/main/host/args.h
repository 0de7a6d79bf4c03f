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

// Paths from a page hold no control character (U+0000-U+001F, U+007F-U+009F): the system would cut
// a path at a NUL and write a file of another name, and the others only hide what a name is. Why
// `path` is not one, or nullopt.
std::optional<QString> pathProblem(const QString& path);
// A path argument: a string that pathProblem() admits. Rejects as requireString() does otherwise.
std::optional<QString> requirePath(const Invocation& inv, const QString& command, const QString& key);

}  // namespace qlmr
