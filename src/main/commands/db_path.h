#pragma once

#include "plugins/plugins.h"

#include <QString>

#include <filesystem>
#include <optional>

namespace qlmr {

class Platform;

// The program's one database: "userdata/quillamar.db" in the executable's folder. prepare_db_path
// hands it out and the SQL plugin opens nothing else.
struct DatabaseLocation {
    std::filesystem::path dataDir;
    std::filesystem::path file;
    std::optional<QString> text;  // the file's path as a "sqlite:" address carries it; none when not UTF-8
    QString error;                // why the location cannot be worked out; empty when it can
};

DatabaseLocation databaseLocation(Platform& platform);
// The same as the SQL plugin takes it.
SqlTarget databaseSqlTarget(Platform& platform);

}  // namespace qlmr
