// The program's sanitizer options, in a test program of their own that carries them as the
// program does: the leak check with a loaded library's thread data that the tool would misread.

#include "platform/appframe/WebEngineSanitizerOptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Threads are made one after another until the block of one of them starts 16 bytes into a page
// (each ended thread's block stays out of use for a while, so the next comes from further on); that
// one waits while the check runs, which would fault on the range read out of the allocator's
// bookkeeping in front of it.
TEST(SanitizerOptions, TheLeakCheckGetsPastThreadDataThatStartsJustIntoAPage)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the address sanitizer's build checks for leaks";
#else
    void* const module = dlopen(THREAD_DATA_MODULE, RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    auto* const threadData = reinterpret_cast<void** (*)()>(dlsym(module, "threadData"));
    ASSERT_NE(threadData, nullptr);

    std::promise<void> release;
    std::shared_future<void> const released = release.get_future().share();
    std::thread holder;
    for (int attempt = 0; attempt < 4096 && !holder.joinable(); ++attempt) {
        std::promise<bool> placed;
        std::future<bool> justIntoAPage = placed.get_future();
        std::thread thread([&placed, released, threadData] {
            bool const found = reinterpret_cast<std::uintptr_t>(threadData()) % 4096 == 16;
            placed.set_value(found);
            if (found)
                released.wait();
        });
        if (justIntoAPage.get())
            holder = std::move(thread);
        else
            thread.join();
    }
    ASSERT_TRUE(holder.joinable()) << "no thread's block started 16 bytes into a page";
    int const leaked = __lsan_do_recoverable_leak_check();
    release.set_value();
    holder.join();
    EXPECT_EQ(leaked, 0);
#endif
}

} // namespace
