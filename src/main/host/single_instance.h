#pragma once

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace qlmr {

// One running copy per user. The web profile lives in the process and cannot be shared, so the
// first start holds a lock file in the user's data folder (beside the profile) and listens on a
// local socket named after that folder; a later start finds the lock held, asks the running copy
// to show its main window and ends. A lock that is not a running copy's (one left by a copy that
// crashed, an empty file, a folder, a link, one of the user's own the user cannot read) is taken
// over, and whatever stands at the socket path and is no socket is cleared away; only a socket of
// this user's is asked.
class SingleInstance {
public:
    enum class Role { First, HandedOver };

    ~SingleInstance();

    // Needs the toolkit's application object. Throws std::runtime_error when the lock cannot be
    // taken (a stale one that cannot be removed, say) and no copy holding it answers within `patience`.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& folder,
                                                 std::chrono::milliseconds patience = std::chrono::seconds(10));

    Role role() const { return role_; }
    // Run on the main thread each time a later start asks (first copy only).
    void onShowRequest(std::function<void()> show);
    // No later start is answered any more; the lock is kept until this object goes.
    void stopListening();

    // The local socket's name for a lock folder: a path inside that folder where the system's
    // socket paths allow it, else a path made from the folder in the user's own runtime folder;
    // empty when there is no such place. On Windows a per-user pipe name made from the folder.
    static QString serverName(const std::filesystem::path& folder);

private:
    SingleInstance() = default;
    // An empty text when the server listens, else why not.
    QString listen(const QString& name);

    Role role_ = Role::First;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> show_;
};

}  // namespace qlmr
