#pragma once

#include "plugin.h"

#include <memory>

namespace qlmr {

// The seven plugins the main routine registers, in its order.
std::unique_ptr<Plugin> makeHttpPlugin();
std::unique_ptr<Plugin> makeFsPlugin();
std::unique_ptr<Plugin> makeOpenerPlugin();
std::unique_ptr<Plugin> makeDialogPlugin();
std::unique_ptr<Plugin> makeSqlPlugin();
std::unique_ptr<Plugin> makeUpdaterPlugin();
std::unique_ptr<Plugin> makeProcessPlugin();

// Built into the host: events, window control, application information, protected storage.
std::unique_ptr<Plugin> makeEventPlugin();
std::unique_ptr<Plugin> makeWindowPlugin();
std::unique_ptr<Plugin> makeAppPlugin();
std::unique_ptr<Plugin> makeVaultPlugin();

}  // namespace qlmr
