#include "host/args.h"
#include "host/app_api.h"
#include "host/context.h"
#include "plugins.h"

#include <qt6keychain/keychain.h>

#include <array>

namespace qlmr {
namespace {

// The only entries the pages keep in the user's secret store: the operator app token per provider
// and the cloud tokens.
constexpr std::array<QLatin1StringView, 4> kEntries = {
    QLatin1StringView("qlmr.token.hypergryph"),
    QLatin1StringView("qlmr.token.gryphline"),
    QLatin1StringView("qlmr.cloud.accessToken"),
    QLatin1StringView("qlmr.cloud.refreshToken"),
};

bool knownEntry(const QString& name) {
    for (const auto& e : kEntries) {
        if (name == e) return true;
    }
    return false;
}

// Starts a job for one entry and answers when it has finished. Error texts are QtKeychain's; a
// value never appears in one, nor in any log line.
template <class Job, class OnSuccess>
void start(Job* job, const QString& name, const ResponderPtr& responder, bool absentIsSuccess, OnSuccess onSuccess) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    QObject::connect(job, &QKeychain::Job::finished, [job, responder, absentIsSuccess, onSuccess](QKeychain::Job*) {
        const QKeychain::Error error = job->error();
        if (error == QKeychain::NoError) onSuccess(job);
        else if (error == QKeychain::EntryNotFound && absentIsSuccess) responder->resolve(QJsonValue::Null);
        else responder->reject(job->errorString());
    });
    job->start();
}

class VaultPlugin final : public Plugin {
public:
    QString name() const override { return QStringLiteral("vault"); }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        const bool get = command == QLatin1String("get");
        const bool set = command == QLatin1String("set");
        const bool remove = command == QLatin1String("remove");
        if (!get && !set && !remove) return false;
        auto entry = requireString(inv, command, QStringLiteral("name"));
        if (!entry) return true;
        if (!knownEntry(*entry)) {
            inv.responder->reject(QStringLiteral("unknown protected entry: ") + *entry);
            return true;
        }
        const QString service = app.context().identifier;
        const ResponderPtr responder = inv.responder;
        if (get) {
            start(new QKeychain::ReadPasswordJob(service), *entry, responder, true,
                  [responder](QKeychain::Job* job) {
                      responder->resolve(static_cast<QKeychain::ReadPasswordJob*>(job)->textData());
                  });
        } else if (set) {
            auto value = requireString(inv, command, QStringLiteral("value"));
            if (!value) return true;
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setTextData(*value);
            start(job, *entry, responder, false, [responder](QKeychain::Job*) { responder->resolve(); });
        } else {
            // Removing an entry that is not there leaves the store as asked.
            start(new QKeychain::DeletePasswordJob(service), *entry, responder, true,
                  [responder](QKeychain::Job*) { responder->resolve(); });
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> makeVaultPlugin() { return std::make_unique<VaultPlugin>(); }

}  // namespace qlmr
