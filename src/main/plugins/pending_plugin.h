#pragma once

#include "plugin.h"

namespace qlmr {

// Stands in the registration order for a plugin whose commands are not built yet: every call
// answers "Command … not found".
class PendingPlugin final : public Plugin {
public:
    explicit PendingPlugin(QString name) : name_(std::move(name)) {}
    QString name() const override { return name_; }
    bool handle(AppApi&, const QString&, const Invocation&, const AclDecision&) override { return false; }

private:
    QString name_;
};

}  // namespace qlmr
