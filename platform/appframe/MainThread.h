#pragma once
// The main thread is the thread of the Qt application object: widgets, timers and the model live
// there, and other threads hand their results over with performOnMainThread.

#include <functional>

namespace appframe {

// True on the thread of the application object (and, before one exists, on no thread).
bool isMainThread();

// Runs the work on the main thread from its event loop. With waitUntilDone the caller blocks
// until the work has run; on the main thread itself it then runs at once.
void performOnMainThread(std::function<void()> work, bool waitUntilDone = false);

} // namespace appframe
