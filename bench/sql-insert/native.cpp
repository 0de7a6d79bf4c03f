// The native half of the sql-insert benchmark: the same statements with the same values, one by
// one, on the SQL plugin's own connection class in this process — the cost without page and IPC.
// Usage: bench_sql_insert DB_FILE WORKLOAD_JSON; the workload is {create, insert, rows, select,
// selects}. Prints {"ms": …, "inserted": …, "selectUs": …}: the inserts' time, and the time of one
// run of the select, the mean over `selects` runs.
#include "plugins/sql_database.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DB_FILE WORKLOAD_JSON\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    const QJsonObject workload = QJsonDocument::fromJson(file.readAll()).object();
    const QString insert = workload.value(QStringLiteral("insert")).toString();
    const QJsonArray rows = workload.value(QStringLiteral("rows")).toArray();

    qlmr::sql::Database db;
    if (auto err = db.open(argv[1])) {
        std::fprintf(stderr, "open: %s\n", err->toUtf8().constData());
        return 1;
    }
    if (auto r = db.execute(workload.value(QStringLiteral("create")).toString(), {}); !r.ok) {
        std::fprintf(stderr, "create: %s\n", r.error.toUtf8().constData());
        return 1;
    }
    qint64 inserted = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const QJsonValue& row : rows) {
        const auto r = db.execute(insert, row.toArray());
        if (!r.ok) {
            std::fprintf(stderr, "insert: %s\n", r.error.toUtf8().constData());
            return 1;
        }
        inserted += r.value.toArray().at(0).toInteger();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    const QString select = workload.value(QStringLiteral("select")).toString();
    const int selects = workload.value(QStringLiteral("selects")).toInt();
    const auto selectStart = std::chrono::steady_clock::now();
    for (int i = 0; i < selects; ++i) {
        if (const auto r = db.select(select, {}); !r.ok) {
            std::fprintf(stderr, "select: %s\n", r.error.toUtf8().constData());
            return 1;
        }
    }
    const double selectUs =
        selects > 0 ? std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - selectStart).count() / selects : 0;
    std::printf("{\"ms\": %.3f, \"inserted\": %lld, \"selectUs\": %.3f}\n", ms, static_cast<long long>(inserted), selectUs);
    return 0;
}
