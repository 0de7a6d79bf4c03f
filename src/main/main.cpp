#include "main_routine.h"

#include <cstdio>

// The process arguments are ignored.
int main(int, char**) {
#ifndef QLMR_KEEP_CORE_DUMPS
    // Before anything holds a token. The test build keeps its dumps: its tokens are its fakes' own.
    if (const auto err = qlmr::disableCoreDumps()) {
        std::fprintf(stderr, "[host] cannot turn core dumps off: %s\n", err->description().toLocal8Bit().constData());
    }
#endif
    qlmr::StartupHooks hooks;
    hooks.runOnThread = &qlmr::runOnThread;
    hooks.buildContext = [] { return qlmr::buildContext(); };
    hooks.buildApp = &qlmr::buildRuntime;
    return qlmr::mainRoutine(hooks);
}
