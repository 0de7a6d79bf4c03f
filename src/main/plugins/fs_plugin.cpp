#include "pending_plugin.h"
#include "plugins.h"

namespace qlmr {

std::unique_ptr<Plugin> makeFsPlugin() { return std::make_unique<PendingPlugin>(QStringLiteral("fs")); }

}  // namespace qlmr
