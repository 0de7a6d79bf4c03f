#pragma once

#include "plugin.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qlmr {

class Platform;

// The one database the SQL plugin may open: the path a "sqlite:" address carries, or why there is none.
struct SqlTarget {
    std::optional<QString> path;
    QString error;
};
using SqlTargetFn = std::function<SqlTarget(Platform&)>;

// The seven plugins the main routine registers, in its order.
std::unique_ptr<Plugin> makeHttpPlugin();
std::unique_ptr<Plugin> makeFsPlugin();
std::unique_ptr<Plugin> makeOpenerPlugin();
std::unique_ptr<Plugin> makeDialogPlugin();
std::unique_ptr<Plugin> makeSqlPlugin(SqlTargetFn target);
std::unique_ptr<Plugin> makeUpdaterPlugin();
std::unique_ptr<Plugin> makeProcessPlugin();

// Built into the host: events, window control, application information, protected storage.
std::unique_ptr<Plugin> makeEventPlugin();
std::unique_ptr<Plugin> makeWindowPlugin();
std::unique_ptr<Plugin> makeAppPlugin();
std::unique_ptr<Plugin> makeVaultPlugin();

}  // namespace qlmr
