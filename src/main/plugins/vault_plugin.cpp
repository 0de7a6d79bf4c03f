#include "pending_plugin.h"
#include "plugins.h"

namespace qlmr {

std::unique_ptr<Plugin> makeVaultPlugin() { return std::make_unique<PendingPlugin>(QStringLiteral("vault")); }

}  // namespace qlmr
