#pragma once

#include "host/ipc.h"
#include "host/permissions.h"

#include <QString>

namespace qlmr {

class AppApi;

// A host plugin: the commands "plugin:NAME|COMMAND". The permission check has passed before
// handle() runs; acl carries the command scopes of the grant entries that allowed the call.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual QString name() const = 0;
    // Called once, in registration order, while the application is built. Throws to fail the build.
    virtual void initialize(AppApi& app) { (void)app; }
    // Returns false when the plugin has no such command; otherwise answers inv.responder.
    virtual bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision& acl) = 0;
};

}  // namespace qlmr
