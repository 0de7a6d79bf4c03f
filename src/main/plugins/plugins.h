#pragma once

#include "plugin.h"

#include <QString>

#include <chrono>
#include <cstddef>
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

// How long one statement of the pages may run, and how many bytes one answer may take: far above
// what the pages need. The longest statement measured is the read of an account's records at
// 1,000,000 pulls (624,750 of them characters): 1.5 to 2.6 s on a loaded machine; an import's
// largest (5,000 rows of a file at once) takes 52 ms. That read's answer is the largest the pages
// get: 12.4 MB of text, 51.9 MiB held while it is made.
inline constexpr std::chrono::milliseconds kSqlStatementLimit = std::chrono::seconds(60);
inline constexpr std::size_t kSqlAnswerLimit = std::size_t{256} << 20;

// The SQL plugin's times and bounds; the defaults are the program's.
struct SqlTimings {
    // How long a statement on an idle connection may run on the calling thread before it moves to
    // the connection's worker.
    std::chrono::microseconds briefRun{1000};
    // How long writes must have been quiet before the write-ahead log is folded into the file.
    std::chrono::milliseconds settle{2000};
    // Called on the connection's worker once such a fold has put every write into the file.
    std::function<void()> settled;
    // Past this a statement is stopped, and past this an answer.
    std::chrono::milliseconds statementLimit = kSqlStatementLimit;
    std::size_t answerLimit = kSqlAnswerLimit;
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
