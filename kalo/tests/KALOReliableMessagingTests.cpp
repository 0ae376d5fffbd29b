/*
 * Checks reliable messaging from its text forms up to two engines talking over a lossy wire. The
 * first tests call the parsing, building and counting functions directly. The engine tests hand
 * outgoing messages to a route and incoming ones to the engine, then read two lists the route
 * keeps: written, what went towards the wire, and posted, what was released to the application. A
 * test moves the clock itself and then lets due timers run. To reconnect, it reports offline, adds
 * a route and then reports online, since queued messages need a route to leave by.
 */
#include "kalo/Modules/BuddyManagement/KALOBuddyManagementModule.h"
#include "kalo/tests/KALOReliableMessagingFixture.h"

#include "nyx/Common/NyxPseudoRandom.h"
#include "nyx/Log/NyxLog.h"
#include "nyx/Log/NyxLogAppender.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <string_view>

namespace {

using namespace rm_test;
using net_test::pumpUntil;

// ---- wire fields and sequence numbers ----

TEST(ReliableMessagingWire, MsgSeqTextsParseAndRefuse)
{
    // The ID comes first and the session second, eight upper-case digits each with leading zeros:
    // 5 and 0x2A give 00000005 followed by 0000002A. UInt32ToHexString, two lines on, does not
    // pad.
    EXPECT_EQ(utf8(createMsgSeqString(5, 0x2A)), "000000050000002A");
    EXPECT_EQ(utf8(createMsgSeqString(0xFFFFFFFF, 0xABCDEF01)), "FFFFFFFFABCDEF01");
    EXPECT_EQ(utf8(UInt32ToHexString(0x2A)), "2A");
    EXPECT_EQ(msgSeqText(0x01234567, 0x89ABCDEF), "0123456789ABCDEF");  // every digit, in order
    EXPECT_EQ(msgSeqText(0xFFFFFFFF, 0), utf8(createMsgSeqString(0xFFFFFFFF, 0)));
    // The expected ID and session of a refused text are 0, so a refusal must clear the outputs and
    // not leave them as they were.
    struct Case {
        char const* text;
        int valid;
        unsigned int id;
        unsigned int session;
    } const cases[] = {
        {"000000050000002A", 1, 5, 0x2A},
        {"0000000a0000002a", 1, 10, 0x2A},
        {"FFFFFFFF00000001", 1, 0xFFFFFFFF, 1},
        {"00000005000002A", 0, 0, 0},     // 15 characters
        {"000000050000002AB", 0, 0, 0},   // 17 characters
        {"0000000G0000002A", 0, 0, 0},    // the eighth character of the ID
        {"000000050000002Z", 0, 0, 0},
        {"aBcDeF0100000001", 1, 0xABCDEF01, 1},  // either case, mixed
        {"0000000@0000002A", 0, 0, 0},    // the neighbours of the digit and letter ranges
        {"0000000`0000002A", 0, 0, 0},
        {"0000000:0000002A", 0, 0, 0},
        {"0000000/0000002A", 0, 0, 0},
        {"+00000050000002A", 0, 0, 0},    // a sign, a space or a prefix is no digit
        {"00000005-000002A", 0, 0, 0},
        {" 00000050000002A", 0, 0, 0},
        {"0x0000050000002A", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (auto const& c : cases) {
        // Start from 7, a value no case expects, so that a parser that leaves an output untouched
        // is noticed.
        unsigned int id = 7;
        unsigned int session = 7;
        EXPECT_EQ(getMsgSeq(str(c.text), id, session), c.valid) << c.text;
        EXPECT_EQ(id, c.id) << c.text;
        EXPECT_EQ(session, c.session) << c.text;
    }
    unsigned int value = 1;
    EXPECT_EQ(convertStringTo32BitHex(str("1F"), value), 1);
    EXPECT_EQ(value, 31u);
    // Nine digits are one more than 32 bits take and are refused, with the output set to 0. The
    // two digits above were enough, so this function asks for no fixed length.
    EXPECT_EQ(convertStringTo32BitHex(str("123456789"), value), 0);
    EXPECT_EQ(value, 0u);
    // The session half alone is read, so the G in the ID half does not matter.
    EXPECT_EQ(getSeqSession(str("0000000G0000002A"), value), 1);
}

// Resend counts, list markers and cloud types are read as strtoll reads them.
TEST(ReliableMessagingWire, DecimalFieldsReadAsStrtollDoes)
{
    // Views rather than C strings, because one case has a NUL in its middle: its length of 3 is
    // given by hand, and the reading must stop at the NUL with 3 and not go on to the 9.
    struct Case {
        std::string_view text;
        long long value;
    } const cases[] = {
        {"430", 430},
        {"  \t+7x", 7},
        {"-12", -12},
        {"", 0},
        {"-", 0},
        {"abc", 0},
        {"4 5", 4},
        {std::string_view("3\0" "9", 3), 3},
        {"999999999999999999", 999999999999999999},  // the longest number read without the limit test
        {"9999999999999999999", LLONG_MAX},          // one digit more reaches it
        {"9223372036854775807", LLONG_MAX},
        {"99999999999999999999", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"-99999999999999999999", LLONG_MIN},
    };
    for (auto const& c : cases)
        EXPECT_EQ(rmDecimal(c.text), c.value) << c.text;
}

TEST(ReliableMessagingWire, AcknowledgementFieldsByteForByte)
{
    // Key and value are each followed by the two bytes C0 80. The sequence number sits in field
    // 430 within a list that fields 302 and 303 open and close, and field 450 appears when
    // hasResend is set. The literals are split after the separators because a hex escape would
    // otherwise swallow hex digits that follow it, such as the a of alice.
    struct Case {
        unsigned int resend;
        int hasResend;
        std::string payload;
    } const cases[] = {
        {0, 0, "1\xC0\x80" "alice\xC0\x80" "5\xC0\x80" "bob\xC0\x80" "302\xC0\x80" "430\xC0\x80" "430\xC0\x80"
               "0000000a0000002a\xC0\x80" "303\xC0\x80" "430\xC0\x80"},
        {2, 1, "1\xC0\x80" "alice\xC0\x80" "5\xC0\x80" "bob\xC0\x80" "302\xC0\x80" "430\xC0\x80" "430\xC0\x80"
               "0000000a0000002a\xC0\x80" "303\xC0\x80" "430\xC0\x80" "450\xC0\x80" "2\xC0\x80"},
    };
    for (auto const& c : cases) {
        // The sequence text is given in lower case and must come out unchanged: it is carried as
        // text, not parsed and written anew.
        NyxSharedPtr<KALOMessage> const ack = buildMsgAck("alice", "bob", "0000000a0000002a", c.resend, c.hasResend);
        EXPECT_EQ(ack->header.service, 251);
        EXPECT_EQ(ack->header.status, 0);
        std::string payload;
        for (unsigned int i = 0; i < ack->fieldCount(); ++i)
            payload += std::to_string(ack->getFieldTypeAt(i)) + "\xC0\x80" + std::string(ack->fieldBytesAt(i)) + "\xC0\x80";
        EXPECT_EQ(payload, c.payload);
    }
}

TEST(ReliableMessagingWire, TimeDifferencesAsText)
{
    // Microseconds are cut to milliseconds, not rounded: 1234567 gives 1.234, where rounding would
    // give 1.235.
    EXPECT_EQ(utf8(DeltaTimeToString(0, 1234567)), "1.234");
    EXPECT_EQ(utf8(DeltaTimeToString(0, -1500000)), "-1.500");
    EXPECT_EQ(utf8(DeltaTimeToString(0, -500000)), "0.500");
}

TEST(ReliableMessagingReport, FillsAndPredicate)
{
    KALOSentRMsgStat sent;
    sent.fillRMTimeCounters();
    // The second fill must keep what has been counted: the 4 at index 3 stays and the size is
    // still 9. Likewise, filling the handles twice gives 4 and not 8.
    sent.timeCounters[3] = 4;
    sent.fillRMTimeCounters();
    EXPECT_EQ(sent.timeCounters.size(), 9u);
    EXPECT_EQ(sent.timeCounters[3], 4u);
    KALORcvdAckStat acks;
    acks.fillAckHandle();
    acks.fillAckHandle();
    EXPECT_EQ(acks.handles.size(), 4u);

    NyxSharedPtr<KALOUserInfo> bob(new KALOUserInfo);
    bob->setUsername(NyxString::make("bob"));
    NyxSharedPtr<KALOUserInfo> bobElsewhere(new KALOUserInfo);
    bobElsewhere->setUsername(NyxString::make("bob"));
    bobElsewhere->setCloud(KALO_CloudWindowsLive);
    // Name and cloud must both match, so the same name on another cloud is a different contact. A
    // null record is refused, and a predicate built from two nulls does not match bob either.
    EXPECT_TRUE(KALOFindUserInfo(KALOIdentity::make("bob"))(bob));
    EXPECT_FALSE(KALOFindUserInfo(KALOIdentity::make("bob"))(bobElsewhere));
    EXPECT_FALSE(KALOFindUserInfo(KALOIdentity::make("bob"))(NyxSharedPtr<KALOUserInfo>()));
    EXPECT_FALSE(KALOFindUserInfo(NyxSharedPtr<KALOUserInfo>(), NyxSharedPtr<KALOIdentity>())(bob));
    // The record decides when both are given.
    EXPECT_FALSE(KALOFindUserInfo(bobElsewhere, KALOIdentity::make("bob"))(bob));
}

// ---- the engine on in-process routes ----

class ReliableMessagingEngine : public EngineTest {
protected:
    void TearDown() override
    {
        alice.reset();
        EngineTest::TearDown();
    }
    // A sequenced message from bob as the wire delivers it.
    static NyxSharedPtr<KALOMessage> fromBob(unsigned int id, std::string const& text, unsigned int session = 0x77,
                                             int resend = -1)
    {
        // The session is 0x77 unless a test wants another; a resend of -1 leaves the field out, as
        // 0 is a count of its own.
        NyxSharedPtr<KALOMessage> m = im("bob", "alice", text);
        m->header.status = 1;
        m->appendField(KALO_FLD_MSG_SEQ, createMsgSeqString(id, session));
        if (resend >= 0)
            m->appendFieldWithIntValue(KALO_FLD_RESEND_COUNT, resend);
        return m;
    }
    // Reads the route of the current endpoint. Tests that reconnect look at the posted list of the
    // new route for what came afterwards.
    std::vector<std::string> postedTexts() const
    {
        std::vector<std::string> texts;
        for (auto const& m : alice->route->posted)
            texts.push_back(fieldOf(m, KALO_FLD_MSG));
        return texts;
    }
    // Copies the sequence number from the sent message, so the acknowledgement fits it whatever
    // session the engine drew.
    void acknowledge(NyxSharedPtr<KALOMessage> const& sent, std::string const& from = "bob")
    {
        alice->engine->receiveMessage(alice->route->id(),
                                      buildMsgAck(from, "alice", fieldOf(sent, KALO_FLD_MSG_SEQ), 0, 0));
    }

    std::unique_ptr<Endpoint> alice{new Endpoint("alice")};
};

TEST_F(ReliableMessagingEngine, SentMessagesAreSequencedTrackedAndClearedByTheirAcknowledgement)
{
    for (char const* text : {"one", "two"})
        alice->route->onSendMessage(im("alice", "bob", text));
    auto const written = alice->route->writtenOf(SVC_USER_HAS_MSG);
    ASSERT_EQ(written.size(), 2u);
    unsigned int id = 0, session = 0;
    ASSERT_EQ(getMsgSeq(written[1]->getField(KALO_FLD_MSG_SEQ), id, session), 1);
    // IDs start at 0, so the second message has 1, while reliableMessagingNumber starts at 1. The
    // session must not be 0, because a message with session 0 is received as an unsequenced one.
    EXPECT_EQ(id, 1u);
    EXPECT_NE(session, 0u);
    EXPECT_EQ(fieldOf(written[0], KALO_FLD_RESEND_COUNT), "0");
    EXPECT_EQ(written[0]->reliableMessagingNumber, 1u);
    EXPECT_EQ(written[1]->reliableMessagingNumber, 2u);
    auto const pair = alice->engine->findReliableMessagingInfo("alice", "bob");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->waitingCount(), 2u);

    acknowledge(written[0]);
    acknowledge(written[1]);
    EXPECT_EQ(pair->waitingCount(), 0u);
    // Well past the 4s after which an unacknowledged message would go out again.
    clock.advance(10s);
    settle();
    EXPECT_EQ(alice->route->writtenOf(SVC_USER_HAS_MSG).size(), 2u);  // nothing resent
    EXPECT_TRUE(alice->route->posted.empty());                         // acknowledgements end in the engine

    // Not sequenced: another service, no recipient, or reliable messaging off.
    NyxSharedPtr<KALOMessage> other = im("alice", "bob", "x");
    other->header.service = 75;
    alice->route->onSendMessage(other);
    alice->route->onSendMessage(im("alice", "", "y"));
    alice->engine->enable(0);
    alice->route->onSendMessage(im("alice", "bob", "z"));
    for (auto const& m : {alice->route->written[2], alice->route->written[3], alice->route->written[4]})
        EXPECT_FALSE(m->getFieldExists(KALO_FLD_MSG_SEQ));
}

TEST_F(ReliableMessagingEngine, UnacknowledgedMessageIsResentOnceThenReportedOnce)
{
    alice->route->onSendMessage(im("alice", "bob", "hello"));
    // The default resend time-out is 4s, so one step of 4.1s makes the resend due.
    clock.advance(4100ms);
    ASSERT_TRUE(pumpUntil([&] { return alice->route->writtenOf(SVC_USER_HAS_MSG).size() == 2; }));
    auto const copies = alice->route->writtenOf(SVC_USER_HAS_MSG);
    EXPECT_EQ(fieldOf(copies[1], KALO_FLD_MSG_SEQ), fieldOf(copies[0], KALO_FLD_MSG_SEQ));
    EXPECT_EQ(fieldOf(copies[1], KALO_FLD_RESEND_COUNT), "1");
    clock.advance(4100ms);
    ASSERT_TRUE(advanceUntil([&] { return !alice->observer->numbers.empty(); }, 60s));
    advance(60s, 1s);
    EXPECT_EQ(alice->observer->numbers, std::vector<unsigned int>{1});
    EXPECT_EQ(alice->route->writtenOf(SVC_USER_HAS_MSG).size(), 2u);
    auto const pair = alice->engine->findReliableMessagingInfo("alice", "bob");
    EXPECT_EQ(pair->totalSeqMsgsResend(), 1u);
    EXPECT_EQ(pair->totalWarnMaxResendReached(), 1u);
}

TEST_F(ReliableMessagingEngine, ReceivedMessagesAreAcknowledgedDeduplicatedAndReleasedInOrder)
{
    unsigned int const route = alice->route->id();
    alice->engine->receiveMessage(route, fromBob(0, "m0"));
    alice->engine->receiveMessage(route, fromBob(2, "m2"));  // 1 is missing
    alice->engine->receiveMessage(route, fromBob(2, "m2"));  // a duplicate
    EXPECT_EQ(postedTexts(), std::vector<std::string>{"m0"});
    alice->engine->receiveMessage(route, fromBob(1, "m1", 0x77, 1));
    alice->engine->receiveMessage(route, fromBob(1, "m1", 0x77, 2));  // a late duplicate, already posted
    EXPECT_EQ(postedTexts(), (std::vector<std::string>{"m0", "m1", "m2"}));

    auto const acks = alice->route->writtenOf(SVC_MSGACK);
    ASSERT_EQ(acks.size(), 5u);  // every copy is acknowledged
    // Index 3 is the fourth copy received, m1 with resend count 1. Its acknowledgement carries
    // that count back, along with ID 1 and session 0x77.
    EXPECT_EQ(fieldOf(acks[3], 430), "0000000100000077");
    EXPECT_EQ(fieldOf(acks[3], KALO_FLD_RESEND_COUNT), "1");
    EXPECT_EQ(fieldOf(acks[0], KALO_FLD_CURRENT_ID), "alice");
    EXPECT_EQ(fieldOf(acks[0], KALO_FLD_TARGET_USER), "bob");

    // Unsequenced and session-0 messages are posted at once and not acknowledged.
    alice->engine->receiveMessage(route, im("bob", "alice", "plain"));
    alice->engine->receiveMessage(route, fromBob(9, "zero", 0));
    EXPECT_EQ(postedTexts().back(), "zero");
    EXPECT_EQ(alice->route->writtenOf(SVC_MSGACK).size(), 5u);
}

TEST_F(ReliableMessagingEngine, SwitchedOffItStillAcknowledgesOrdersAndDeduplicates)
{
    // Switching off stops new outgoing messages from being sequenced, but not the receiving side:
    // a peer that still sequences needs its acknowledgements, or it would resend and report
    // failures.
    alice->engine->enable(0);
    unsigned int const route = alice->route->id();
    for (unsigned int id : {0u, 2u, 2u, 1u})
        alice->engine->receiveMessage(route, fromBob(id, "m" + std::to_string(id)));
    EXPECT_EQ(postedTexts(), (std::vector<std::string>{"m0", "m1", "m2"}));
    EXPECT_EQ(alice->route->writtenOf(SVC_MSGACK).size(), 4u);
    alice->route->onSendMessage(im("alice", "bob", "mine"));
    EXPECT_FALSE(alice->route->writtenOf(SVC_USER_HAS_MSG).back()->getFieldExists(KALO_FLD_MSG_SEQ));
}

TEST_F(ReliableMessagingEngine, AGapIsGivenUpAfterTheGiveUpTime)
{
    unsigned int const route = alice->route->id();
    for (unsigned int id : {0u, 1u, 3u, 4u})  // 2 never comes
        alice->engine->receiveMessage(route, fromBob(id, "m" + std::to_string(id)));
    EXPECT_EQ(postedTexts(), (std::vector<std::string>{"m0", "m1"}));
    // The gap at 2 is now older than the default give-up time of 5s, so m3 and m4 are released
    // without it.
    clock.advance(5100ms);
    ASSERT_TRUE(pumpUntil([&] { return alice->route->posted.size() == 4; }));
    EXPECT_EQ(postedTexts(), (std::vector<std::string>{"m0", "m1", "m3", "m4"}));
    EXPECT_EQ(alice->route->posted[2]->reliableDeliveryMark, 1);  // the first after the gap
    EXPECT_EQ(alice->route->posted[3]->reliableDeliveryMark, 0);
    auto const pair = alice->engine->findReliableMessagingInfo("alice", "bob");
    EXPECT_EQ(pair->totalSeqMsgsGaveUpRecv(), 1u);
    // The skipped message arriving late is still delivered, once.
    alice->engine->receiveMessage(route, fromBob(2, "m2"));
    // The late message is remembered once posted: this second copy is dropped, which keeps the
    // total at 5. As m2 comes after m4, order gives way to delivery here.
    alice->engine->receiveMessage(route, fromBob(2, "m2"));
    EXPECT_EQ(postedTexts().size(), 5u);
    EXPECT_EQ(postedTexts().back(), "m2");
}

TEST_F(ReliableMessagingEngine, SequenceArithmeticAcrossTheWrap)
{
    unsigned int const route = alice->route->id();
    // Counting on from 0xFFFFFFFE gives 0xFFFFFFFF, 0 and 1, so a, b, c and d are neighbours even
    // though their numbers do not ascend. A plain less-than would take c and d for old messages.
    unsigned int const start = 0xFFFFFFFEu;
    alice->engine->receiveMessage(route, fromBob(start, "a"));
    alice->engine->receiveMessage(route, fromBob(1, "d"));
    alice->engine->receiveMessage(route, fromBob(0, "c"));
    EXPECT_EQ(postedTexts(), std::vector<std::string>{"a"});
    alice->engine->receiveMessage(route, fromBob(0xFFFFFFFFu, "b"));
    EXPECT_EQ(postedTexts(), (std::vector<std::string>{"a", "b", "c", "d"}));

    auto const pair = alice->engine->findReliableMessagingInfo("alice", "bob");
    long long const now = KALORMNow();
    // With 1 the last ID, 2 and 10 are in range while no time has passed; 11 is too far ahead and
    // 0xFFFFFFFF lies behind. The check below the loop shows that the range widens with time, as
    // 11 is accepted at a later moment.
    struct Case {
        unsigned int id;
        int inRange;
    } const cases[] = {{2, 1}, {10, 1}, {11, 0}, {0xFFFFFFFFu, 0}, {1u + 100, 0}};
    for (auto const& c : cases)
        EXPECT_EQ(pair->isSeqIDOK(c.id, now), c.inRange) << c.id;
    EXPECT_EQ(pair->isSeqIDOK(11, now + 100000), 1);
}

TEST_F(ReliableMessagingEngine, ForgedAndMalformedAcknowledgementsAreIgnored)
{
    alice->route->onSendMessage(im("alice", "bob", "hello"));
    auto const pair = alice->engine->findReliableMessagingInfo("alice", "bob");
    unsigned int const route = alice->route->id();
    std::size_t const pairs = alice->engine->pairCount();
    // From a stranger, for a message never sent, two acks in one, outside a list, garbage.
    alice->engine->receiveMessage(route, buildMsgAck("mallory", "alice", "0000000000000001", 0, 0));
    alice->engine->receiveMessage(route, buildMsgAck("bob", "alice", "0000123400000001", 0, 0));
    NyxSharedPtr<KALOMessage> twice = buildMsgAck("bob", "alice", "0000000000000001", 0, 0);
    twice->appendField(430, str("0000000000000002"));
    alice->engine->receiveMessage(route, twice);
    NyxSharedPtr<KALOMessage> loose(new KALOMessage);
    loose->header.service = SVC_MSGACK;
    loose->appendField(1, str("bob"));
    loose->appendField(5, str("alice"));
    // The sequence number is the right one here; what makes the message malformed is that field
    // 430 stands outside a list.
    loose->appendField(430, alice->route->written[0]->getField(KALO_FLD_MSG_SEQ));
    alice->engine->receiveMessage(route, loose);
    alice->engine->receiveMessage(route, buildMsgAck("bob", "alice", "zz", 0, 0));
    EXPECT_EQ(pair->waitingCount(), 1u);
    EXPECT_EQ(alice->engine->pairCount(), pairs);
    EXPECT_TRUE(alice->route->posted.empty());
    auto const report = alice->engine->getReliableMessagingStats();
    // Two malformed (two acks; outside the list), one invalid ID ("zz"): malformed, ID, session.
    EXPECT_EQ(utf8(report->rcvdAckServerOrig()), "0,1,2,1,0");
}

TEST_F(ReliableMessagingEngine, PeerRoutesTrackOnlyCapableContacts)
{
    NyxSharedPtr<FakeRoute> const direct = alice->addRoute();
    EXPECT_EQ(alice->engine->getDefaultNotifierID(), alice->route->id());  // online: the default stays
    direct->onSendMessage(im("alice", "bob", "direct"));
    ASSERT_EQ(direct->written.size(), 1u);
    EXPECT_TRUE(direct->written[0]->getFieldExists(KALO_FLD_MSG_SEQ));  // stamped, but not awaited
    // Stamping already makes the pair, but nothing waits on it: until bob is known to be capable
    // he may never acknowledge, and the message would end in a false failure report.
    auto const pair = alice->engine->findReliableMessagingInfo("alice", "bob");
    EXPECT_EQ(pair->waitingCount(), 0u);
    EXPECT_EQ(utf8(alice->engine->getReliableMessagingStats()->sentNMsgP2P()), "1");

    // Bob is on the buddy list, and the list of his presence says he takes sequenced messages.
    NyxSharedPtr<KALOBuddyManagementModule> const buddyList(new KALOBuddyManagementModule);
    alice->service->registerModule(buddyList);
    NyxSharedPtr<KALOMessage> groups(new KALOMessage);
    groups->header.service = SVC_BUDDY_LIST;
    groups->header.status = 0;
    // Lists inside lists: the outer one, 318, holds the group Friends, and the inner one, 319,
    // holds its member bob. Fields 302 and 303 enclose a list, 300 and 301 an entry in it.
    for (auto const& [key, value] : std::vector<std::pair<unsigned, std::string>>{
             {302, "318"}, {300, "318"}, {65, "Friends"}, {302, "319"}, {300, "319"}, {7, "bob"},
             {301, "319"}, {303, "319"}, {301, "318"}, {303, "318"}})
        groups->appendField(key, str(value));
    buddyList->processMessage(groups);
    NyxSharedPtr<KALOMessage> buddies(new KALOMessage);
    buddies->header.service = SVC_BUDDY_INFO;
    buddies->header.status = 0;
    for (auto const& [key, value] : std::vector<std::pair<unsigned, std::string>>{
             {302, "318"}, {300, "318"}, {7, "bob"}, {10, "0"}, {13, "1"}, {244, std::to_string(0x200000 | 4)}, {301, "318"}, {303, "318"}})
        buddies->appendField(key, str(value));
    alice->engine->receiveMessage(alice->route->id(), buddies);
    EXPECT_EQ(alice->engine->isUserReliableMessagingCapable("bob", KALO_CloudOwn), 1);
    // Capability is kept by name and cloud, so bob on another cloud is not capable.
    EXPECT_EQ(alice->engine->isUserReliableMessagingCapable("bob", KALO_CloudWindowsLive), 0);
    EXPECT_EQ(alice->engine->isBuddyOnline(KALOIdentity::make("bob")), 1);
    // Sent on the same route as before; now that bob is capable the message is awaited, and the
    // count goes from 0 to 1.
    direct->onSendMessage(im("alice", "bob", "tracked"));
    EXPECT_EQ(pair->waitingCount(), 1u);
    // A logoff keeps the capability bits.
    NyxSharedPtr<KALOMessage> logoff(new KALOMessage);
    logoff->header.service = SVC_USER_LOGOFF;
    logoff->header.status = 1;
    logoff->appendField(7, str("bob"));
    alice->engine->receiveMessage(alice->route->id(), logoff);
    EXPECT_EQ(alice->engine->isUserReliableMessagingCapable("bob", KALO_CloudOwn), 1);
    EXPECT_EQ(alice->engine->isBuddyOnline(KALOIdentity::make("bob")), 0);
}

TEST_F(ReliableMessagingEngine, OfflineQueueCarriesWaitingMessagesAcrossAShortReconnection)
{
    // The limit lies between the two gaps: after 14s the message is still queued, after 16s it has
    // been dropped and reported.
    for (auto const& [gap, resent] : std::vector<std::pair<std::chrono::seconds, bool>>{{14s, true}, {16s, false}}) {
        // A new endpoint per round, so that the IDs begin at 0 again and the reports of one round
        // do not count in the other.
        alice.reset(new Endpoint("alice"));
        alice->route->onSendMessage(im("alice", "bob", "pending"));
        std::string const seq = fieldOf(alice->route->written[0], KALO_FLD_MSG_SEQ);
        alice->engine->connectionStateChanged(PrlS_Offline);
        EXPECT_EQ(alice->engine->offlineCount(), 1u);
        clock.advance(gap);
        if (!resent) {
            ASSERT_TRUE(pumpUntil([&] { return alice->engine->offlineCount() == 0; }));
        }
        // The route has to be there before online is reported, as that call sends the queue.
        NyxSharedPtr<FakeRoute> const again = alice->addRoute();
        alice->engine->connectionStateChanged(PrlS_Online);
        EXPECT_EQ(again->writtenOf(SVC_USER_HAS_MSG).size(), resent ? 1u : 0u) << gap.count();
        // A message the queue let go is reported to its sender, as one never acknowledged.
        EXPECT_EQ(alice->observer->numbers.size(), resent ? 0u : 1u) << gap.count();
        if (resent) {
            EXPECT_EQ(fieldOf(again->written[0], KALO_FLD_MSG_SEQ), seq);  // the same sequence carries on
        }
        // The pair keeps its session either way: the next message continues the numbering.
        again->onSendMessage(im("alice", "bob", "next"));
        unsigned int id = 0, session = 0;
        getMsgSeq(again->writtenOf(SVC_USER_HAS_MSG).back()->getField(KALO_FLD_MSG_SEQ), id, session);
        // "pending" had ID 0, so the next is 1 even when "pending" was dropped. A restart at 0 in
        // the same session would look to bob like a copy of an old message.
        EXPECT_EQ(id, 1u);
    }
}

TEST_F(ReliableMessagingEngine, SettingsAreCheckedBeforeTheyApply)
{
    NyxSharedPtr<KALOReliableMessagingSettings> s(new KALOReliableMessagingSettings);
    // Raised to 5, one above the default resend time-out of 4; otherwise a gap could be given up
    // before the resend that can fill it.
    s->giveUpTimeOut(4);  // not above the resend time-out
    s->minSizeReceiveQueue(30);
    s->maxSizeReceiveQueue(10);
    s->numberRetries(3);
    s->enableCaseInsensitiveMatching(0);
    alice->engine->setReliableMessagingSettings(s);
    auto const applied = alice->engine->settings();
    EXPECT_EQ(applied->giveUpTimeOut(), 5u);
    EXPECT_EQ(applied->sendTimeOut(), 4u);
    EXPECT_EQ(applied->maxSizeReceiveQueue(), 30u);
    EXPECT_EQ(applied->numberRetries(), 3u);
    EXPECT_EQ(applied->enableCaseInsensitiveMatching(), 0);  // no pair yet
    alice->route->onSendMessage(im("Alice", "BOB", "x"));
    EXPECT_TRUE(alice->engine->findReliableMessagingInfo("alice", "bob"));
    // From here on a pair exists, filed under names matched by the old rule, so this setting stays
    // at 0.
    s->enableCaseInsensitiveMatching(1);
    alice->engine->setReliableMessagingSettings(s);
    EXPECT_EQ(alice->engine->settings()->enableCaseInsensitiveMatching(), 0);
}

// Names are matched as the settings fold them, whether the pair was the last one used or not.
TEST_F(ReliableMessagingEngine, AcknowledgementNamesMatchAsTheSettingsFoldThem)
{
    struct Case {
        // Passed to enableCaseInsensitiveMatching, where 0 ignores case and 1 compares names
        // exactly, whatever the method's name suggests.
        int exactNames;
        bool otherPairBetween;
        bool cleared;
    } const cases[] = {{0, false, true}, {0, true, true}, {1, false, false}, {1, true, false}};
    for (Case const& c : cases) {
        alice.reset(new Endpoint("alice"));
        NyxSharedPtr<KALOReliableMessagingSettings> s(new KALOReliableMessagingSettings);
        s->enableCaseInsensitiveMatching(c.exactNames);
        alice->engine->setReliableMessagingSettings(s);
        alice->route->onSendMessage(im("alice", "bob", "hello"));
        // A message to carol makes hers the pair used last, so bob's has to be found by the full
        // lookup.
        if (c.otherPairBetween)
            alice->route->onSendMessage(im("alice", "carol", "hi"));
        alice->engine->receiveMessage(alice->route->id(),
                                      buildMsgAck("BoB", "Alice", fieldOf(alice->route->written[0], KALO_FLD_MSG_SEQ), 0, 0));
        EXPECT_EQ(alice->engine->findReliableMessagingInfo("alice", "bob")->waitingCount(), c.cleared ? 0u : 1u)
            << c.exactNames << c.otherPairBetween;
    }
}

TEST_F(ReliableMessagingEngine, ReportCountsAndDrains)
{
    alice->route->onSendMessage(im("alice", "bob", "one"));
    // Below the resend time-out, so nothing is resent, and exactly the time the report gives as
    // 1.5 for the acknowledged message.
    clock.advance(1500ms);
    settle();
    acknowledge(alice->route->written[0]);
    alice->engine->receiveMessage(alice->route->id(), fromBob(0, "in"));
    alice->engine->receiveMessage(alice->route->id(), fromBob(0, "in"));
    alice->engine->receiveMessage(alice->route->id(), im("bob", "alice", "plain"));
    auto const report = alice->engine->getReliableMessagingStats();
    EXPECT_EQ(utf8(report->sendRMsgServerOrig()), "1,1.5,0,0,1,0,0,0,0,0,0");
    EXPECT_EQ(utf8(report->rcvdRMsgServerOrig()), "1,1");
    EXPECT_EQ(utf8(report->rcvdAckServerOrig()), "1,0,0,0,0");
    EXPECT_EQ(utf8(report->rcvdNMsgServer()), "1");
    EXPECT_EQ(utf8(report->rcvdErrors()), "1,0,0,0,0,0,0,0,0,0");
    // Taking a report empties the counters, so a second one straight after holds zeros.
    auto const again = alice->engine->getReliableMessagingStats();
    EXPECT_EQ(utf8(again->sendRMsgServerOrig()), "0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(utf8(again->rcvdNMsgServer()), "0");
}

TEST_F(ReliableMessagingEngine, ALateCopyOfATrimmedMessageIsNotPostedAgain)
{
    unsigned int const route = alice->route->id();
    for (unsigned int id = 0; id < 40; ++id) {
        alice->engine->receiveMessage(route, fromBob(id, "m" + std::to_string(id)));
        clock.advance(50ms);
    }
    ASSERT_EQ(alice->route->posted.size(), 40u);
    auto const pair = alice->engine->findReliableMessagingInfo("alice", "bob");
    EXPECT_LE(pair->receiveQueueSize(), 31u);  // m0 has been trimmed
    // The queue no longer holds m0, so a copy cannot be recognised by finding its entry; it has to
    // be refused because its ID lies behind those already posted. It is still acknowledged, as bob
    // would otherwise go on resending.
    alice->engine->receiveMessage(route, fromBob(0, "m0", 0x77, 1));
    EXPECT_EQ(alice->route->posted.size(), 40u);
    EXPECT_EQ(alice->route->writtenOf(SVC_MSGACK).size(), 41u);  // acknowledged all the same
}

TEST_F(ReliableMessagingEngine, WhatPeersSendCannotGrowStateWithoutBound)
{
    unsigned int const route = alice->route->id();
    // Messages far ahead behind one gap: beyond the limit the gap is given up at once.
    alice->engine->receiveMessage(route, fromBob(0, "first"));
    // IDs further ahead are accepted as time passes, so the long pause lets numbers up to the
    // limit in; without it they would soon be out of range.
    clock.advance(1000s);
    unsigned int const limit = static_cast<unsigned int>(KALOReliableMessagingInfo::s_receiveQueueHardLimit);
    // IDs 2 to limit + 2 are limit + 1 messages; with "first" that makes limit + 2 posted once the
    // gap at 1 is given up.
    for (unsigned int id = 2; id < limit + 3; ++id)
        alice->engine->receiveMessage(route, fromBob(id, "x"));
    EXPECT_EQ(alice->route->posted.size(), limit + 2u);
    // A stranger per message: the pair table stays bounded.
    for (std::size_t i = 0; i < KALOReliableMessaging::s_pairLimit + 10; ++i)
        alice->engine->receiveMessage(route, im("stranger" + std::to_string(i), "alice", "hi"));
    EXPECT_LE(alice->engine->pairCount(), KALOReliableMessaging::s_pairLimit);
    // Messages with nowhere to go: the offline queue stays bounded.
    alice->engine->connectionStateChanged(PrlS_Offline);
    // Ten more than fit. The queue keeps the newest, and the ten let go are reported.
    for (std::size_t i = 0; i < KALOReliableMessaging::s_offlineLimit + 10; ++i)
        alice->engine->onSendMessage(alice->route->id(), im("alice", "bob", "queued"));
    EXPECT_EQ(alice->engine->offlineCount(), KALOReliableMessaging::s_offlineLimit);
    EXPECT_EQ(alice->observer->numbers.size(), 10u) << "the oldest, let go, are reported";
}

// What waits behind a gap when the connection goes waits on over the next one, in bob's order:
// his session goes on, and the first message to arrive then is not taken for his oldest.
TEST_F(ReliableMessagingEngine, AReconnectionKeepsWhatWaitedBehindAGapInOrderAndShowsNoResentCopyAgain)
{
    alice->engine->receiveMessage(alice->route->id(), fromBob(0, "zero"));
    alice->engine->receiveMessage(alice->route->id(), fromBob(2, "two"));  // acknowledged, waits for one
    alice->engine->removeNotifier({}, alice->route->id());
    alice->engine->connectionStateChanged(PrlS_Offline);
    advance(10s, 1s);  // no connection: nothing is given up into the void
    EXPECT_EQ(postedTexts(), (std::vector<std::string>{"zero"}));

    NyxSharedPtr<FakeRoute> const again = alice->addRoute();
    alice->engine->connectionStateChanged(PrlS_Online);
    // Bob had no acknowledgement for these and sends them again, the missing one among them.
    alice->engine->receiveMessage(again->id(), fromBob(3, "three"));
    alice->engine->receiveMessage(again->id(), fromBob(0, "zero", 0x77, 1));
    // Closes the gap: one, two and three are posted in a row. "two" was held from the old
    // connection, and its copy after this is acknowledged but not shown.
    alice->engine->receiveMessage(again->id(), fromBob(1, "one", 0x77, 1));
    alice->engine->receiveMessage(again->id(), fromBob(2, "two", 0x77, 1));
    std::vector<std::string> afterwards;
    for (auto const& m : again->posted)
        afterwards.push_back(fieldOf(m, KALO_FLD_MSG));
    EXPECT_EQ(afterwards, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(again->writtenOf(SVC_MSGACK).size(), 4u);  // every copy is still acknowledged
}

// A gap that is never filled is given up once a connection can take what waited behind it.
TEST_F(ReliableMessagingEngine, AGapLeftOpenOverAReconnectionIsGivenUpOnTheNextConnection)
{
    alice->engine->receiveMessage(alice->route->id(), fromBob(0, "zero"));
    alice->engine->receiveMessage(alice->route->id(), fromBob(2, "two"));
    alice->engine->connectionStateChanged(PrlS_Offline);
    NyxSharedPtr<FakeRoute> const again = alice->addRoute();
    alice->engine->connectionStateChanged(PrlS_Online);
    // 12s leave room for the 5s give-up time to run in full on the new connection.
    ASSERT_TRUE(advanceUntil([&] { return again->posted.size() == 1; }, 12s));
    EXPECT_EQ(fieldOf(again->posted[0], KALO_FLD_MSG), "two");
    alice->engine->receiveMessage(again->id(), fromBob(3, "three"));
    ASSERT_EQ(again->posted.size(), 2u);
    EXPECT_EQ(fieldOf(again->posted[1], KALO_FLD_MSG), "three");
}

// Bob's engine started a new session while alice was away: what waited in the old one is posted
// first, then the new session from its first message to arrive.
TEST_F(ReliableMessagingEngine, ANewSessionAfterAReconnectionPostsTheOldSessionsHeldMessagesFirst)
{
    alice->engine->receiveMessage(alice->route->id(), fromBob(0, "zero"));
    alice->engine->receiveMessage(alice->route->id(), fromBob(2, "two"));
    alice->engine->removeNotifier({}, alice->route->id());
    alice->engine->connectionStateChanged(PrlS_Offline);
    EXPECT_EQ(postedTexts(), (std::vector<std::string>{"zero"}));

    NyxSharedPtr<FakeRoute> const again = alice->addRoute();
    alice->engine->connectionStateChanged(PrlS_Online);
    // Session 0x78 in place of 0x77, with IDs starting at 0 again. The gap at 1 in the old session
    // is not going to be filled, so "two" is released first, and the new numbers are not compared
    // with the old.
    alice->engine->receiveMessage(again->id(), fromBob(0, "new zero", 0x78));
    alice->engine->receiveMessage(again->id(), fromBob(1, "new one", 0x78));
    std::vector<std::string> afterwards;
    for (auto const& m : again->posted)
        afterwards.push_back(fieldOf(m, KALO_FLD_MSG));
    EXPECT_EQ(afterwards, (std::vector<std::string>{"two", "new zero", "new one"}));
}

// A sign-in can complete after its connection is gone: the offline queue then waits for the next
// connection, and leaves oldest first, whichever way its messages came into it.
TEST_F(ReliableMessagingEngine, TheOfflineQueueWaitsForARouteAndLeavesInSequenceOrder)
{
    unsigned int const first = alice->route->id();
    alice->route->onSendMessage(im("alice", "bob", "one"));
    alice->route->onSendMessage(im("alice", "bob", "two"));
    alice->engine->removeNotifier({}, first);
    // With no route left, this "two" goes straight into the offline queue, while "one" and "two"
    // also wait in the pair and join it when offline is reported. That makes three entries, with a
    // "two" in first.
    alice->engine->sendMessageToDefaultNotifier(first, alice->route->written[1]);  // a resend the route still held
    alice->engine->connectionStateChanged(PrlS_Offline);
    // Without a route the queue must stay whole, neither sent into nothing nor reported as failed.
    alice->engine->connectionStateChanged(PrlS_Online);  // no route
    alice->engine->connectionStateChanged(PrlS_Offline);
    EXPECT_EQ(alice->engine->offlineCount(), 3u);

    NyxSharedPtr<FakeRoute> const again = alice->addRoute();
    alice->engine->connectionStateChanged(PrlS_Online);
    std::vector<std::string> resent;
    for (auto const& m : again->writtenOf(SVC_USER_HAS_MSG))
        resent.push_back(fieldOf(m, KALO_FLD_MSG));
    // Sorted by sequence, so "one" leads although it came in after a "two". Both copies of "two"
    // go out; a receiver drops the second as a duplicate.
    EXPECT_EQ(resent, (std::vector<std::string>{"one", "two", "two"}));
    EXPECT_TRUE(alice->observer->numbers.empty());
}

// The generator replayed from one seed offers the same first session each time: a live pair's
// session is refused, a forgotten pair's session may be issued again.
TEST_F(ReliableMessagingEngine, NewSessionsAvoidTheLivePairsOnly)
{
    KALOReliableMessaging& engine = *alice->engine;
    auto const sessionOfNewPair = [&](std::string const& target) {
        NyxPseudoRandom::rand();  // seeded once from noise; the seed below replaces it
        std::srand(4242);
        return engine.getReliableMessagingInfo("alice", target)->getCurrentSeqSession();
    };
    unsigned int const first = sessionOfNewPair("first");
    // The generator offers the session that "first" still holds, so another has to be drawn.
    EXPECT_NE(sessionOfNewPair("second"), first);
    // Filling the table to its limit forgets the pair used longest ago: "first".
    for (std::size_t i = 0; engine.pairCount() < KALOReliableMessaging::s_pairLimit; ++i)
        engine.getReliableMessagingInfo("alice", "filler" + std::to_string(i));
    engine.getReliableMessagingInfo("alice", "one more");
    // The find call does not create a pair, unlike the get call, so it can show that this one is
    // gone.
    ASSERT_FALSE(engine.findReliableMessagingInfo("alice", "first"));
    EXPECT_EQ(sessionOfNewPair("third"), first);
}

// Captures the lines of the reliable-messaging log.
class LineCapture : public NyxLogAppender {
public:
    std::vector<std::string> lines;
    void close() override {}
    void append(NyxSharedPtr<NyxBuffer<char> const> bytes) override { lines.emplace_back(bytes->data(), bytes->length()); }
    bool has(std::string const& part) const
    {
        for (auto const& line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(ReliableMessagingEngine, DiagnosticsGoToTheConfiguredLoggerOnly)
{
    for (std::string const name : {"", "test.rm.lines"}) {
        NyxSharedPtr<KALOConfigurationDatabaseUniversal> configuration(new KALOConfigurationDatabaseUniversal);
        configuration->setReliableMessagingLoggerName(str(name));
        NyxSharedPtr<LineCapture> capture(new LineCapture);
        NyxLog::logger(NyxString::make("test.rm.lines"))->addAppender(capture);
        // The level is raised on the engine's own logger and set back to Inherit at the end, as a
        // logger is looked up by name and would otherwise stay at Debug for later tests.
        NyxLog::logger(KALOReliableMessaging::loggingName())->setLevel(NyxLogLevel::Debug);
        // Made after the appender and the level are set, so that what the engine logs while
        // starting is captured as well.
        alice.reset(new Endpoint("alice", configuration));
        alice->engine->receiveMessage(alice->route->id(), fromBob(0, "x"));
        alice->engine->receiveMessage(alice->route->id(), fromBob(0, "x"));
        if (name.empty()) {
            EXPECT_TRUE(capture->lines.empty());
            continue;
        }
        std::string const prefix = std::to_string(alice->engine->getInstanceID()) + ": ";
        EXPECT_TRUE(capture->has(prefix + "(receiveMessage) Dropping duplicate message. M0*"));
        EXPECT_TRUE(capture->has("(displayReliableMessagingSettings) Current reliable messaging settings: enable = true"));
        EXPECT_TRUE(capture->has("(logReceiveQueue) alice:bob (0x0;0x77) Receive Queue(1) Last=M0("));
        EXPECT_TRUE(capture->has("==> 429: 0000000000000077"));
    }
    NyxLog::logger(KALOReliableMessaging::loggingName())->setLevel(NyxLogLevel::Inherit);
}

// Two engines on a wire that loses 10% and duplicates 5% of the packets, both ways.
TEST_F(ReliableMessagingEngine, LossyWireLosesDuplicatesAndReordersNothing)
{
    Endpoint bob("bob");
    // Resends come well inside the receiver's give-up time, and often enough that no message runs
    // out of them.
    NyxSharedPtr<KALOReliableMessagingSettings> settings(new KALOReliableMessagingSettings);
    settings->sendTimeOut(1);
    settings->giveUpTimeOut(10);
    settings->numberRetries(8);
    for (auto const& engine : {alice->engine, bob.engine})
        engine->setReliableMessagingSettings(settings);
    std::mt19937 random(23);
    std::uniform_int_distribution<int> percent(0, 99);
    // Packets queue here instead of going straight to the other engine, so one engine is not
    // entered from inside a send of the other.
    std::vector<std::pair<NyxSharedPtr<KALOReliableMessaging>, NyxSharedPtr<KALOMessage>>> inFlight;
    std::size_t dropped = 0, duplicated = 0;
    auto const lossy = [&](NyxSharedPtr<KALOReliableMessaging> to) {
        // `to` is captured by value because it is a parameter that is gone once lossy returns; the
        // counters and the queue live as long as the test body.
        return [&, to](NyxSharedPtr<KALOMessage> const& m) {
            int const roll = percent(random);
            // 0 to 9 loses the packet, 10 to 14 sends it twice and 15 to 99 once: 10%, 5% and 85%.
            if (roll < 10) {
                ++dropped;
                return;
            }
            // A copy, because the sender keeps its message for a resend and may change the resend
            // count in it while this one is under way.
            inFlight.emplace_back(to, copyOf(*m));
            if (roll < 15) {
                ++duplicated;
                inFlight.emplace_back(to, copyOf(*m));
            }
        };
    };
    alice->route->wire = lossy(bob.engine);
    bob.route->wire = lossy(alice->engine);
    auto const deliverAll = [&] {
        while (!inFlight.empty()) {
            // Taken by value before the erase: receiving can write an acknowledgement, which is
            // added to inFlight and could invalidate a reference into it.
            auto const [to, m] = inFlight.front();
            inFlight.erase(inFlight.begin());
            to->receiveMessage(to->getDefaultNotifierID(), m);
        }
    };
    int const total = 10000;
    for (int i = 0; i < total; ++i) {
        alice->route->onSendMessage(im("alice", "bob", std::to_string(i)));
        deliverAll();
        clock.advance(20ms);  // 50 a second, as a person or a script would send
        // 50 messages are one second of clock time, equal to the resend time-out set above, so
        // timers get to run about when they fall due.
        if (i % 50 == 0)
            settle();
    }
    auto const pair = alice->engine->findReliableMessagingInfo("alice", "bob");
    // Ends when nothing waits or is set to be resent, or after 40 rounds, 40s of clock time, so a
    // message that never gets through fails the checks below rather than hanging the test.
    for (int round = 0; round < 40 && (pair->waitingCount() || pair->resendCount()); ++round) {
        advance(1s, 250ms);
        deliverAll();
    }
    std::vector<std::string> received;
    for (auto const& m : bob.route->posted)
        received.push_back(fieldOf(m, KALO_FLD_MSG));
    std::vector<std::string> expected;
    for (int i = 0; i < total; ++i)
        expected.push_back(std::to_string(i));
    // Messages and their acknowledgements make roughly 20000 packets, so about 2000 losses and
    // 1000 duplicates are to be expected; the bounds leave wide room.
    EXPECT_GT(dropped, 1000u);
    EXPECT_GT(duplicated, 300u);
    EXPECT_EQ(received.size(), expected.size());
    // The four-iterator form stops at the end of the shorter list, so a missing tail is caught by
    // the size check above and not here.
    auto const mismatch = std::mismatch(received.begin(), received.end(), expected.begin(), expected.end());
    EXPECT_TRUE(mismatch.first == received.end()) << "out of order at " << (mismatch.first - received.begin()) << ": "
                                                  << (mismatch.first == received.end() ? "" : *mismatch.first) << " mark "
                                                  << (mismatch.first == received.end() ? -1 : bob.route->posted[mismatch.first - received.begin()]->reliableDeliveryMark);
    std::printf("lossy wire: %d messages, %zu packets dropped, %zu duplicated; %zu delivered, in order: %s, "
                "reported failed: %zu\n",
                total, dropped, duplicated, received.size(), received == expected ? "yes" : "no",
                alice->observer->numbers.size());
}

}  // namespace
