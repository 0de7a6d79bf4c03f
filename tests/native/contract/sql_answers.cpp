// Answers SQL as the SQL plugin answers the pages, for the page tests that hold their decoders and
// their test double to the host (web/host/sql.contract.test.ts). It runs on the
// plugin's own connection class, so every select's compact answer comes from the plugin's encoder.
//
// Usage: sql_answers DB_FILE < STEPS. STEPS is a JSON list of {"execute": SQL, "values": [...]}
// and {"select": SQL, "values": [...]}; printed is a JSON list with, for each step, what execute
// answers, or for a select {"compact": its compact answer, "rows": its rows as objects}, or
// {"error": text} for a step that failed. A select step runs once for each of its two answers.
#include "plugins/sql_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

QJsonValue answer(const qlmr::sql::Outcome& outcome) {
    return outcome.ok ? outcome.value : QJsonValue(QJsonObject{{"error", outcome.error}});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DB_FILE < STEPS\n", argv[0]);
        return 2;
    }
    const std::string input(std::istreambuf_iterator<char>(std::cin), {});
    QJsonParseError parsed;
    const QJsonDocument steps = QJsonDocument::fromJson(QByteArray::fromStdString(input), &parsed);
    if (parsed.error != QJsonParseError::NoError || !steps.isArray()) {
        std::fprintf(stderr, "steps: not a JSON list: %s\n", parsed.errorString().toUtf8().constData());
        return 2;
    }
    qlmr::sql::Database db;
    if (auto err = db.open(argv[1])) {
        std::fprintf(stderr, "open: %s\n", err->toUtf8().constData());
        return 1;
    }
    QJsonArray answers;
    for (const QJsonValue& value : steps.array()) {
        const QJsonObject step = value.toObject();
        const QJsonArray values = step["values"].toArray();
        if (step.contains("select")) {
            const QString query = step["select"].toString();
            const qlmr::sql::Outcome compact = db.selectCompact(query, values);
            if (!compact.ok) {
                answers.append(answer(compact));
                continue;
            }
            answers.append(QJsonObject{{"compact", compact.value}, {"rows", answer(db.select(query, values))}});
        } else {
            answers.append(answer(db.execute(step["execute"].toString(), values)));
        }
    }
    db.close();
    const QByteArray out = QJsonDocument(answers).toJson(QJsonDocument::Compact);
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return 0;
}
