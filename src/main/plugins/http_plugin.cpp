#include "pending_plugin.h"
#include "plugins.h"

namespace qlmr {

std::unique_ptr<Plugin> makeHttpPlugin() { return std::make_unique<PendingPlugin>(QStringLiteral("http")); }

}  // namespace qlmr
