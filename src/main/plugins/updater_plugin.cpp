#include "pending_plugin.h"
#include "plugins.h"

namespace qlmr {

std::unique_ptr<Plugin> makeUpdaterPlugin() { return std::make_unique<PendingPlugin>(QStringLiteral("updater")); }

}  // namespace qlmr
