/*
 * Moves a configuration's loopback addresses from the ports they were built with to the ports of
 * the current run. parseRunPorts reads the "BUILT=RUN" list into a map, withRunPorts walks the
 * parsed configuration recursively through moved, and endpointsScript builds the script that hands
 * endpoints to pages.
 */
#include "run_ports.h"

#include "json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <stdexcept>

namespace qlmr {
namespace {

int portNumber(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    // The round trip refuses signed or padded forms: "080" reads as 80, but "80" differs from
    // "080", so it throws.
    if (!ok || port < 1 || port > 65535 || text != QString::number(port)) {
        throw std::runtime_error(std::string(kRunPortsVariable) + ": not a port number: " + text.toStdString());
    }
    return port;
}

QString moved(const QString& address, const std::map<int, int>& ports) {
    static const QRegularExpression loopback(QStringLiteral("^(https?://(?:127\\.0\\.0\\.1|localhost):)(\\d+)(?=/|$)"));
    const auto m = loopback.match(address);
    if (!m.hasMatch()) return address;
    const auto it = ports.find(m.captured(2).toInt());
    if (it == ports.end()) return address;
    return m.captured(1) + QString::number(it->second) + address.mid(m.capturedEnd(2));
}

QJsonValue moved(const QJsonValue& value, const std::map<int, int>& ports) {
    // Only string values change; object keys are copied as they are.
    if (value.isString()) return moved(value.toString(), ports);
    if (value.isArray()) {
        QJsonArray out;
        for (const auto& v : value.toArray()) out.append(moved(v, ports));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it) out.insert(it.key(), moved(it.value(), ports));
        return out;
    }
    return value;
}

}  // namespace

std::map<int, int> parseRunPorts(const QByteArray& text) {
    std::map<int, int> ports;
    for (const QString& raw : QString::fromUtf8(text).split(QLatin1Char(','))) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty()) continue;
        const QStringList pair = entry.split(QLatin1Char('='));
        // "a=b=c" splits into three parts and is refused.
        if (pair.size() != 2) {
            throw std::runtime_error(std::string(kRunPortsVariable) + ": expected BUILT=RUN, got " + entry.toStdString());
        }
        const int built = portNumber(pair[0].trimmed());
        // A built port given twice throws; two built ports may share one run port.
        if (!ports.emplace(built, portNumber(pair[1].trimmed())).second) {
            throw std::runtime_error(std::string(kRunPortsVariable) + ": port " + std::to_string(built) + " given twice");
        }
    }
    return ports;
}

QByteArray withRunPorts(const QByteArray& configJson, const QByteArray& portsText) {
    const std::map<int, int> ports = parseRunPorts(portsText);
    // With no ports the configuration is returned unparsed, so a malformed one goes unnoticed
    // here.
    if (ports.empty()) return configJson;
    const QJsonDocument doc = QJsonDocument::fromJson(configJson);
    if (!doc.isObject()) throw std::runtime_error("generated configuration is not a JSON object");
    return QJsonDocument(moved(doc.object(), ports).toObject()).toJson(QJsonDocument::Compact);
}

QString endpointsScript(const QJsonObject& endpoints) {
    // Nested objects are frozen too, and the property can be neither rewritten nor redefined, so
    // page scripts cannot swap the endpoints. The braces keep freeze out of the page's scope.
    return QStringLiteral(
               "{const freeze=(o)=>{for(const v of Object.values(o))if(v&&typeof v==='object')freeze(v);"
               "return Object.freeze(o);};"
               "Object.defineProperty(window,'__QLMR_ENDPOINTS__',{value:freeze(") +
           toJsonText(endpoints) + QStringLiteral("),writable:false,configurable:false,enumerable:false});}");
}

}  // namespace qlmr
