#include "main_routine.h"

// The process arguments are ignored.
int main(int, char**) {
    qlmr::StartupHooks hooks;
    hooks.runOnThread = &qlmr::runOnThread;
    hooks.buildContext = [] { return qlmr::buildContext(); };
    hooks.buildApp = &qlmr::buildRuntime;
    return qlmr::mainRoutine(hooks);
}
