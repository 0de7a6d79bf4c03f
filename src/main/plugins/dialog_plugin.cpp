#include "pending_plugin.h"
#include "plugins.h"

namespace qlmr {

std::unique_ptr<Plugin> makeDialogPlugin() { return std::make_unique<PendingPlugin>(QStringLiteral("dialog")); }

}  // namespace qlmr
