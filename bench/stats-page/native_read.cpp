// The reference of the stats-page benchmark's read: the store's two record selects of one account,
// run in this process on the SQL plugin's own connection class, into the compact form the plugin
// answers — the cost of the read without the bridge and the page.
// Usage: bench_stats_read DB_FILE ACCOUNT_KEY ROUNDS. Prints {"ms": [each round], "chars": …}.
#include "plugins/sql_database.h"

#include <QJsonArray>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DB_FILE ACCOUNT_KEY ROUNDS\n", argv[0]);
        return 2;
    }
    qlmr::sql::Database db;
    if (auto err = db.open(argv[1])) {
        std::fprintf(stderr, "open: %s\n", err->toUtf8().constData());
        return 1;
    }
    const QJsonArray key{QString::fromUtf8(argv[2])};
    const int rounds = std::atoi(argv[3]);
    std::string times;
    qsizetype chars = 0;
    for (int round = 0; round < rounds; ++round) {
        chars = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const char* table : {"gacha_records", "weapon_records"}) {
            const QString query = QStringLiteral("SELECT * FROM %1 WHERE uid = $1 ORDER BY gacha_ts DESC, seq_id DESC").arg(QLatin1String(table));
            const auto r = db.selectCompact(query, key);
            if (!r.ok) {
                std::fprintf(stderr, "select: %s\n", r.error.toUtf8().constData());
                return 1;
            }
            chars += r.value.toString().size();
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        times += (times.empty() ? "" : ", ") + std::to_string(ms);
    }
    std::printf("{\"ms\": [%s], \"chars\": %lld}\n", times.c_str(), static_cast<long long>(chars));
    return 0;
}
