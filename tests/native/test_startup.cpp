/*
 * Tests how the startup routine handles failures, driven entirely through a `StartupHooks` value
 * that supplies the thread launcher, the context builder and the application builder. Each test
 * starts from `failingHooks`, replaces one hook, and runs `mainRoutine` inside `EXPECT_EXIT`. It
 * then checks that the process ends with code 101 and that stderr matches the expected message
 * exactly. The last test wraps the real `runOnThread` to observe the thread that builds the
 * context.
 */
#include "main_routine.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>

using namespace qlmr;

namespace {

// Sets up hooks where reaching the application build is itself a failure: `buildApp` exits with 7,
// so any test that expects 101 fails if startup gets that far.
StartupHooks failingHooks() {
    StartupHooks h;
    h.runOnThread = &qlmr::runOnThread;
    h.buildContext = []() -> std::unique_ptr<AppContext> { return std::make_unique<AppContext>(); };
    h.buildApp = [](HostConfig, std::unique_ptr<AppContext>) -> std::unique_ptr<Runtime> {
        std::fprintf(stderr, "unexpected: application built\n");
        std::_Exit(7);
    };
    return h;
}

TEST(Startup, ThreadThatCannotBeCreatedEndsWith101) {
    StartupHooks h = failingHooks();
    h.runOnThread = [](const char*, std::size_t, const std::function<void()>&) -> std::optional<SysError> {
        // Simulates a thread-creation failure with OS error 11; the expected output shows the code
        // rendered as "(os error 11)" after the text.
        return SysError{11, QStringLiteral("Resource temporarily unavailable")};
    };
    EXPECT_EXIT(mainRoutine(h), ::testing::ExitedWithCode(101),
                "^unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os error 11\\)\n$");
}

TEST(Startup, ContextFailingOnItsThreadEndsWith101BeforeAnyWindow) {
    StartupHooks h = failingHooks();
    h.buildContext = []() -> std::unique_ptr<AppContext> { throw std::runtime_error("out of memory"); };
    EXPECT_EXIT(mainRoutine(h), ::testing::ExitedWithCode(101),
                "^the generated application context failed during creation: out of memory\n$");
}

TEST(Startup, ApplicationThatCannotBeBuiltEndsWith101) {
    StartupHooks h = failingHooks();
    h.buildApp = [](HostConfig, std::unique_ptr<AppContext>) -> std::unique_ptr<Runtime> {
        throw std::runtime_error("plugin sql failed to initialise");
    };
    // The expected stderr is the routine's own prefix for build failures, followed by the
    // exception text.
    EXPECT_EXIT(mainRoutine(h), ::testing::ExitedWithCode(101), "^启动应用程序失败: plugin sql failed to initialise\n$");
}

TEST(Startup, TheContextIsBuiltOnItsOwnNamedThreadWithAnEightMebibyteStack) {
    StartupHooks h = failingHooks();
    std::size_t stack = 0;
    char name[32] = {};
    bool otherThread = false;
    const pthread_t mainThread = pthread_self();
    // Records the stack size, the thread name and whether the thread differs from the caller
    // before running the real body, so `buildContext` can read the captured values.
    h.runOnThread = [&](const char* n, std::size_t s, const std::function<void()>& body) {
        return qlmr::runOnThread(n, s, [&] {
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
            // Linux thread names hold at most 15 characters plus the terminator, and
            // "gen-app-context" is exactly 15, so a 32-byte buffer is enough.
            pthread_getname_np(pthread_self(), name, sizeof name);
            otherThread = !pthread_equal(pthread_self(), mainThread);
            body();
        });
    };
    // The routine ends the process once the context fails, so the body reports what it saw first.
    EXPECT_EXIT(
        {
            h.buildContext = [&]() -> std::unique_ptr<AppContext> {
                // The output goes to stderr because `EXPECT_EXIT` matches the child's stderr.
                // 8388608 is 8 × 1024 × 1024, the 8MiB stack named in the test.
                std::fprintf(stderr, "stack=%zu name=%s other=%d\n", stack, name, otherThread ? 1 : 0);
                throw std::runtime_error("stop");
            };
            mainRoutine(h);
        },
        ::testing::ExitedWithCode(101), "stack=8388608 name=gen-app-context other=1");
}

}  // namespace
