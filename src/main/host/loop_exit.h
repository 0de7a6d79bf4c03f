#pragma once

namespace qlmr {

// Asking the event loop to end from any thread. The main routine opens the gate once the loop takes
// requests and closes it when the loop has ended, before the application object goes, so a request
// never reaches an application that is being torn down.
enum class LoopState { NotStarted, Running, Ended };

void openLoopExitGate();
void closeLoopExitGate();

// Asks the running event loop to end with this code (the orderly road: windows and web profile are
// torn down and their storage written); answers the state the loop was in. Thread-safe.
LoopState requestLoopExit(int code);

}  // namespace qlmr
