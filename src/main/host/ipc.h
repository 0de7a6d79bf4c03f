#pragma once

#include "json_text.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace qlmr {

// Answers one IPC call exactly once. Safe to use from any thread: the answer is delivered to the
// page on the main thread.
class Responder {
public:
    virtual ~Responder() = default;
    void resolve(const QJsonValue& value = QJsonValue::Null) { finish(true, value); }
    void reject(const QString& error) { finish(false, QJsonValue(error)); }
    // Resolves with the value this JSON text holds: a large answer written where it was made (a
    // worker thread), so that the main thread need not write it again.
    void resolveJson(const QByteArray& json) {
        if (done_.exchange(true)) return;
        deliverJson(json);
    }
    bool answered() const { return done_.load(); }

protected:
    virtual void deliver(bool ok, const QJsonValue& value) = 0;
    // By default the text is read back into its value.
    virtual void deliverJson(const QByteArray& json) { deliver(true, fromJsonText(json)); }

private:
    void finish(bool ok, const QJsonValue& value) {
        if (done_.exchange(true)) return;
        deliver(ok, value);
    }
    std::atomic<bool> done_{false};
};

using ResponderPtr = std::shared_ptr<Responder>;

// Collects the answer in memory; used by tests and by native callers of commands.
class CapturingResponder final : public Responder {
public:
    bool ok = false;
    QJsonValue value;
    std::function<void()> onAnswer;

protected:
    void deliver(bool isOk, const QJsonValue& v) override {
        ok = isOk;
        value = v;
        if (onAnswer) onAnswer();
    }
};

struct Invocation {
    QString command;      // "plugin:NAME|CMD" or an own command name
    QJsonObject args;     // the argument object (empty when the page sent none)
    QString windowLabel;  // label of the calling window
    ResponderPtr responder;
};

// Splits "plugin:NAME|CMD"; false for own command names.
inline bool splitPluginCommand(const QString& full, QString* plugin, QString* command) {
    static const QString prefix = QStringLiteral("plugin:");
    if (!full.startsWith(prefix)) return false;
    const int bar = full.indexOf(QLatin1Char('|'), prefix.size());
    if (bar < 0) return false;
    *plugin = full.mid(prefix.size(), bar - prefix.size());
    *command = full.mid(bar + 1);
    return true;
}

}  // namespace qlmr
