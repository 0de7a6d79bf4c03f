/*
 * Tests the Linux implementation returned by systemPlatform against the XDG base-directory
 * variables. Each test uses ScopedEnv to point those variables into a temporary folder. The tests
 * cover the installed check through a desktop entry file, the per-app data, config and cache
 * folders, the fallback below HOME when a variable is not absolute, and the path of the running
 * test binary.
 */
#include "platform/platform.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

using namespace qlmr;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The current value, if any, is saved before it is overwritten, so the destructor can tell a
    // variable that was unset from one that was set to an empty string.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Guards are destroyed in reverse order, so two guards on the same name, like the two
    // XDG_DATA_HOME guards below, restore the original value.
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LinuxPlatform, AnInstalledCopyHasItsDesktopEntry) {
    QTemporaryDir dir;
    ScopedEnv data("XDG_DATA_HOME", dir.path().toStdString());
    Platform& p = systemPlatform();
    EXPECT_EQ(p.roamingDataDir(), toFsPath(dir.path()));
    // isInstalled looks for '<id>.desktop' in the applications folder under the data folder; no
    // such file exists yet.
    EXPECT_FALSE(p.isInstalled("com.quillamar.dev"));
    fs::create_directories(toFsPath(dir.path()) / "applications");
    std::ofstream(toFsPath(dir.path()) / "applications" / "com.quillamar.dev.desktop") << "[Desktop Entry]\n";
    EXPECT_TRUE(p.isInstalled("com.quillamar.dev"));
    EXPECT_FALSE(p.isInstalled("com.other.app"));
}

TEST(LinuxPlatform, FoldersFollowTheXdgVariables) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    ScopedEnv data("XDG_DATA_HOME", root + "/data");
    ScopedEnv config("XDG_CONFIG_HOME", root + "/config");
    ScopedEnv cache("XDG_CACHE_HOME", root + "/cache");
    Platform& p = systemPlatform();
    EXPECT_EQ(p.baseDir(BaseDir::AppData, "com.quillamar.dev"), fs::path(root + "/data/com.quillamar.dev"));
    EXPECT_EQ(p.baseDir(BaseDir::AppConfig, "com.quillamar.dev"), fs::path(root + "/config/com.quillamar.dev"));
    EXPECT_EQ(p.baseDir(BaseDir::AppCache, "com.quillamar.dev"), fs::path(root + "/cache/com.quillamar.dev"));
    // A relative value is not a base folder: the default below HOME applies.
    ScopedEnv home("HOME", root + "/home");
    ScopedEnv relative("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(p.roamingDataDir(), fs::path(root + "/home/.local/share"));
}

TEST(LinuxPlatform, KnowsItsOwnExecutable) {
    auto exe = systemPlatform().executablePath();
    ASSERT_TRUE(exe.ok());
    // This holds only when the test binary is built under the name native_tests.
    EXPECT_EQ(exe.value->filename(), "native_tests");
}

}  // namespace
