// Windows implementation: built only on Windows (see CMakeLists.txt); on Linux the Windows
// compile check (tests/windows) compiles it.
#include "platform.h"
#include "paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <process.h>
#include <shlobj.h>

#include <cerrno>

namespace qlmr {
namespace {

SysError lastError() { return SysError::fromWindows(GetLastError()); }

std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &raw))) {
        CoTaskMemFree(raw);
        return std::nullopt;
    }
    std::filesystem::path p(raw);
    CoTaskMemFree(raw);
    return p;
}

class WindowsPlatform final : public Platform {
public:
    WindowsPlatform() : exe_(readExecutablePath()) {}

    // Read once, at the first use of the platform during start-up, like on Linux: an installed
    // update moves the running file aside and puts the new one at this path.
    Result<std::filesystem::path> executablePath() const override { return exe_; }

    std::optional<std::filesystem::path> roamingDataDir() const override { return knownFolder(FOLDERID_RoamingAppData); }

    // The folders of the file scope's variables, as the Windows desktop host names them.
    std::optional<std::filesystem::path> baseDir(BaseDir dir, const QString& identifier) const override {
        const std::filesystem::path id = toFsPath(identifier);
        switch (dir) {
            case BaseDir::Download: return knownFolder(FOLDERID_Downloads);
            case BaseDir::Document: return knownFolder(FOLDERID_Documents);
            case BaseDir::AppConfig:
            case BaseDir::AppData:
                if (auto d = roamingDataDir()) return *d / id;
                return std::nullopt;
            case BaseDir::AppLocalData:
            case BaseDir::AppCache:
                if (auto d = knownFolder(FOLDERID_LocalAppData)) return *d / id;
                return std::nullopt;
            case BaseDir::AppLog:
                if (auto d = knownFolder(FOLDERID_LocalAppData)) return *d / id / L"logs";
                return std::nullopt;
        }
        return std::nullopt;
    }

    // The installer writes the per-user uninstall key; a portable copy has none. Only opened.
    bool isInstalled(const QString& identifier) const override {
        const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + identifier.toStdWString();
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
        RegCloseKey(h);
        return true;
    }

private:
    static Result<std::filesystem::path> readExecutablePath() {
        std::wstring buf(MAX_PATH, L'\0');
        for (;;) {
            DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
            if (n == 0) return Result<std::filesystem::path>::failure(lastError());
            if (n < buf.size()) {
                buf.resize(n);
                return Result<std::filesystem::path>::success(std::filesystem::path(buf));
            }
            buf.resize(buf.size() * 2);
        }
    }

    const Result<std::filesystem::path> exe_;
};

struct ThreadStart {
    const char* name;
    const std::function<void()>* fn;
};

unsigned __stdcall threadMain(void* arg) {
    auto* start = static_cast<ThreadStart*>(arg);
    // Named from inside, so the name is set before the body runs.
    const QString wname = QString::fromUtf8(start->name);
    SetThreadDescription(GetCurrentThread(), reinterpret_cast<PCWSTR>(wname.utf16()));
    (*start->fn)();
    return 0;
}

}  // namespace

SysError SysError::fromWindows(unsigned long code) {
    wchar_t* buf = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    QString msg = buf ? QString::fromWCharArray(buf).trimmed() : QString();
    if (buf) LocalFree(buf);
    return SysError{static_cast<int>(code), msg};
}

Platform& systemPlatform() {
    static WindowsPlatform platform;
    return platform;
}

// Windows writes no core files; what its error reporting keeps of a crash is the system's setting.
std::optional<SysError> disableCoreDumps() { return std::nullopt; }

std::optional<SysError> runOnThread(const char* name, std::size_t stackSize, const std::function<void()>& fn) {
    ThreadStart start{name, &fn};
    uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(stackSize), &threadMain, &start,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h == 0) return SysError::fromErrno(errno);
    WaitForSingleObject(reinterpret_cast<HANDLE>(h), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(h));
    return std::nullopt;
}

}  // namespace qlmr
