// The common library's small text helpers and its completion and guard objects.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "orvcl/sf/service.h"
#include "orvcl/sf/synch_event.h"
#include "orvcl/strings.h"
#include "orvcl/sys/mutex.h"

TEST(Tokens, SplitAtAnyRunOfDelimiters)
{
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"3478, 3479,,5000", {"3478", "3479", "5000"}},
        {"  lead and trail  ", {"lead", "and", "trail"}},
        {"", {}},
        {", ,", {}},
        {"one", {"one"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> tokens;
        // The old content gives the check after the loop something to prove, even for the empty
        // text, where the very first call returns -1.
        std::string token = "stale";
        for (int at = 0; (at = orvcl::get_token(token, c.text, at, ", ")) != -1;)
            tokens.push_back(token);
        EXPECT_EQ(tokens, c.tokens) << c.text;
        EXPECT_TRUE(token.empty()) << "the last call empties the token";
    }
    std::string token;
    EXPECT_EQ(orvcl::get_token(token, "ab cd", 0, " "), 3);
    // Reading the last token returns the text's length, 5, and not -1; only a further call reports
    // the end.
    EXPECT_EQ(orvcl::get_token(token, "ab cd", 3, " "), 5);
    EXPECT_EQ(token, "cd");
    // A start position beyond the text counts as its end.
    EXPECT_EQ(orvcl::get_token(token, "ab", 7, " "), -1);
}

TEST(Case, MapsCharacterByCharacter)
{
    EXPECT_EQ(orvcl::to_upper("speex/16000 ab-Z"), "SPEEX/16000 AB-Z");
    EXPECT_EQ(orvcl::to_lower(".MP3"), ".mp3");
    EXPECT_EQ(orvcl::func_up('q'), 'Q');
    EXPECT_EQ(orvcl::func_lower('Q'), 'q');
}

namespace {

// A service with a thread of its own and nothing to run.
class idle_service : public orvcl::sf::service {
public:
    idle_service() : service(1) {}
    bool pump_messages() override { return true; }
    const char* log_module() const override { return "test"; }
    const char* log_context() const override { return "test"; }
};

} // namespace

TEST(SynchEvent, CopiesShareOneCompletion)
{
    idle_service threaded;
    orvcl::sf::synch_event done;
    const orvcl::sf::synch_event copy = done;
    std::thread handler([copy] { copy.complete(true); });
    // This holds whichever thread gets there first: a completion is kept for a wait that begins
    // after it.
    EXPECT_TRUE(done.wait(threaded, 10000));
    handler.join();

    orvcl::sf::synch_event failed;
    failed.complete(false);
    // False stands both for a completion with false and for a wait that ran out, as the next event
    // shows.
    EXPECT_FALSE(failed.wait(threaded, 10000));
    orvcl::sf::synch_event never;
    EXPECT_FALSE(never.wait(threaded, 0));
}

TEST(ScopedGuard, HoldsTheMutexForItsScope)
{
    orvcl::sys::mutex lock("guarded");
    int shared = 0;
    std::thread other;
    {
        orvcl::sys::scoped_guard guard(lock);
        // Started while the guard is held, this thread blocks at its own guard until the block
        // ends, so its 2 is written after the 1 below.
        other = std::thread([&] {
            orvcl::sys::scoped_guard inner(lock);
            shared = 2;
        });
        orvcl::sys::scoped_guard again(lock); // recursive
        shared = 1;
    }
    // Joining inside the block would deadlock, since the other thread needs the mutex that both
    // guards there still hold.
    other.join();
    EXPECT_EQ(shared, 2);
}
