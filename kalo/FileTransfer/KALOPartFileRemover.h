#pragma once
// Takes away the files of received files that were stopped or failed, off the thread of the loop.
// Removing a large file just written waits on the disk: for its journal's turn, for its pages
// still being written out, for its blocks to be freed and, on a mount that discards, discarded;
// under load that takes seconds, during which the loop would not move. The removals are done in
// the order given by one thread, started at the first; what waits is done before the process
// ends, and what is given while it ends is done at once.

#include "nyx/Files/NyxFile.h"

#include <functional>
#include <string>

namespace KALOPartFileRemover {

// Removes the file's name, then closes the file given (the last handle to it, if any), which
// frees it.
void remove(std::string path, NyxSharedPtr<NyxFile> file);
// Returns once every removal given before has been done.
void finish();
// Called on the removing thread before each removal; for tests.
void setHook(std::function<void()> hook);

}  // namespace KALOPartFileRemover
