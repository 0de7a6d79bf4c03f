#include "single_instance.h"

#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>

#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace qlmr {
namespace {

#ifndef Q_OS_WIN

// The system's limit on socket paths is about 100 bytes.
bool fitsSocketPath(const QString& path) { return QFile::encodeName(path).size() < 100; }

// A folder that only this user can reach: owned by the user, no access for anyone else, and no link.
bool isPrivateFolder(const QByteArray& path) {
    struct stat st;
    return lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// Where the socket goes when the data folder's own path is too long for it: the user's runtime
// folder, else a folder of the user's own in the temporary folder. Nothing when neither is private.
std::optional<QString> privateRuntimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (xdg.startsWith('/') && isPrivateFolder(xdg)) return QFile::decodeName(xdg);
    const QString own = QDir::tempPath() + QStringLiteral("/quillamar-") + QString::number(geteuid());
    const QByteArray ownPath = QFile::encodeName(own);
    // Made with no access for others; one someone else made first (or made open) is not used.
    if (mkdir(ownPath.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!isPrivateFolder(ownPath)) return std::nullopt;
    return own;
}

// The data folder itself is locked (briefly, never across a wait) while a start judges the lock
// file and takes it, so that two starts never replace each other's lock.
class FolderGuard {
public:
    explicit FolderGuard(const QByteArray& folder) : fd_(open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderGuard() {
        if (fd_ >= 0) close(fd_);
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    int fd_;
};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name and user of a process, from /proc/PID/status (readable whatever the process is).
struct ProcessId {
    QByteArray name;
    QByteArray uid;
};
std::optional<ProcessId> processId(const QByteArray& pid) {
    QFile status(QByteArrayLiteral("/proc/") + pid + QByteArrayLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    ProcessId id;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Name:")) id.name = line.mid(5).trimmed();
        // The real user id, the first of the four.
        else if (line.startsWith("Uid:")) id.uid = line.mid(4).simplified().split(' ').value(0);
    }
    return id;
}

// True while process `pid` runs this program for this user. Where it cannot be told whether the
// process is this program, a process that exists counts as one.
bool isLiveCopy(qint64 pid) {
    if (pid > std::numeric_limits<pid_t>::max()) return false;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    const auto them = processId(QByteArray::number(pid));
    const auto us = processId(QByteArrayLiteral("self"));
    if (!them || !us) return true;
    return them->name == us->name && them->uid == QByteArray::number(getuid());
}

// What is at the lock path before QLockFile looks at it. QLockFile itself only takes over a
// well-formed lock of a process that has ended; anything else there (an empty file, as a power cut
// right after its creation leaves it, a folder, a link) would keep every start out for good.
enum class LockShape { Absent, Kept, Stale };
struct Judgement {
    LockShape shape = LockShape::Kept;
    std::string what;
};

// True when some process holds a file lock on the file, as the system's table of locks tells
// without any access to the file itself; also when that table cannot be read.
bool lockedByAnyProcess(const struct stat& st) {
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly)) return true;
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:01:1234567 0 EOF": the device in hexadecimal, then the inode.
    const QByteArray file = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(static_cast<qulonglong>(st.st_ino));
    for (const QByteArray& line : table.readAll().split('\n')) {
        if (line.simplified().split(' ').contains(file)) return true;
    }
    return false;
}

Judgement judge(const QByteArray& path, struct stat& st, std::optional<Fd>& file) {
    if (lstat(path.constData(), &st) != 0) return {errno == ENOENT ? LockShape::Absent : LockShape::Kept, {}};
    if (S_ISDIR(st.st_mode)) return {LockShape::Stale, "a folder"};
    if (S_ISLNK(st.st_mode)) return {LockShape::Stale, "a symbolic link"};
    if (!S_ISREG(st.st_mode)) return {LockShape::Stale, "not a regular file"};
    file.emplace(open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // One of the user's own that the user may not read names no copy that could answer; it is a
    // running copy's only while that copy holds its file lock.
    if (file->get() < 0 && errno == EACCES && st.st_uid == geteuid() && !lockedByAnyProcess(st)) {
        return {LockShape::Stale, "a file this user cannot read"};
    }
    struct stat opened;
    if (file->get() < 0 || fstat(file->get(), &opened) != 0 || !sameFile(st, opened)) return {};
    // A running copy holds the file lock on its lock file for as long as it runs (QLockFile takes
    // it before it writes its process id), whatever the file says.
    if (flock(file->get(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) return {};
    char buf[512];
    const ssize_t n = pread(file->get(), buf, sizeof buf, 0);
    if (n <= 0) return {LockShape::Stale, n == 0 ? "an empty file" : "an unreadable file"};
    // QLockFile's form: process id, application name, host name, one per line.
    const QList<QByteArray> lines = QByteArray(buf, static_cast<qsizetype>(n)).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).toLongLong(&ok);
    if (!ok || pid <= 0) return {LockShape::Stale, "not a lock file"};
    // A copy on another machine that shares this folder cannot be asked from here.
    const QByteArray host = lines.value(2);
    if (!host.isEmpty() && host != QSysInfo::machineHostName().toUtf8()) return {};
    if (isLiveCopy(pid)) return {};
    return {LockShape::Stale, "the lock of process " + std::to_string(pid) + ", which is not a running copy"};
}

// Clears a path of what no running copy uses: the entry itself goes, never what a link points to;
// an empty folder is removed and one with something in it is moved aside whole. Logged; the
// system's error text when it stays.
std::optional<std::string> clearAway(const QByteArray& path, const struct stat& st, const std::string& what) {
    int err = 0;
    QByteArray aside;
    if (S_ISDIR(st.st_mode)) {
        if (rmdir(path.constData()) != 0) {
            err = errno;
            if (err == ENOTEMPTY || err == EEXIST) {
                err = ENOTEMPTY;
                for (int i = 1; i < 100 && err; ++i) {
                    aside = path + ".stale-" + QByteArray::number(i);
                    struct stat taken;
                    if (lstat(aside.constData(), &taken) == 0 || errno != ENOENT) continue;
                    err = rename(path.constData(), aside.constData()) == 0 ? 0 : errno;
                }
            }
        }
    } else if (unlink(path.constData()) != 0) {
        err = errno;
    }
    if (err) return std::strerror(err);
    std::fprintf(stderr, "[instance] took over %s: it was %s%s\n", path.constData(), what.c_str(),
                 aside.isEmpty() ? "" : (" (moved to " + aside.toStdString() + ")").c_str());
    return std::nullopt;
}

// Removes a stale lock.
void takeOver(const QString& lockPath) {
    const QByteArray path = QFile::encodeName(lockPath);
    struct stat st;
    std::optional<Fd> file;
    const Judgement j = judge(path, st, file);
    if (j.shape != LockShape::Stale) return;
    struct stat now;
    if (lstat(path.constData(), &now) != 0 || !sameFile(st, now)) return;
    if (const auto err = clearAway(path, st, j.what)) {
        throw std::runtime_error("cannot take the lock file " + lockPath.toUtf8().toStdString() + ": it is " + j.what +
                                 " and cannot be removed: " + *err);
    }
}

// Whatever stands at the socket path while this copy holds the lock is a leftover: a socket goes
// when the server listens, anything else (a folder, a file, a link) is cleared away first. An
// empty text, or why it stays.
QString clearSocketPath(const QString& name) {
    const QByteArray path = QFile::encodeName(name);
    struct stat st;
    if (lstat(path.constData(), &st) != 0 || S_ISSOCK(st.st_mode)) return {};
    const std::string what = S_ISDIR(st.st_mode)   ? "a folder"
                             : S_ISLNK(st.st_mode) ? "a symbolic link"
                             : S_ISREG(st.st_mode) ? "a file"
                                                   : "neither a file nor a socket";
    if (const auto err = clearAway(path, st, what)) {
        return QStringLiteral("cannot clear the socket path ") + name + QStringLiteral(": it is ") + QString::fromStdString(what) +
               QStringLiteral(" and cannot be removed: ") + QString::fromLocal8Bit(err->c_str());
    }
    return {};
}

// The running copy is asked only when its socket is this user's, and only once the other end is a
// process of this user: a socket someone else made first would otherwise answer for it.
enum class Peer { Ours, NotOurs, None };
Peer socketOwner(const QString& name) {
    struct stat st;
    if (lstat(QFile::encodeName(name).constData(), &st) != 0) return Peer::None;
    return S_ISSOCK(st.st_mode) && st.st_uid == geteuid() ? Peer::Ours : Peer::NotOurs;
}
bool peerIsThisUser(const QLocalSocket& socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
           cred.uid == geteuid();
}

#endif  // !Q_OS_WIN

enum class Asked { Shown, NoAnswer, NotOurs };

// The running copy answers "shown" once it has asked its main window to show.
Asked askRunningCopyToShow(const QString& name) {
    if (name.isEmpty()) return Asked::NoAnswer;
#ifndef Q_OS_WIN
    const Peer owner = socketOwner(name);
    if (owner == Peer::None) return Asked::NoAnswer;
    if (owner == Peer::NotOurs) return Asked::NotOurs;
#endif
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000)) return Asked::NoAnswer;
#ifndef Q_OS_WIN
    if (!peerIsThisUser(socket)) return Asked::NotOurs;
#endif
    socket.write("show\n");
    if (!socket.waitForBytesWritten(1000)) return Asked::NoAnswer;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(3000)) return Asked::NoAnswer;
    }
    return socket.readLine().trimmed() == "shown" ? Asked::Shown : Asked::NoAnswer;
}

}  // namespace

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const std::filesystem::path& folder) {
    const QString dir = fromFsPath(folder);
    const QString hashed = QStringLiteral("quillamar-") +
                           QString::fromLatin1(QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
#ifdef Q_OS_WIN
    // A per-user pipe name (the folder is the user's own).
    return hashed;
#else
    // A socket file inside the user's own folder, where no one else can take its name.
    const QString inFolder = dir + QStringLiteral("/instance.sock");
    if (fitsSocketPath(inFolder)) return inFolder;
    // Never a bare name: QLocalServer would put it in the shared temporary folder.
    if (const auto run = privateRuntimeFolder()) {
        const QString inRun = *run + QLatin1Char('/') + hashed + QStringLiteral(".sock");
        if (fitsSocketPath(inRun)) return inRun;
    }
    return {};
#endif
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder,
                                                      std::chrono::milliseconds patience) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::unique_ptr<SingleInstance> self(new SingleInstance);
    const QString lockPath = fromFsPath(folder) + QStringLiteral("/instance.lock");
    self->lock_ = std::make_unique<QLockFile>(lockPath);
    // A running copy keeps its lock however long it runs: only a lock whose process is gone (or
    // from an earlier boot) counts as stale.
    self->lock_->setStaleLockTime(0);
    const QString name = serverName(folder);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    bool toldNotOurs = false;
    for (;;) {
        bool locked = false;
        {
#ifndef Q_OS_WIN
            FolderGuard guard(QFile::encodeName(fromFsPath(folder)));
            takeOver(lockPath);
#endif
            locked = self->lock_->tryLock(0);
        }
        if (locked) {
            if (const QString err = self->listen(name); !err.isEmpty()) {
                std::fprintf(stderr, "[instance] a later start cannot reach this copy: %s\n", err.toLocal8Bit().constData());
            }
            return self;
        }
        if (self->lock_->error() != QLockFile::LockFailedError) {
            throw std::runtime_error("cannot take the lock file " + lockPath.toUtf8().toStdString() +
                                     (self->lock_->error() == QLockFile::PermissionError ? ": permission denied" : ""));
        }
        // Held by a running copy, which may still be starting or just ending.
        const Asked asked = askRunningCopyToShow(name);
        if (asked == Asked::Shown) {
            self->role_ = Role::HandedOver;
            self->lock_.reset();
            return self;
        }
        if (asked == Asked::NotOurs && !std::exchange(toldNotOurs, true)) {
            std::fprintf(stderr, "[instance] %s is not this user's: it is not asked\n", name.toLocal8Bit().constData());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            qint64 pid = 0;
            QString host, app;
            self->lock_->getLockInfo(&pid, &host, &app);
            throw std::runtime_error("another copy of the program (process " + std::to_string(pid) + ") holds " +
                                     lockPath.toUtf8().toStdString() + " but does not answer");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

QString SingleInstance::listen(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("no folder that only this user can write holds a short enough socket path");
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket of that name is a crashed copy's leftover.
#ifndef Q_OS_WIN
    if (const QString err = clearSocketPath(name); !err.isEmpty()) return err;
#endif
    QLocalServer::removeServer(name);
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64) socket->abort();
                    return;
                }
                if (socket->readLine().trimmed() == "show") {
                    if (show_) show_();
                    socket->write("shown\n");
                }
                socket->disconnectFromServer();
            });
        }
    });
    if (!server->listen(name)) return server->errorString();
    return {};
}

void SingleInstance::onShowRequest(std::function<void()> show) { show_ = std::move(show); }

void SingleInstance::stopListening() { server_.reset(); }

}  // namespace qlmr
