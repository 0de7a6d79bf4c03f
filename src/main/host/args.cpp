/*
 * Pulls typed arguments out of an invocation's argument object. On any failure it rejects the call
 * through its responder, with one error text built by argumentError. Each require function first
 * checks that the key is present, then checks its JSON type, and returns nullopt after rejecting,
 * so the caller need only return. optionalString instead accepts an absent key and reports a
 * rejection through its flag. requirePath adds pathProblem on top of requireString.
 */
#include "args.h"

#include "host/json_text.h"

#include <cmath>

namespace qlmr {

// Example: command read, key path and a null value give "invalid args `path` for command `read`:
// invalid type: null, expected a string".
QString argumentError(const QString& command, const QString& key, const QString& detail) {
    return QStringLiteral("invalid args `") + key + QStringLiteral("` for command `") + command +
           QStringLiteral("`: ") + detail;
}

QString describeJsonType(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null: return QStringLiteral("null");
        case QJsonValue::Bool: return QStringLiteral("boolean `") + (v.toBool() ? QStringLiteral("true") : QStringLiteral("false")) + u'`';
        case QJsonValue::Double: {
            const double d = v.toDouble();
            // Only whole numbers below 2^53 in magnitude, where a double still holds every integer
            // exactly, are shown as integers: 3.0 reads integer `3`, while 3.5 reads floating
            // point `3.5`.
            if (std::floor(d) == d && std::fabs(d) < 9.007199254740992e15) {
                return QStringLiteral("integer `") + QString::number(static_cast<qint64>(d)) + u'`';
            }
            return QStringLiteral("floating point `") + QString::number(d) + u'`';
        }
        case QJsonValue::String: return QStringLiteral("string ") + toJsonText(v);
        case QJsonValue::Array: return QStringLiteral("sequence");
        case QJsonValue::Object: return QStringLiteral("map");
        // Reached by an undefined value.
        default: return QStringLiteral("unit value");
    }
}

namespace {

// Looks the key up; rejects and returns nullopt when it is missing.
std::optional<QJsonValue> present(const Invocation& inv, const QString& command, const QString& key) {
    // A key that is present with a null value passes here and is rejected later as a type mismatch
    // of null.
    if (!inv.args.contains(key)) {
        inv.responder->reject(argumentError(
            command, key, QStringLiteral("command ") + command + QStringLiteral(" missing required key ") + key));
        return std::nullopt;
    }
    return inv.args.value(key);
}

void rejectType(const Invocation& inv, const QString& command, const QString& key, const QJsonValue& v,
                const char* expected) {
    inv.responder->reject(argumentError(command, key, typeMismatch(v, expected)));
}

}  // namespace

QString typeMismatch(const QJsonValue& v, const char* expected) {
    return QStringLiteral("invalid type: ") + describeJsonType(v) + QStringLiteral(", expected ") + QString::fromLatin1(expected);
}

std::optional<QString> requireString(const Invocation& inv, const QString& command, const QString& key) {
    auto v = present(inv, command, key);
    if (!v) return std::nullopt;
    if (!v->isString()) {
        rejectType(inv, command, key, *v, "a string");
        return std::nullopt;
    }
    return v->toString();
}

std::optional<bool> requireBool(const Invocation& inv, const QString& command, const QString& key) {
    auto v = present(inv, command, key);
    if (!v) return std::nullopt;
    if (!v->isBool()) {
        rejectType(inv, command, key, *v, "a boolean");
        return std::nullopt;
    }
    return v->toBool();
}

std::optional<qint64> requireInteger(const Invocation& inv, const QString& command, const QString& key) {
    auto v = present(inv, command, key);
    if (!v) return std::nullopt;
    const double d = v->toDouble();
    if (!v->isDouble() || std::floor(d) != d || std::fabs(d) > 9.007199254740992e15) {
        rejectType(inv, command, key, *v, "an integer");
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

std::optional<QString> optionalString(const Invocation& inv, const QString& command, const QString& key,
                                      const QString& fallback, bool* rejected) {
    *rejected = false;
    const QJsonValue v = inv.args.value(key);
    // Unlike the require functions, null counts as absent here.
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isString()) {
        rejectType(inv, command, key, v, "a string");
        *rejected = true;
        return std::nullopt;
    }
    return v.toString();
}

std::optional<QString> pathProblem(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        // Checks UTF-16 code units; surrogate halves lie far above these ranges, so characters
        // outside the basic plane pass. Example: a tab at index 3 gives "(U+0009 at index 3)".
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
            return QStringLiteral("a path may not hold a control character (U+") +
                   QString::number(static_cast<int>(c), 16).toUpper().rightJustified(4, u'0') + QStringLiteral(" at index ") +
                   QString::number(i) + u')';
        }
    }
    return std::nullopt;
}

std::optional<QString> requirePath(const Invocation& inv, const QString& command, const QString& key) {
    auto path = requireString(inv, command, key);
    if (!path) return std::nullopt;
    // Runs only after requireString succeeded, so one call rejects at most once.
    if (const auto problem = pathProblem(*path)) {
        inv.responder->reject(argumentError(command, key, *problem));
        return std::nullopt;
    }
    return path;
}

}  // namespace qlmr
