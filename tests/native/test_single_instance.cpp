#include "host/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

using namespace qlmr;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string hostLine() { return QSysInfo::machineHostName().toStdString(); }

// Sets an environment variable (or unsets it, for nullopt) for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// While it lives, this thread is held to file modes as any other user's would be, root's included:
// root's overrides of them leave its effective capabilities (they are per thread). ok() is false
// where they cannot be left.
class HeldToFileModes {
public:
    HeldToFileModes() {
        if (geteuid() != 0) return;
        if (syscall(SYS_capget, &header_, saved_) != 0) {
            ok_ = false;
            return;
        }
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ok_ = dropped_ = syscall(SYS_capset, &header_, held) == 0;
    }
    ~HeldToFileModes() {
        if (dropped_) syscall(SYS_capset, &header_, saved_);
    }
    HeldToFileModes(const HeldToFileModes&) = delete;
    HeldToFileModes& operator=(const HeldToFileModes&) = delete;
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool ok_ = true;
    bool dropped_ = false;
};

// A later start in a thread of its own, while this thread runs the event loop the running copy
// answers from.
std::unique_ptr<SingleInstance> laterStart(const fs::path& folder) {
    std::unique_ptr<SingleInstance> second;
    QEventLoop loop;
    std::thread later([&] {
        second = SingleInstance::claim(folder, std::chrono::seconds(5));
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    later.join();
    return second;
}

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

namespace {

// What a start finds at the lock path that no running copy holds; `outside` is a folder beside the
// data folder that links may point into, and must stay as it was.
struct StaleLock {
    const char* what;
    std::function<void(const fs::path& lock, const fs::path& outside)> make;
    std::function<void(const fs::path& lock, const fs::path& outside)> unharmed = [](const fs::path&, const fs::path&) {};
    bool heldToFileModes = false;  // the start runs as an ordinary user would
};

TEST(SingleInstance, ALockThatNoRunningCopyHoldsIsTakenOverWhateverItIs) {
    // As QLockFile writes it for this process.
    const std::string live = std::to_string(getpid()) + "\n" + QCoreApplication::applicationName().toStdString() + "\n" + hostLine() + "\n";
    const std::vector<StaleLock> cases = {
        {"an empty file (a power cut right after it was made)", [](auto& lock, auto&) { writeFile(lock, ""); }},
        {"a file that is not a lock", [](auto& lock, auto&) { writeFile(lock, "\n\n\xff garbage"); }},
        {"the lock of a live process that is not this program",
         [](auto& lock, auto&) { writeFile(lock, "1\nquillamar\n" + hostLine() + "\n"); }},
        {"a FIFO", [](auto& lock, auto&) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
        {"an empty folder", [](auto& lock, auto&) { fs::create_directory(lock); }},
        {"a folder with something in it, which is moved aside whole",
         [](auto& lock, auto&) {
             fs::create_directory(lock);
             writeFile(lock / "kept.txt", "kept");
         },
         [](auto& lock, auto&) { EXPECT_EQ(readFile(lock.string() + ".stale-1/kept.txt"), "kept"); }},
        // Followed, this one would look like the lock of the running test process.
        {"a link to a file elsewhere",
         [live](auto& lock, auto& outside) {
             writeFile(outside / "other.lock", live);
             fs::create_symlink(outside / "other.lock", lock);
         },
         [live](auto&, auto& outside) { EXPECT_EQ(readFile(outside / "other.lock"), live); }},
        {"a dangling link", [](auto& lock, auto& outside) { fs::create_symlink(outside / "nothing", lock); },
         [](auto&, auto& outside) { EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "nothing"))); }},
        {"a link to a folder",
         [](auto& lock, auto& outside) {
             fs::create_directory(outside / "folder");
             writeFile(outside / "folder" / "kept.txt", "kept");
             fs::create_directory_symlink(outside / "folder", lock);
         },
         [](auto&, auto& outside) { EXPECT_EQ(readFile(outside / "folder" / "kept.txt"), "kept"); }},
        // It names no process that could answer.
        {"a file of the user's own that the user cannot read",
         [live](auto& lock, auto&) {
             writeFile(lock, live);
             ASSERT_EQ(chmod(lock.c_str(), 0), 0);
         },
         [](auto&, auto&) {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<HeldToFileModes> held;
        if (c.heldToFileModes && !held.emplace().ok()) {
            std::printf("(skipped: root's overrides of file modes cannot be left)\n");
            continue;
        }
        QTemporaryDir dir;
        const auto folder = folderOf(dir);
        const fs::path outside = fs::path(dir.path().toStdString()) / "outside";
        fs::create_directories(folder);
        fs::create_directories(outside);
        const fs::path lock = folder / "instance.lock";
        c.make(lock, outside);

        std::unique_ptr<SingleInstance> instance;
        try {
            instance = SingleInstance::claim(folder, std::chrono::seconds(2));
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << "the start failed: " << e.what();
            continue;
        }
        EXPECT_EQ(instance->role(), SingleInstance::Role::First);
        // The new lock is a file of its own, naming this process.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
        EXPECT_EQ(readFile(lock).substr(0, readFile(lock).find('\n')), std::to_string(getpid()));
        c.unharmed(lock, outside);
    }
}

TEST(SingleInstance, TheLockOfARunningCopyIsNeverTakenOver) {
    struct Live {
        const char* what;
        std::string content;
        bool holdFileLock;
        qint64 reportedPid;
        bool unreadable = false;  // mode 000, and the start runs as an ordinary user would
    };
    // As QLockFile writes it for this process.
    const std::string self = std::to_string(getpid()) + "\n" + QCoreApplication::applicationName().toStdString() + "\n" + hostLine() + "\n";
    const std::vector<Live> cases = {
        // QLockFile takes the file lock before it writes the process id.
        {"a copy that is still writing its lock", "", true, 0},
        {"a running copy whose file lock cannot be seen", self, false, getpid()},
        {"a copy on another machine sharing the folder", "2147483600\nquillamar\nsomewhere-else.invalid\n", false, 2147483600},
        // Its file lock tells, though its process id cannot be read.
        {"a running copy whose lock the user cannot read", self, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const auto folder = folderOf(dir);
        fs::create_directories(folder);
        const fs::path lock = folder / "instance.lock";
        writeFile(lock, c.content);
        const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (c.holdFileLock) ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        struct stat before;
        ASSERT_EQ(fstat(fd, &before), 0);
        if (c.unreadable) ASSERT_EQ(chmod(lock.c_str(), 0), 0);

        {
            std::optional<HeldToFileModes> held;
            if (c.unreadable && !held.emplace().ok()) {
                std::printf("(skipped: root's overrides of file modes cannot be left)\n");
                close(fd);
                continue;
            }
            try {
                SingleInstance::claim(folder, std::chrono::milliseconds(300));
                ADD_FAILURE() << "the start went on";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "another copy of the program (process " + std::to_string(c.reportedPid) + ") holds " +
                                                     lock.string() + " but does not answer");
            }
        }
        struct stat after;
        ASSERT_EQ(lstat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (c.unreadable) ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
        EXPECT_EQ(readFile(lock), c.content);
        close(fd);
    }
}

// Whatever stands at the socket path and is not a socket is a leftover once this copy holds the
// lock: it is cleared away as a stale lock is (a folder with something in it moved aside whole, a
// link removed and not followed), and the copy listens there.
TEST(SingleInstance, WhatStandsAtTheSocketPathAndIsNoSocketIsClearedAway) {
    const std::vector<StaleLock> cases = {
        {"an empty folder", [](auto& socket, auto&) { fs::create_directory(socket); }},
        {"a folder with something in it, which is moved aside whole",
         [](auto& socket, auto&) {
             fs::create_directory(socket);
             writeFile(socket / "kept.txt", "kept");
         },
         [](auto& socket, auto&) { EXPECT_EQ(readFile(socket.string() + ".stale-1/kept.txt"), "kept"); }},
        {"a file", [](auto& socket, auto&) { writeFile(socket, "x"); }},
        {"a FIFO", [](auto& socket, auto&) { ASSERT_EQ(mkfifo(socket.c_str(), 0600), 0); }},
        {"a link to a folder elsewhere",
         [](auto& socket, auto& outside) {
             fs::create_directory(outside / "folder");
             writeFile(outside / "folder" / "kept.txt", "kept");
             fs::create_directory_symlink(outside / "folder", socket);
         },
         [](auto&, auto& outside) { EXPECT_EQ(readFile(outside / "folder" / "kept.txt"), "kept"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const auto folder = folderOf(dir);
        const fs::path outside = fs::path(dir.path().toStdString()) / "outside";
        fs::create_directories(folder);
        fs::create_directories(outside);
        const fs::path socket = SingleInstance::serverName(folder).toStdString();
        ASSERT_EQ(socket.parent_path(), folder);
        c.make(socket, outside);

        auto first = SingleInstance::claim(folder, std::chrono::seconds(2));
        ASSERT_EQ(first->role(), SingleInstance::Role::First);
        int shown = 0;
        first->onShowRequest([&] { ++shown; });
        struct stat st;
        ASSERT_EQ(lstat(socket.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        c.unharmed(socket, outside);
        // A later start reaches it there.
        const auto second = laterStart(folder);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->role(), SingleInstance::Role::HandedOver);
        EXPECT_EQ(shown, 1);
    }
}

// A data folder whose path leaves no room for a socket path inside it.
fs::path longFolderOf(const QTemporaryDir& dir) { return fs::path(dir.path().toStdString()) / std::string(110, 'd') / "com.quillamar.dev"; }

TEST(SingleInstance, WithALongDataFolderPathTheSocketLivesInTheUsersRuntimeFolder) {
    QTemporaryDir dir, run, tmp;
    ASSERT_EQ(chmod(run.path().toLocal8Bit().constData(), 0700), 0);
    ScopedEnv xdg("XDG_RUNTIME_DIR", run.path().toStdString());
    ScopedEnv tmpdir("TMPDIR", tmp.path().toStdString());
    const auto folder = longFolderOf(dir);

    const QString name = SingleInstance::serverName(folder);
    EXPECT_TRUE(name.startsWith(run.path() + QStringLiteral("/quillamar-"))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".sock")));

    auto first = SingleInstance::claim(folder);
    int shown = 0;
    first->onShowRequest([&] { ++shown; });
    struct stat st;
    ASSERT_EQ(lstat(name.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    auto second = laterStart(folder);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->role(), SingleInstance::Role::HandedOver);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(fs::is_empty(tmp.path().toStdString()));
}

TEST(SingleInstance, ARuntimeFolderOthersCanReachIsNotUsedAndTheOwnFallbackIsPrivate) {
    struct Case {
        const char* what;
        std::optional<mode_t> runMode;  // nullopt: XDG_RUNTIME_DIR unset
        bool runOfAnotherUser;
    };
    const std::vector<Case> cases = {
        {"no runtime folder named", std::nullopt, false},
        {"a runtime folder others can read", 0755, false},
        {"a runtime folder of another user", 0700, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.runOfAnotherUser && geteuid() != 0) {
            std::printf("(skipped: needs root to make a folder of another user)\n");
            continue;
        }
        QTemporaryDir dir, run, tmp;
        if (c.runMode) ASSERT_EQ(chmod(run.path().toLocal8Bit().constData(), *c.runMode), 0);
        if (c.runOfAnotherUser) ASSERT_EQ(chown(run.path().toLocal8Bit().constData(), kNobody, kNobody), 0);
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.runMode ? std::optional(run.path().toStdString()) : std::nullopt);
        ScopedEnv tmpdir("TMPDIR", tmp.path().toStdString());

        const QString own = tmp.path() + QStringLiteral("/quillamar-") + QString::number(geteuid());
        const QString name = SingleInstance::serverName(longFolderOf(dir));
        EXPECT_TRUE(name.startsWith(own + QStringLiteral("/quillamar-"))) << name.toStdString();
        struct stat st;
        ASSERT_EQ(lstat(own.toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
    }
}

TEST(SingleInstance, AFallbackFolderSomeoneElseMadeFirstIsNotUsedAndTheStartGoesOn) {
    struct Case {
        const char* what;
        mode_t mode;
        bool ofAnotherUser;
    };
    const std::vector<Case> cases = {
        {"made by another user", 0700, true},
        {"open to everyone", 0777, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ofAnotherUser && geteuid() != 0) {
            std::printf("(skipped: needs root to make a folder of another user)\n");
            continue;
        }
        QTemporaryDir dir, tmp;
        ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
        ScopedEnv tmpdir("TMPDIR", tmp.path().toStdString());
        const std::string squat = tmp.path().toStdString() + "/quillamar-" + std::to_string(geteuid());
        ASSERT_EQ(mkdir(squat.c_str(), c.mode), 0);
        ASSERT_EQ(chmod(squat.c_str(), c.mode), 0);
        if (c.ofAnotherUser) ASSERT_EQ(chown(squat.c_str(), kNobody, kNobody), 0);

        const auto folder = longFolderOf(dir);
        EXPECT_EQ(SingleInstance::serverName(folder), QString());
        // This copy runs all the same, and leaves nothing in the shared folders.
        EXPECT_EQ(SingleInstance::claim(folder)->role(), SingleInstance::Role::First);
        EXPECT_TRUE(fs::is_empty(squat));
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path().toStdString()), fs::directory_iterator()), 1);
    }
}

// A stand-in for the running copy in a process of its own: it listens on `path` as `uid`, answers
// "shown" to "show", and tells the test of each connection ('C') and each show ('S').
class FakeCopy {
public:
    FakeCopy(const std::string& path, uid_t uid) {
        if (pipe(report_) != 0 || pipe(ready_) != 0) throw std::runtime_error("pipe");
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            // Only system calls from here on. The peer's credentials are those it had when it listened.
            if (setgid(uid) != 0 || setuid(uid) != 0 || listen(listener_, 8) != 0) _exit(1);
            (void)!write(ready_[1], "R", 1);
            for (;;) {
                const int c = accept(listener_, nullptr, nullptr);
                if (c < 0) continue;
                (void)!write(report_[1], "C", 1);
                char buf[16];
                if (read(c, buf, sizeof buf) >= 4 && std::memcmp(buf, "show", 4) == 0) {
                    // Told before the answer, so that a start that has its answer finds it told.
                    (void)!write(report_[1], "S", 1);
                    (void)!write(c, "shown\n", 6);
                }
                close(c);
            }
        }
        // Its end of the pipe only, so that a child that could not start ends the wait.
        close(std::exchange(ready_[1], -1));
        char r = 0;
        if (read(ready_[0], &r, 1) != 1) {
            end();
            throw std::runtime_error("the fake copy did not start");
        }
        fcntl(report_[0], F_SETFL, O_NONBLOCK);
    }
    ~FakeCopy() { end(); }
    // What it has told so far.
    std::string told() {
        char buf[256];
        const ssize_t n = read(report_[0], buf, sizeof buf);
        if (n > 0) told_.append(buf, static_cast<std::size_t>(n));
        return told_;
    }

private:
    void end() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {listener_, report_[0], report_[1], ready_[0], ready_[1]}) close(fd);
    }

    int listener_ = -1;
    int report_[2] = {-1, -1};
    int ready_[2] = {-1, -1};
    pid_t pid_ = -1;
    std::string told_;
};

TEST(SingleInstance, ALaterStartTalksOnlyToACopyOfTheSameUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    struct Case {
        const char* what;
        uid_t serverUid;
        std::optional<uid_t> socketOwner;  // the socket file's owner, made someone else's after it was made
        bool handedOver;
        const char* told;
    };
    const std::vector<Case> cases = {
        {"a server of this user", 0, std::nullopt, true, "CS"},
        {"a socket file of another user, never connected to", kNobody, kNobody, false, ""},
        {"a server of another user behind a socket file of this user", kNobody, std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const auto folder = folderOf(dir);
        fs::create_directories(folder);
        QLockFile held(QString::fromStdString((folder / "instance.lock").string()));
        ASSERT_TRUE(held.tryLock(0));
        const std::string name = SingleInstance::serverName(folder).toStdString();
        FakeCopy server(name, c.serverUid);
        if (c.socketOwner) ASSERT_EQ(chown(name.c_str(), *c.socketOwner, *c.socketOwner), 0);

        std::optional<SingleInstance::Role> role;
        try {
            role = SingleInstance::claim(folder, std::chrono::milliseconds(c.handedOver ? 10'000 : 500))->role();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("does not answer"), std::string::npos) << e.what();
        }
        EXPECT_EQ(role == SingleInstance::Role::HandedOver, c.handedOver);
        const std::string told = server.told();
        if (c.handedOver) EXPECT_EQ(told, c.told);
        else if (c.socketOwner) EXPECT_EQ(told, "");
        else EXPECT_EQ(told.find('S'), std::string::npos) << told;
    }
}

}  // namespace
