#include "kalo/Transport/KALOMessageRateLimiter.h"
#include "nyx/tests/ManualTimerClock.h"
#include "nyx/tests/NetworkTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using net_test::pumpUntil;
using net_test::staysFalse;

// A route that records the services of the messages the limiter releases.
class RecordingRoute : public INetworkControllerNotifier {
public:
    std::vector<int> released;

    void onSendMessage(NyxSharedPtr<KALOMessage> message) override { released.push_back(message->header.service); }
    void onReceiveMessage(NyxSharedPtr<KALOMessage>) override {}
    void onWriteToTransport(NyxSharedPtr<KALOMessage>) override {}
    void onResendMessage(NyxSharedPtr<KALOMessage>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>) override {}
    void getStats(unsigned&, unsigned&, unsigned&, unsigned&, unsigned&, unsigned&, unsigned&, unsigned&, unsigned&,
                  unsigned&) override
    {
    }
};

class KALOMessageRateLimiterTest : public net_test::NetworkTest {
protected:
    void TearDown() override
    {
        limiter.reset();
        clock.restoreRealClock();
        NetworkTest::TearDown();
    }

    void makeLimiter(double interval)
    {
        limiter = NyxSharedPtr<KALOMessageRateLimiter>(
            new KALOMessageRateLimiter(NyxWeakPtr<INetworkControllerNotifier>(route.get()), interval));
    }
    void queue(int service, int atHead = 0)
    {
        NyxSharedPtr<KALOMessage> message(new KALOMessage);
        message->header.service = static_cast<std::uint16_t>(service);
        limiter->queueMessage(message, atHead);
    }
    // Moves the clock and waits for the released count, or checks that it stays below it.
    bool releasedAfter(std::chrono::milliseconds step, std::size_t count)
    {
        clock.advance(step);
        return pumpUntil([&] { return route->released.size() >= count; });
    }
    bool stillAfter(std::chrono::milliseconds step, std::size_t count)
    {
        clock.advance(step);
        return staysFalse([&] { return route->released.size() > count; }, 50ms);
    }

    ManualTimerClock clock;
    NyxSharedPtr<RecordingRoute> route{new RecordingRoute};
    NyxSharedPtr<KALOMessageRateLimiter> limiter;
};

TEST_F(KALOMessageRateLimiterTest, SpacesMessagesByTheInterval)
{
    makeLimiter(0.128);
    queue(1);
    EXPECT_EQ(route->released, std::vector<int>{1}) << "the first message leaves at once";
    clock.advance(100ms);
    queue(2);
    queue(3);
    EXPECT_TRUE(stillAfter(27ms, 1));
    EXPECT_TRUE(releasedAfter(1ms, 2)) << "the rest of the first interval";
    EXPECT_TRUE(stillAfter(127ms, 2));
    EXPECT_TRUE(releasedAfter(1ms, 3)) << "a whole interval after the second";
    EXPECT_EQ(route->released, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(limiter->queuedCount(), 0u);

    // Long after the last release a message leaves at once again.
    clock.advance(1s);
    queue(4);
    EXPECT_EQ(route->released.back(), 4);
}

TEST_F(KALOMessageRateLimiterTest, HeadMessagesGoNextAndNothingOvertakes)
{
    makeLimiter(0.128);
    queue(1);
    queue(2);
    queue(3);
    queue(4, 1);
    clock.advance(10s);  // however late the timer fires, one message per interval
    ASSERT_TRUE(pumpUntil([&] { return route->released.size() >= 2; }));
    EXPECT_TRUE(stillAfter(127ms, 2));
    EXPECT_TRUE(releasedAfter(1ms, 3));
    EXPECT_TRUE(releasedAfter(128ms, 4));
    EXPECT_EQ(route->released, (std::vector<int>{1, 4, 2, 3}));
}

TEST_F(KALOMessageRateLimiterTest, ZeroIntervalHoldsOnlyBehindWaitingMessages)
{
    makeLimiter(0.0);
    for (int i = 1; i <= 3; ++i)
        queue(i);
    EXPECT_EQ(route->released, (std::vector<int>{1, 2, 3}));
}

TEST_F(KALOMessageRateLimiterTest, FlushReturnsWaitingMessagesInReleaseOrder)
{
    makeLimiter(0.128);
    std::deque<NyxSharedPtr<KALOMessage>> flushed;
    limiter->flushQueuedMessages(flushed);
    EXPECT_TRUE(flushed.empty());

    queue(1);
    queue(2);
    queue(3);
    queue(4, 1);
    limiter->flushQueuedMessages(flushed);
    std::vector<int> services;
    for (auto const& message : flushed)
        services.push_back(message->header.service);
    EXPECT_EQ(services, (std::vector<int>{4, 2, 3}));
    EXPECT_TRUE(stillAfter(1s, 1)) << "nothing is released after a flush";
}

TEST_F(KALOMessageRateLimiterTest, DropsMessagesWhenTheRouteIsGone)
{
    makeLimiter(0.128);
    route.reset();
    queue(1);
    EXPECT_EQ(limiter->queuedCount(), 0u);
}

}  // namespace
