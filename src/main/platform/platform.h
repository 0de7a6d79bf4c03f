#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

namespace qlmr {

// An OS error as the commands report it: the system's message, then " (os error N)".
struct SysError {
    int code = 0;
    QString message;
    QString description() const {
        return message + QStringLiteral(" (os error ") + QString::number(code) + QLatin1Char(')');
    }
    static SysError fromErrno(int err);
    static SysError fromStd(const std::error_code& ec);
#ifdef _WIN32
    static SysError fromWindows(unsigned long code);  // a Win32 error code, with the system's own text
#endif
};

template <class T>
struct Result {
    std::optional<T> value;
    SysError error;
    bool ok() const { return value.has_value(); }
    static Result success(T v) { return Result{std::move(v), {}}; }
    static Result failure(SysError e) { return Result{std::nullopt, std::move(e)}; }
};

// Base folders of the file scope, named like the scope's variables.
enum class BaseDir { Download, Document, AppConfig, AppData, AppLocalData, AppCache, AppLog };

// The few OS facilities the host needs, behind one interface so that commands stay testable.
class Platform {
public:
    virtual ~Platform() = default;
    // Where the executable was when this process started. An installed update replaces the file;
    // the copy then sits at that path while the running image's own path names the removed file.
    virtual Result<std::filesystem::path> executablePath() const = 0;
    // The per-user roaming application-data folder (on Linux the XDG data folder).
    virtual std::optional<std::filesystem::path> roamingDataDir() const = 0;
    virtual std::optional<std::filesystem::path> baseDir(BaseDir dir, const QString& identifier) const = 0;
    // True when the copy was installed for the current user (not a portable copy).
    virtual bool isInstalled(const QString& identifier) const = 0;
};

// The implementation for the machine the program runs on.
Platform& systemPlatform();

// Keeps this process, and every process it starts, from writing a core dump: the program's memory
// holds the operator tokens in clear. An error when the system refuses.
std::optional<SysError> disableCoreDumps();

// Runs fn on a new thread with the given stack size and name and waits for it to end. Returns an
// error when the thread could not be created (fn has not run then).
std::optional<SysError> runOnThread(const char* name, std::size_t stackSize, const std::function<void()>& fn);

}  // namespace qlmr
