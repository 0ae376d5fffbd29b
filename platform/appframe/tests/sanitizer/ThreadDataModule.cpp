// A library that the test loads: one pointer of thread data, whose block each thread's first use
// takes from the allocator.
thread_local void* held = nullptr;

extern "C" void** threadData() { return &held; }
