#include "pending_plugin.h"
#include "plugins.h"

namespace qlmr {

std::unique_ptr<Plugin> makeSqlPlugin() { return std::make_unique<PendingPlugin>(QStringLiteral("sql")); }

}  // namespace qlmr
