#include "host/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace qlmr;

namespace {

std::filesystem::path folderOf(const QTemporaryDir& dir) { return std::filesystem::path(dir.path().toStdString()) / "com.quillamar.dev"; }

TEST(SingleInstance, ALaterStartAsksTheRunningCopyToShowAndHandsOver) {
    QTemporaryDir dir;
    const auto folder = folderOf(dir);
    auto first = SingleInstance::claim(folder);
    ASSERT_EQ(first->role(), SingleInstance::Role::First);
    int shown = 0;
    first->onShowRequest([&] { ++shown; });

    // The later start blocks while it asks; the running copy answers from its event loop.
    std::unique_ptr<SingleInstance> second;
    QEventLoop loop;
    std::thread later([&] {
        second = SingleInstance::claim(folder, std::chrono::seconds(5));
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    later.join();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->role(), SingleInstance::Role::HandedOver);
    EXPECT_EQ(shown, 1);

    // Once the running copy has ended, the next start is the running copy.
    first.reset();
    EXPECT_EQ(SingleInstance::claim(folder)->role(), SingleInstance::Role::First);
}

TEST(SingleInstance, ALockLeftByACopyThatCrashedDoesNotKeepTheProgramFromStarting) {
    QTemporaryDir dir;
    const auto folder = folderOf(dir);
    std::filesystem::create_directories(folder);
    // As a copy leaves it when it is killed: its lock file, naming a process that is gone, and its socket.
    QFile lock(QString::fromStdString((folder / "instance.lock").string()));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("2147483600\nquillamar\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile socket(SingleInstance::serverName(folder));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();

    auto instance = SingleInstance::claim(folder, std::chrono::seconds(2));
    EXPECT_EQ(instance->role(), SingleInstance::Role::First);
}

TEST(SingleInstance, ARunningCopyThatDoesNotAnswerFailsTheStartWithItsProcess) {
    QTemporaryDir dir;
    const auto folder = folderOf(dir);
    std::filesystem::create_directories(folder);
    // A live process holds the lock and listens nowhere.
    QLockFile held(QString::fromStdString((folder / "instance.lock").string()));
    ASSERT_TRUE(held.tryLock(0));
    try {
        SingleInstance::claim(folder, std::chrono::milliseconds(300));
        FAIL() << "the start went on";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "another copy of the program (process " + std::to_string(QCoreApplication::applicationPid()) +
                                             ") holds " + (folder / "instance.lock").string() + " but does not answer");
    }
}

}  // namespace
