#include "platform.h"
#include "paths.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <QStandardPaths>

namespace qlmr {
namespace {

std::optional<std::filesystem::path> xdgDir(const char* var, const char* fallbackBelowHome) {
    if (const char* v = std::getenv(var); v && *v == '/') return std::filesystem::path(v);
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home) / fallbackBelowHome;
}

std::optional<std::filesystem::path> qtLocation(QStandardPaths::StandardLocation loc) {
    const QString p = QStandardPaths::writableLocation(loc);
    if (p.isEmpty()) return std::nullopt;
    return toFsPath(p);
}

class LinuxPlatform final : public Platform {
public:
    LinuxPlatform() : exe_(readExecutablePath()) {}

    // Read once, at the first use of the platform during start-up.
    Result<std::filesystem::path> executablePath() const override { return exe_; }

    std::optional<std::filesystem::path> roamingDataDir() const override {
        return xdgDir("XDG_DATA_HOME", ".local/share");
    }

    std::optional<std::filesystem::path> baseDir(BaseDir dir, const QString& identifier) const override {
        const std::filesystem::path id = toFsPath(identifier);
        switch (dir) {
            case BaseDir::Download: return qtLocation(QStandardPaths::DownloadLocation);
            case BaseDir::Document: return qtLocation(QStandardPaths::DocumentsLocation);
            case BaseDir::AppConfig:
                if (auto d = xdgDir("XDG_CONFIG_HOME", ".config")) return *d / id;
                return std::nullopt;
            case BaseDir::AppData:
            case BaseDir::AppLocalData:
                if (auto d = roamingDataDir()) return *d / id;
                return std::nullopt;
            case BaseDir::AppCache:
                if (auto d = xdgDir("XDG_CACHE_HOME", ".cache")) return *d / id;
                return std::nullopt;
            case BaseDir::AppLog:
                if (auto d = roamingDataDir()) return *d / id / "logs";
                return std::nullopt;
        }
        return std::nullopt;
    }

    // An installed copy has the per-user desktop entry that the installer writes.
    bool isInstalled(const QString& identifier) const override {
        auto data = roamingDataDir();
        if (!data) return false;
        std::error_code ec;
        return std::filesystem::exists(*data / "applications" / toFsPath(identifier + QStringLiteral(".desktop")), ec);
    }

private:
    static Result<std::filesystem::path> readExecutablePath() {
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return Result<std::filesystem::path>::failure(SysError::fromStd(ec));
        return Result<std::filesystem::path>::success(p);
    }

    const Result<std::filesystem::path> exe_;
};

struct ThreadStart {
    const char* name;
    const std::function<void()>* fn;
};

void* threadMain(void* arg) {
    auto* start = static_cast<ThreadStart*>(arg);
    // Named from inside, so the name is set before the body runs.
    pthread_setname_np(pthread_self(), start->name);
    (*start->fn)();
    return nullptr;
}

}  // namespace

Platform& systemPlatform() {
    static LinuxPlatform platform;
    return platform;
}

std::optional<SysError> disableCoreDumps() {
    // The hard limit as well, so that neither this process nor the web engine's processes, which
    // inherit it, can raise it again. Not PR_SET_DUMPABLE: the web engine's namespace sandbox
    // writes /proc/self/uid_map in each child it starts, which that flag hands to root, and its
    // renderers then run without the sandbox; it would also hide /proc/PID/exe from a later start.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) return SysError::fromErrno(errno);
    return std::nullopt;
}

std::optional<SysError> runOnThread(const char* name, std::size_t stackSize, const std::function<void()>& fn) {
    pthread_attr_t attr;
    if (int err = pthread_attr_init(&attr)) return SysError::fromErrno(err);
    std::unique_ptr<pthread_attr_t, void (*)(pthread_attr_t*)> attrGuard(&attr, [](pthread_attr_t* a) {
        pthread_attr_destroy(a);
    });
    if (int err = pthread_attr_setstacksize(&attr, stackSize)) return SysError::fromErrno(err);
    ThreadStart start{name, &fn};
    pthread_t thread;
    if (int err = pthread_create(&thread, &attr, &threadMain, &start)) return SysError::fromErrno(err);
    pthread_join(thread, nullptr);
    return std::nullopt;
}

}  // namespace qlmr
