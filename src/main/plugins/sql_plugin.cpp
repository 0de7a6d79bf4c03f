#include "host/args.h"
#include "host/app_api.h"
#include "plugins.h"
#include "sql_database.h"

#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

namespace qlmr {
namespace {

const QString kScheme = QStringLiteral("sqlite:");

// Runs its tasks one after the other on a thread of its own, and its reminder once the time it was
// set for has come while no task was waiting.
class SerialWorker {
public:
    using Clock = std::chrono::steady_clock;

    explicit SerialWorker(std::function<void()> reminder) : reminder_(std::move(reminder)), thread_([this] { loop(); }) {}
    ~SerialWorker() {
        requestStop();
        thread_.join();
    }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
    }
    // Sets the reminder for this time, replacing the one set before. Any thread.
    void remindAt(Clock::time_point at) {
        bool sooner;
        {
            std::lock_guard lock(mutex_);
            sooner = !remindAt_ || at < *remindAt_;
            remindAt_ = at;
        }
        // A later time is found when the earlier one comes: no wake-up for each write.
        if (sooner) wake_.notify_one();
    }
    // The thread ends once the tasks queued so far have run; a reminder still to come is dropped.
    void requestStop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
    }
    bool finished() const { return finished_.load(); }

private:
    void loop() {
        for (;;) {
            std::function<void()> task;
            bool remind = false;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    if (!queue_.empty() || stopping_) break;
                    if (!remindAt_) {
                        wake_.wait(lock);
                    } else if (Clock::now() >= *remindAt_) {
                        remindAt_.reset();
                        remind = true;
                        break;
                    } else {
                        wake_.wait_until(lock, *remindAt_);
                    }
                }
                if (!remind) {
                    if (queue_.empty()) break;
                    task = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            if (remind) reminder_();
            else task();
        }
        finished_ = true;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::optional<Clock::time_point> remindAt_;
    bool stopping_ = false;
    std::atomic<bool> finished_{false};
    const std::function<void()> reminder_;
    std::thread thread_;  // last: starts once the members above exist
};

QString notLoaded(const QString& db) { return QStringLiteral("database ") + db + QStringLiteral(" is not loaded"); }

void answer(const ResponderPtr& responder, const sql::Outcome& outcome) {
    if (!outcome.ok) responder->reject(outcome.error);
    else if (!outcome.json.isNull()) responder->resolveJson(outcome.json);
    else responder->resolve(outcome.value);
}

// A statement of an all-or-nothing batch, held until the batch's last statement arrives.
struct Held {
    sql::Statement statement;
    ResponderPtr responder;
};
using HeldBatch = std::pair<QString, std::vector<Held>>;

void rejectAll(std::vector<Held>& held, const QString& error) {
    for (Held& h : held) h.responder->reject(error);
    held.clear();
}

constexpr std::size_t kRememberedBatches = 64;
// A page that went away mid-batch never sends its last statement: beyond this many open batches
// the oldest is given up.
constexpr std::size_t kOpenBatches = 16;

// One connection per database: its statements run in arrival order on its worker, off the main
// thread, except a brief one that finds the worker with nothing to do, which runs at once on the
// calling thread (the handoffs to the worker and back cost far more than such a statement); never
// one of a batch or one inside a transaction of the pages. A statement needing longer than the
// brief run's time, or waiting for another connection, goes to the worker and starts over there.
// Once writes have been quiet for a while, the worker folds the write-ahead log into the file, so
// that the file alone (a copy, a backup) holds every stored row; while another program's reader
// keeps part of the log from the file, it tries again after each such while, until all is in and
// the log is empty again.
struct Connection {
    Connection(std::string f, const SqlTimings& t)
        : file(std::move(f)), timings(t), db({t.statementLimit, t.answerLimit}), worker([this] { settle(); }) {}
    ~Connection() {
        // Quitting: a statement still running stops at once.
        db.stop();
        worker.post([this] { shut(); });
        worker.requestStop();
    }  // the worker's destructor waits for the queue, closing included

    // Every task of the connection goes through here, so that claim() knows of it.
    void post(std::function<void()> task) {
        queued.fetch_add(1, std::memory_order_relaxed);
        worker.post([this, task = std::move(task)] {
            task();
            std::vector<std::pair<ResponderPtr, sql::Outcome>> answers = std::move(replies);
            replies.clear();
            queued.fetch_sub(1, std::memory_order_release);
            for (const auto& [responder, outcome] : answers) answer(responder, outcome);
        });
    }
    // Worker only, from a posted task: its answer, given once the task counts as finished, so that
    // a caller sending its next statement on the answer finds the connection free.
    void reply(ResponderPtr responder, sql::Outcome outcome) { replies.emplace_back(std::move(responder), std::move(outcome)); }
    // Takes the connection for the calling thread when no task is waiting or running; it stays
    // taken until release(). The worker's own reminder takes it the same way.
    bool claim() {
        int none = 0;
        return queued.compare_exchange_strong(none, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void release() { queued.fetch_sub(1, std::memory_order_release); }

    // After a statement, by whoever ran it: a committed write sets the settle time anew.
    void noteWrites() {
        if (!db.takeWritten()) return;
        folded = false;
        worker.remindAt(SerialWorker::Clock::now() + timings.settle);
    }

    // Worker only, as its reminder: the writes have settled. A connection in use (a brief statement
    // on the calling thread, a task just posted), or a log not yet all in the file and empty, is
    // asked again after another quiet while.
    void settle() {
        if (!claim()) {
            worker.remindAt(SerialWorker::Clock::now() + timings.settle);
            return;
        }
        if (db.isOpen()) {
            const sql::Database::Fold fold = db.fold();
            if (fold.whole && !folded) {
                folded = true;
                if (timings.settled) timings.settled();
            }
            if (!fold.emptied) worker.remindAt(SerialWorker::Clock::now() + timings.settle);
        }
        release();
    }

    // Worker only. Batches still open end unrun; then the file is closed.
    void shut() {
        for (auto& [name, held] : openBatches) {
            rejectAll(held, QStringLiteral("not run: the database was closed before batch ") + name + QStringLiteral(" ended"));
        }
        openBatches.clear();
        db.close();
    }

    // Worker only. Holds a statement of an all-or-nothing batch; the last one runs the batch.
    void hold(const QString& batch, Held held, bool last) {
        auto it = std::find_if(openBatches.begin(), openBatches.end(), [&](const HeldBatch& b) { return b.first == batch; });
        if (it == openBatches.end()) {
            if (openBatches.size() >= kOpenBatches) {
                rejectAll(openBatches.front().second,
                          QStringLiteral("not run: batch ") + openBatches.front().first + QStringLiteral(" was left unfinished"));
                openBatches.pop_front();
            }
            openBatches.emplace_back(batch, std::vector<Held>{});
            it = std::prev(openBatches.end());
        }
        it->second.push_back(std::move(held));
        if (!last) return;
        std::vector<Held> statements = std::move(it->second);
        openBatches.erase(it);
        runAtomic(batch, statements);
    }

    // Worker only. The batch in one transaction: every statement is answered with its result once
    // all are stored, or every one is refused and nothing of them stays.
    void runAtomic(const QString& batch, std::vector<Held>& held) {
        std::vector<sql::Statement> statements;
        statements.reserve(held.size());
        for (Held& h : held) statements.push_back(std::move(h.statement));
        const sql::BatchOutcome outcome = db.executeAll(statements);
        noteWrites();
        if (outcome.ok) {
            for (std::size_t i = 0; i < held.size(); ++i) reply(held[i].responder, sql::Outcome::success(outcome.answers[i]));
            return;
        }
        const QString rolledBack = QStringLiteral("not stored: batch ") + batch + QStringLiteral(" was rolled back: ") + outcome.error;
        for (std::size_t i = 0; i < held.size(); ++i) {
            reply(held[i].responder, sql::Outcome::failure(static_cast<qsizetype>(i) == outcome.failedAt ? outcome.error : rolledBack));
        }
    }

    const std::string file;
    const SqlTimings timings;
    sql::Database db;  // touched only by whoever holds the connection (its worker, or a claim()), but for stop()
    bool folded = false;  // every write so far is in the file (touched as db is)
    // Batches with a failed statement, newest last (worker only): their later statements do not run.
    std::deque<QString> failedBatches;
    // All-or-nothing batches whose last statement has not arrived yet, oldest first (worker only).
    std::deque<HeldBatch> openBatches;
    // The running task's answers (worker only).
    std::vector<std::pair<ResponderPtr, sql::Outcome>> replies;
    std::atomic<int> queued{0};  // tasks posted and not yet finished, and a claim()
    SerialWorker worker;  // last: its thread may run settle() once it exists
};

// An optional boolean argument: absent or null is false.
std::optional<bool> optionalFlag(const Invocation& inv, const QString& command, const QString& key) {
    const QJsonValue v = inv.args.value(key);
    if (v.isUndefined() || v.isNull()) return false;
    if (v.isBool()) return v.toBool();
    inv.responder->reject(argumentError(command, key, typeMismatch(v, "a boolean")));
    return std::nullopt;
}

class SqlPlugin final : public Plugin {
public:
    SqlPlugin(SqlTargetFn target, SqlTimings timings) : target_(std::move(target)), timings_(std::move(timings)) {}
    QString name() const override { return QStringLiteral("sql"); }

    bool handle(AppApi& app, const QString& command, const Invocation& inv, const AclDecision&) override {
        pruneClosed();
        if (command == QLatin1String("load")) load(app, inv, command);
        else if (command == QLatin1String("execute")) run(inv, command, false);
        else if (command == QLatin1String("select")) run(inv, command, true);
        else if (command == QLatin1String("close")) close(inv, command);
        else return false;
        return true;
    }

private:
    // Opens only the database it was given, its path taken literally after "sqlite:".
    void load(AppApi& app, const Invocation& inv, const QString& command) {
        auto url = requireString(inv, command, QStringLiteral("db"));
        if (!url) return;
        const SqlTarget target = target_(app.platform());
        if (!target.error.isEmpty()) {
            inv.responder->reject(target.error);
            return;
        }
        if (!target.path || *url != kScheme + *target.path) {
            inv.responder->reject(QStringLiteral("refused to open ") + *url + QStringLiteral(": only ") + kScheme +
                                  target.path.value_or(QString()) + QStringLiteral(" can be opened"));
            return;
        }
        auto& slot = connections_[*url];
        if (!slot) slot = std::make_unique<Connection>(target.path->toStdString(), timings_);
        Connection* c = slot.get();
        // A load of an open database reuses its connection; one that failed before tries again.
        c->post([c, handle = *url, responder = inv.responder] {
            if (auto err = c->db.open(c->file)) c->reply(responder, sql::Outcome::failure(*err));
            else c->reply(responder, sql::Outcome::success(handle));
        });
    }

    void run(const Invocation& inv, const QString& command, bool select) {
        auto db = requireString(inv, command, QStringLiteral("db"));
        if (!db) return;
        auto query = requireString(inv, command, QStringLiteral("query"));
        if (!query) return;
        const QJsonValue values = inv.args.value(QStringLiteral("values"));
        if (!values.isUndefined() && !values.isNull() && !values.isArray()) {
            inv.responder->reject(argumentError(command, QStringLiteral("values"), typeMismatch(values, "a sequence")));
            return;
        }
        // Statements sent together under one batch name stop at the first failure: the ones after it,
        // in arrival order, are not run. So a page can send many without awaiting each.
        // An atomic batch is all or nothing: its statements are held until the one marked last,
        // then run in one transaction; each call is still one statement.
        bool rejected = false;
        auto batch = optionalString(inv, command, QStringLiteral("batch"), QString(), &rejected);
        if (rejected) return;
        const auto atomic = optionalFlag(inv, command, QStringLiteral("atomic"));
        if (!atomic) return;
        const auto last = optionalFlag(inv, command, QStringLiteral("last"));
        if (!last) return;
        if ((*atomic || *last) && (select || batch->isEmpty() || !*atomic)) {
            inv.responder->reject(argumentError(command, QStringLiteral("atomic"),
                                                QStringLiteral("an all-or-nothing batch needs a batch name, atomic on each statement "
                                                               "and last on its final one; select cannot take part")));
            return;
        }
        // A select may ask for its rows in the compact form (sql_compact.h): one text, far smaller
        // than the objects, that the page decodes into the same rows.
        const auto compact = optionalFlag(inv, command, QStringLiteral("compact"));
        if (!compact) return;
        if (*compact && !select) {
            inv.responder->reject(argumentError(command, QStringLiteral("compact"), QStringLiteral("only a select answers rows")));
            return;
        }
        // Inside such a batch one statement may run for many lists of values (a long file's rows):
        // still one statement a call, prepared once.
        const QJsonValue rows = inv.args.value(QStringLiteral("rows"));
        const bool many = !rows.isUndefined() && !rows.isNull();
        if (many && (!rows.isArray() || !*atomic)) {
            inv.responder->reject(argumentError(command, QStringLiteral("rows"),
                                                rows.isArray() ? QStringLiteral("rows run only inside an all-or-nothing batch")
                                                               : typeMismatch(rows, "a sequence")));
            return;
        }
        auto it = connections_.find(*db);
        if (it == connections_.end()) {
            inv.responder->reject(notLoaded(*db));
            return;
        }
        Connection* c = it->second.get();
        if (*atomic) {
            c->post([c, handle = *db, held = Held{{*query, values.toArray(), rows.toArray(), many}, inv.responder}, batch = *batch,
                            last = *last]() mutable {
                if (!c->db.isOpen()) c->reply(held.responder, sql::Outcome::failure(notLoaded(handle)));
                else c->hold(batch, std::move(held), last);
            });
            return;
        }
        // Statements of a batch are sent together, so they queue on the worker anyway.
        if (batch->isEmpty() && c->claim()) {
            std::optional<sql::Outcome> outcome;
            if (c->db.isOpen()) {
                const auto kind = *compact ? sql::Database::Answer::Compact : select ? sql::Database::Answer::Rows : sql::Database::Answer::Changes;
                outcome = c->db.runBriefly(kind, *query, values.toArray(), timings_.briefRun);
                if (outcome) {
                    c->noteWrites();
                    if (c->db.takeCheckpointDue()) c->post([c] { c->db.checkpoint(); });
                }
            }
            c->release();
            if (outcome) {
                answer(inv.responder, *outcome);
                return;
            }
        }
        c->post([c, select, compact = *compact, handle = *db, query = *query, values = values.toArray(), batch = *batch,
                 responder = inv.responder] {
            if (!c->db.isOpen()) {
                c->reply(responder, sql::Outcome::failure(notLoaded(handle)));
                return;
            }
            const bool batched = !batch.isEmpty();
            if (batched && std::find(c->failedBatches.begin(), c->failedBatches.end(), batch) != c->failedBatches.end()) {
                c->reply(responder, sql::Outcome::failure(QStringLiteral("not run: an earlier statement of batch ") + batch + QStringLiteral(" failed")));
                return;
            }
            const sql::Outcome outcome = compact  ? c->db.selectCompact(query, values)
                                         : select ? c->db.selectJson(query, values)
                                                  : c->db.execute(query, values);
            c->noteWrites();
            if (!outcome.ok && batched) {
                c->failedBatches.push_back(batch);
                if (c->failedBatches.size() > kRememberedBatches) c->failedBatches.pop_front();
            }
            c->reply(responder, outcome);
        });
    }

    // Closes one database, or every one when db is absent. The statement running stops at once;
    // those already queued run first, and any of them that runs for more than a moment stops too.
    void close(const Invocation& inv, const QString& command) {
        bool rejected = false;
        auto db = optionalString(inv, command, QStringLiteral("db"), QString(), &rejected);
        if (rejected) return;
        std::vector<std::unique_ptr<Connection>> closing;
        if (db->isEmpty()) {
            for (auto& [url, c] : connections_) closing.push_back(std::move(c));
            connections_.clear();
        } else {
            auto it = connections_.find(*db);
            if (it == connections_.end()) {
                inv.responder->reject(notLoaded(*db));
                return;
            }
            closing.push_back(std::move(it->second));
            connections_.erase(it);
        }
        auto pending = std::make_shared<std::atomic<std::size_t>>(closing.size());
        if (closing.empty()) inv.responder->resolve(true);
        for (auto& c : closing) {
            Connection* raw = c.get();
            raw->db.stop();
            raw->post([raw, pending, responder = inv.responder] {
                raw->shut();
                if (--*pending == 0) responder->resolve(true);
            });
            raw->worker.requestStop();
            closed_.push_back(std::move(c));
        }
    }

    // Connections whose worker has ended are joined without waiting.
    void pruneClosed() {
        std::erase_if(closed_, [](const std::unique_ptr<Connection>& c) { return c->worker.finished(); });
    }

    SqlTargetFn target_;
    const SqlTimings timings_;
    // By address; touched on the main thread only, where handle() runs.
    std::map<QString, std::unique_ptr<Connection>> connections_;
    std::vector<std::unique_ptr<Connection>> closed_;
};

}  // namespace

std::unique_ptr<Plugin> makeSqlPlugin(SqlTargetFn target, SqlTimings timings) {
    return std::make_unique<SqlPlugin>(std::move(target), std::move(timings));
}

}  // namespace qlmr
