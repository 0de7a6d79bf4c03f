#include "loop_exit.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace qlmr {
namespace {

std::mutex gateMutex;
LoopState gateState = LoopState::NotStarted;

}  // namespace

void openLoopExitGate() {
    std::lock_guard lock(gateMutex);
    gateState = LoopState::Running;
}

void closeLoopExitGate() {
    std::lock_guard lock(gateMutex);
    gateState = LoopState::Ended;
}

LoopState requestLoopExit(int code) {
    std::lock_guard lock(gateMutex);
    // Posted under the lock: the application object lives at least until the gate closes.
    if (gateState == LoopState::Running) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    }
    return gateState;
}

}  // namespace qlmr
