#include "single_instance.h"

#include "platform/paths.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace qlmr {
namespace {

// The running copy answers "shown" once it has asked its main window to show.
bool askRunningCopyToShow(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000)) return false;
    socket.write("show\n");
    if (!socket.waitForBytesWritten(1000)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(3000)) return false;
    }
    return socket.readLine().trimmed() == "shown";
}

}  // namespace

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const std::filesystem::path& folder) {
    const QString dir = fromFsPath(folder);
#ifndef Q_OS_WIN
    // A socket file inside the user's own folder, where no one else can take its name (the
    // system's limit on socket paths is about 100 bytes).
    const QString path = dir + QStringLiteral("/instance.sock");
    if (path.toLocal8Bit().size() < 100) return path;
#endif
    // A per-user pipe name on Windows (the folder is the user's own), a name in the temporary
    // folder elsewhere.
    return QStringLiteral("quillamar-") +
           QString::fromLatin1(QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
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
    for (;;) {
        if (self->lock_->tryLock(0)) {
            if (!self->listen(name)) {
                std::fprintf(stderr, "[instance] a later start cannot reach this copy: %s\n",
                             self->server_->errorString().toLocal8Bit().constData());
            }
            return self;
        }
        if (self->lock_->error() != QLockFile::LockFailedError) {
            throw std::runtime_error("cannot take the lock file " + lockPath.toUtf8().toStdString() +
                                     (self->lock_->error() == QLockFile::PermissionError ? ": permission denied" : ""));
        }
        // Held by a running copy, which may still be starting or just ending.
        if (askRunningCopyToShow(name)) {
            self->role_ = Role::HandedOver;
            self->lock_.reset();
            return self;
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

bool SingleInstance::listen(const QString& name) {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket of that name is a crashed copy's leftover.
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
    return server->listen(name);
}

void SingleInstance::onShowRequest(std::function<void()> show) { show_ = std::move(show); }

void SingleInstance::stopListening() { server_.reset(); }

}  // namespace qlmr
