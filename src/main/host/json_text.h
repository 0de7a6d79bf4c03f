#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace qlmr {

// Any JSON value as compact text (QJsonDocument only writes objects and arrays).
inline QString toJsonText(const QJsonValue& v) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The value a JSON text holds, any value (null for text that holds none).
inline QJsonValue fromJsonText(const QByteArray& text) { return QJsonDocument::fromJson('[' + text + ']').array().at(0); }

}  // namespace qlmr
