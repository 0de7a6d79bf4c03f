#pragma once

#include "plugin.h"

#include <QString>

#include <chrono>
#include <cstdint>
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

// How many bytes the file-system plugin's staged files may hold: one of them, and all together.
// A backup of a million pulls is about 410 MB (about 407 bytes a pull), its table a third of that.
inline constexpr std::uint64_t kStagedFileLimit = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kAllStagedFilesLimit = std::uint64_t{4} << 30;
struct StageLimits {
    std::uint64_t oneFile = kStagedFileLimit;
    std::uint64_t allFiles = kAllStagedFilesLimit;
};

// The SQL plugin's times; the defaults are the program's.
struct SqlTimings {
    // How long a statement on an idle connection may run on the calling thread before it moves to
    // the connection's worker.
    std::chrono::microseconds briefRun{1000};
    // How long writes must have been quiet before the write-ahead log is folded into the file.
    std::chrono::milliseconds settle{2000};
    // Called on the connection's worker after each such fold.
    std::function<void()> settled;
};

// The seven plugins the main routine registers, in its order.
std::unique_ptr<Plugin> makeHttpPlugin();
std::unique_ptr<Plugin> makeFsPlugin(StageLimits limits = {});
std::unique_ptr<Plugin> makeOpenerPlugin();
std::unique_ptr<Plugin> makeDialogPlugin();
std::unique_ptr<Plugin> makeSqlPlugin(SqlTargetFn target, SqlTimings timings = {});
std::unique_ptr<Plugin> makeUpdaterPlugin();
std::unique_ptr<Plugin> makeProcessPlugin();

// Built into the host: events, window control, application information, protected storage.
std::unique_ptr<Plugin> makeEventPlugin();
std::unique_ptr<Plugin> makeWindowPlugin();
std::unique_ptr<Plugin> makeAppPlugin();
std::unique_ptr<Plugin> makeVaultPlugin();

}  // namespace qlmr
