#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxSharedPtr.h"
#include "nyx/Common/NyxWeakPtr.h"
#include "nyx/Errors/NyxException.h"
#include "nyx/Network/NyxIPAddress.h"

namespace {

// Counts its destructions so that tests can see exactly when an object dies.
class Tracked : public virtual NyxObject {
public:
    explicit Tracked(std::atomic<int>* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Tracked() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }

private:
    std::atomic<int>* m_destroyed;
};

class Base : public virtual NyxObject {};
class Derived : public Tracked, public Base {
public:
    using Tracked::Tracked;
};
class Unrelated : public virtual NyxObject {};

// Releases another object from its destructor, as owners of members do.
class Owner : public virtual NyxObject {
public:
    explicit Owner(NyxSharedPtr<Tracked> member) : m_member(std::move(member)) {}

private:
    NyxSharedPtr<Tracked> m_member;
};

std::string expectedDescription(NyxObject const& object, int strong, long weak)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s@%p (%d/%ld strong/weak refs)", typeid(object).name(),
        static_cast<void const*>(&object), strong, weak);
    return text;
}

TEST(NyxObject, DescriptionShowsClassAddressAndCounts)
{
    auto* raw = new Tracked();
    EXPECT_EQ(expectedDescription(*raw, 0, 1), raw->toString(1));
    NyxSharedPtr<Tracked> strong(raw);
    NyxWeakPtr<Tracked> weak(strong.makeWeak());
    char const* description = raw->toString(1);
    EXPECT_EQ(expectedDescription(*raw, 1, 2), description);
    EXPECT_EQ(description, raw->stringRepresentation());

    EXPECT_STREQ(typeid(Tracked).name(), raw->toString(0));
    EXPECT_EQ(nullptr, raw->stringRepresentation());
}

TEST(NyxObject, CopyAndAssignmentNeverShareIdentity)
{
    NyxSharedPtr<Tracked> source(new Tracked());
    NyxSharedPtr<Tracked> extra = source;
    NyxWeakPtr<Tracked> weak(source.get());
    source->setStringRepresentation("source");

    NyxSharedPtr<Tracked> copy(new Tracked(*source));
    EXPECT_EQ(1, copy->strongReferenceCount());
    EXPECT_NE(source->lifeline(), copy->lifeline());
    EXPECT_EQ(nullptr, copy->stringRepresentation());

    *copy = *source;
    EXPECT_EQ(1, copy->strongReferenceCount());
    EXPECT_EQ(2, source->strongReferenceCount());
    EXPECT_NE(source->lifeline(), copy->lifeline());
    EXPECT_EQ(nullptr, copy->stringRepresentation());
    EXPECT_STREQ("source", source->stringRepresentation());
}

TEST(NyxSharedPtr, TakingItsOwnTargetKeepsTheObjectAlive)
{
    std::atomic<int> destroyed{0};
    NyxSharedPtr<Tracked> strong(new Tracked(&destroyed));
    NyxSharedPtr<Tracked>& alias = strong;
    strong = alias;
    strong.reset(strong.get());
    strong.reset(alias);
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(1, strong->strongReferenceCount());
    strong.reset();
    EXPECT_EQ(1, destroyed);
}

TEST(NyxSharedPtr, IndependentReferencesFromOneRawPointerShareOneCount)
{
    std::atomic<int> destroyed{0};
    auto* raw = new Tracked(&destroyed);
    NyxSharedPtr<Tracked> first(raw);
    NyxSharedPtr<NyxObject> second(static_cast<NyxObject*>(raw));
    EXPECT_EQ(2, raw->strongReferenceCount());
    first.reset();
    EXPECT_EQ(0, destroyed);
    second.reset();
    EXPECT_EQ(1, destroyed);
}

// Keeps a strong reference to itself from its constructor on, until released.
class OwnsItself : public Tracked {
public:
    explicit OwnsItself(std::atomic<int>* destroyed) : Tracked(destroyed), self(this) {}
    NyxSharedPtr<OwnsItself> self;
};

// A new object's first strong reference from its plain pointer is taken without an atomic add, but
// only while nothing owns the object yet: whatever took a unit before is counted.
TEST(NyxSharedPtr, ReferenceFromARawPointerCountsTheUnitsTakenBefore)
{
    struct Case {
        char const* name;
        // Makes the object, takes what comes before the reference under test, and gives the count
        // expected once that reference is taken.
        std::function<int(std::atomic<int>&, Tracked*&, std::vector<NyxSharedPtr<Tracked>>&)> before;
    };
    Case const cases[] = {
        {"nothing", [](auto& destroyed, Tracked*& raw, auto&) { raw = new Tracked(&destroyed); return 1; }},
        {"promoted from a weak reference", [](auto& destroyed, Tracked*& raw, auto& kept) {
             raw = new Tracked(&destroyed);
             kept.push_back(NyxWeakPtr<Tracked>(raw).makeStrong());
             return 2;
         }},
        {"owned by its constructor", [](auto& destroyed, Tracked*& raw, auto&) {
             raw = new OwnsItself(&destroyed);
             return 2;
         }},
        {"another object made since", [](auto& destroyed, Tracked*& raw, auto& kept) {
             raw = new Tracked(&destroyed);
             kept.push_back(NyxSharedPtr<Tracked>(raw));
             kept.push_back(NyxSharedPtr<Tracked>(new Tracked));
             return 2;
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> destroyed{0};
        Tracked* raw = nullptr;
        std::vector<NyxSharedPtr<Tracked>> kept;
        int const expected = c.before(destroyed, raw, kept);
        NyxSharedPtr<Tracked> reference(raw);
        EXPECT_EQ(expected, raw->strongReferenceCount());
        kept.clear();
        if (auto* owner = dynamic_cast<OwnsItself*>(raw))
            owner->self.reset();
        EXPECT_EQ(0, destroyed);
        reference.reset();
        EXPECT_EQ(1, destroyed);
    }
}

TEST(NyxSharedPtr, CastsAndCopies)
{
    NyxSharedPtr<Derived> derived(new Derived());
    NyxSharedPtr<NyxObject> object = derived;
    EXPECT_EQ(derived.get(), object.dynamicCast<Derived>().get());
    EXPECT_EQ(static_cast<Base*>(derived.get()), object.dynamicCast<Base>().get());
    EXPECT_EQ(nullptr, object.dynamicCast<Unrelated>().get());
    EXPECT_EQ(2, derived->strongReferenceCount()) << "a cast whose result is gone holds no count";

    NyxSharedPtr<Tracked const> constant = derived.dynamicCast<Tracked>();
    NyxSharedPtr<Tracked> mutableAgain = constant.constCast<Tracked>();
    EXPECT_EQ(static_cast<Tracked*>(derived.get()), mutableAgain.get());

    NyxSharedPtr<Tracked> copied = mutableAgain.copy();
    ASSERT_NE(nullptr, copied.get());
    EXPECT_NE(mutableAgain.get(), copied.get());
    EXPECT_EQ(1, copied->strongReferenceCount());

    EXPECT_EQ(nullptr, NyxSharedPtr<Tracked>().copy().get());
    EXPECT_EQ(nullptr, NyxSharedPtr<Tracked>().dynamicCast<Base>().get());
}

TEST(NyxSharedPtr, SwapExchangesTargetsWithoutCounting)
{
    NyxSharedPtr<Tracked> a(new Tracked());
    NyxSharedPtr<Tracked> b(new Tracked());
    Tracked* rawA = a.get();
    a.swap(b);
    EXPECT_EQ(rawA, b.get());
    EXPECT_EQ(1, a->strongReferenceCount());
    EXPECT_EQ(1, b->strongReferenceCount());
    EXPECT_TRUE(NyxSharedPtr<Tracked>() == NyxSharedPtr<Tracked>(static_cast<Tracked*>(nullptr)));
    EXPECT_TRUE(a != b);
}

TEST(NyxSharedPtr, ReleasingAnOwnerReleasesItsMembersWithoutBlocking)
{
    std::atomic<int> destroyed{0};
    NyxSharedPtr<Tracked> member(new Tracked(&destroyed));
    NyxWeakPtr<Tracked> memberWeak = member.makeWeak();
    NyxSharedPtr<Owner> owner(new Owner(member));
    member.reset();
    owner.reset();
    EXPECT_EQ(1, destroyed);
    EXPECT_FALSE(memberWeak.isValid());
}

TEST(NyxWeakPtr, ValidBeforeTheFirstStrongReference)
{
    auto* raw = new Tracked();
    NyxWeakPtr<Tracked> weak(raw);
    EXPECT_TRUE(weak.isValid());
    EXPECT_EQ(raw, weak.get());
    NyxSharedPtr<Tracked> strong = weak.makeStrong();
    EXPECT_EQ(raw, strong.get());
    EXPECT_EQ(1, raw->strongReferenceCount());
}

TEST(NyxWeakPtr, EveryWeakReferenceDiesWithTheLastStrongOne)
{
    std::atomic<int> destroyed{0};
    NyxSharedPtr<Derived> strong(new Derived(&destroyed));
    NyxWeakPtr<Derived> weak = strong.makeWeak();
    NyxWeakPtr<Base> asBase(weak);
    NyxWeakPtr<NyxObject> asObject(strong.get());
    NyxRefCounter::ObjectLifeline* record = strong->lifeline();

    strong.reset();
    EXPECT_EQ(1, destroyed);
    for (bool valid : {weak.isValid(), asBase.isValid(), asObject.isValid()})
        EXPECT_FALSE(valid);
    EXPECT_EQ(nullptr, weak.makeStrong().get());
    EXPECT_EQ(nullptr, asBase.makeStrong().get());
    EXPECT_EQ(nullptr, NyxSharedPtr<NyxObject>(asObject).get());
    EXPECT_THROW(weak.get(), NyxBadWeakPtrException);
    EXPECT_THROW((void)asBase->toString(), NyxBadWeakPtrException);

    // Converting a dead reference reads nothing of the object and stays invalid.
    NyxWeakPtr<Base> convertedLate(weak);
    EXPECT_FALSE(convertedLate.isValid());

    EXPECT_EQ(4, record->use_count()) << "the lifeline outlives the object while weak references hold it";
    weak.reset();
    asBase.reset();
    asObject.reset();
    EXPECT_EQ(1, record->use_count());
    convertedLate.reset(); // frees it: a sanitizer build reports a lifeline left behind
}

TEST(NyxWeakPtr, ObjectDestroyedWithoutStrongReferencesInvalidatesThem)
{
    NyxWeakPtr<Tracked> weak;
    {
        Tracked onStack;
        weak.reset(&onStack);
        EXPECT_TRUE(weak.isValid());
    }
    EXPECT_FALSE(weak.isValid());
    EXPECT_EQ(nullptr, weak.makeStrong().get());
}

// Objects whose lifeline may or may not share their block.
class Plain : public NyxObject {};
class alignas(64) OverAligned : public NyxObject {};
struct HoldsAMember {
    Plain member;
};
// Its member is constructed inside its block before its own object base.
class MemberFirst : public HoldsAMember, public Plain {};

TEST(NyxWeakPtr, WeakReferencesOutliveObjectsHoweverTheyWereMade)
{
    // A sanitizer build reports a block or lifeline freed while a reference holds it, or left behind.
    auto expectOutlived = [](char const* how, std::vector<NyxObject*> const& objects, auto destroy) {
        std::vector<NyxWeakPtr<NyxObject>> weak(objects.begin(), objects.end());
        std::vector<NyxWeakPtr<NyxObject>> copies = weak;
        destroy();
        for (std::size_t i = 0; i < objects.size(); ++i) {
            EXPECT_FALSE(weak[i].isValid()) << how;
            EXPECT_EQ(nullptr, copies[i].makeStrong().get()) << how;
        }
    };
    NyxSharedPtr<Plain> shared(new Plain());
    expectOutlived("made with new", {shared.get()}, [&] { shared.reset(); });
    auto* deleted = new Plain();
    expectOutlived("deleted directly", {deleted}, [&] { delete deleted; });
    NyxSharedPtr<OverAligned> overAligned(new OverAligned());
    expectOutlived("over-aligned", {overAligned.get()}, [&] { overAligned.reset(); });
    alignas(Plain) unsigned char place[sizeof(Plain)];
    auto* placed = new (place) Plain();
    expectOutlived("placed", {placed}, [&] { placed->~Plain(); });
    NyxSharedPtr<MemberFirst> outer(new MemberFirst());
    expectOutlived("with a member made first", {outer.get(), &outer->member}, [&] { outer.reset(); });
    std::atomic<int> destroyed{0};
    NyxSharedPtr<Owner> owner(new Owner(NyxSharedPtr<Tracked>(new Tracked(&destroyed))));
    expectOutlived("made while its arguments were", {owner.get()}, [&] { owner.reset(); });
    EXPECT_EQ(1, destroyed);
}

TEST(NyxWeakPtr, EmptyReferencesAndCheckedSwap)
{
    NyxWeakPtr<Tracked> empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(nullptr, empty.unsafeGet());
    EXPECT_EQ(nullptr, empty.makeStrong().get());
    EXPECT_THROW(empty.get(), NyxBadWeakPtrException);

    NyxSharedPtr<Tracked> strong(new Tracked());
    NyxWeakPtr<Tracked> weak = strong.makeWeak();
    EXPECT_THROW(empty.swap(weak, 1), NyxBadWeakPtrException);
    EXPECT_EQ(strong.get(), weak.unsafeGet()) << "a refused swap changes nothing";
    empty.swap(weak, 0);
    EXPECT_EQ(strong.get(), empty.get());
    EXPECT_EQ(nullptr, weak.unsafeGet());
    weak = empty;
    weak = weak;
    EXPECT_TRUE(weak == empty);
    EXPECT_EQ(3, strong->lifeline()->use_count());
}

// Whether the object lock of a lifeline can be taken within a second: a thread that died holding
// it, or an object deleted under it, shows as a lock that never frees. Another thread may still
// take it for a moment meanwhile, to find the object dead.
bool lockFreesSoon(NyxRefCounter::ObjectLifeline& lifeline)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::uintptr_t me = reinterpret_cast<std::uintptr_t>(&deadline);
    while (!cas(&lifeline.owner, 0, me)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    lifeline.owner.store(0);
    return true;
}

// Checks, when it dies, that it died the sound way: its lifeline already reads dead (no weak
// reference can promote it any more) and its lock is not held across its deletion.
class Mortal : public virtual NyxObject {
public:
    explicit Mortal(std::atomic<int>* deaths) : m_deaths(deaths) {}
    ~Mortal() override
    {
        EXPECT_TRUE(objectDestroyed());
        EXPECT_TRUE(lockFreesSoon(*lifeline()));
        ++*m_deaths;
    }

private:
    std::atomic<int>* m_deaths;
};

// Starts its threads together, so that what they do races as closely as possible.
class StartLine {
public:
    explicit StartLine(int runners) : m_runners(runners) {}
    void arriveAndWait()
    {
        ++m_arrived;
        while (m_arrived.load() < m_runners)
            std::this_thread::yield();
    }

private:
    int const m_runners;
    std::atomic<int> m_arrived{0};
};

// Promoters race the release of the last strong references, which several threads drop at once
// (so that lock-free drops of units meet the locked drop of the last one): each promoter gets the
// live object or an empty reference, and the object dies exactly once, after every promoted
// reference is gone.
TEST(NyxWeakPtr, MakeStrongRacingTheLastReleasesNeverYieldsADeadObject)
{
    constexpr int rounds = 200;
    constexpr int holders = 3;
    constexpr int promoters = 3;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> deaths{0};
        StartLine start(holders + promoters);
        NyxSharedPtr<Mortal> object(new Mortal(&deaths));
        NyxWeakPtr<Mortal> weak = object.makeWeak();
        std::vector<std::thread> threads;
        for (int i = 0; i < holders; ++i) {
            threads.emplace_back([&start, held = object]() mutable {
                start.arriveAndWait();
                held.reset();
            });
        }
        object.reset();
        for (int i = 0; i < promoters; ++i) {
            threads.emplace_back([&] {
                NyxWeakPtr<Mortal> mine = weak;
                start.arriveAndWait();
                for (int n = 0; n < 1000; ++n) {
                    NyxSharedPtr<Mortal> promoted = mine.makeStrong();
                    if (!promoted)
                        break;
                    EXPECT_EQ(0, deaths.load());
                    EXPECT_GE(promoted->strongReferenceCount(), 1);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        ASSERT_EQ(1, deaths.load()) << "round " << round;
        ASSERT_FALSE(weak.isValid());
    }
}

// The lifeline is made by the first weak reference. Threads that hold a strong reference each take
// a first weak one and drop their strong one at once: they all share one lifeline, a promotion
// after the last drop finds the object dead, and the object dies exactly once.
TEST(NyxWeakPtr, FirstWeakReferencesTakenWhileTheLastStrongOnesDrop)
{
    constexpr int rounds = 300;
    constexpr int holders = 4;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> deaths{0};
        StartLine start(holders);
        NyxSharedPtr<Mortal> object(new Mortal(&deaths));
        std::vector<NyxWeakPtr<Mortal>> weaks(holders);
        std::vector<std::thread> threads;
        for (int i = 0; i < holders; ++i) {
            threads.emplace_back([&start, &weaks, &deaths, i, held = object]() mutable {
                start.arriveAndWait();
                if (i % 2 == 0)
                    weaks[i] = held.makeWeak();
                held.reset();
                if (i % 2 != 0)
                    return;
                if (NyxSharedPtr<Mortal> promoted = weaks[i].makeStrong()) {
                    EXPECT_EQ(0, deaths.load());
                }
            });
        }
        object.reset();
        for (auto& thread : threads)
            thread.join();
        ASSERT_EQ(1, deaths.load()) << "round " << round;
        for (int i = 0; i < holders; i += 2) {
            EXPECT_FALSE(weaks[i].isValid());
            EXPECT_EQ(nullptr, weaks[i].makeStrong().get());
        }
    }
}

// An object that never had a weak reference dies with its last strong one; a weak reference taken
// by its destructor (as owners unhooking themselves do) is invalid from the start.
class TakesWeakReferenceWhileDying : public virtual NyxObject {
public:
    explicit TakesWeakReferenceWhileDying(NyxWeakPtr<NyxObject>* taken) : m_taken(taken) {}
    ~TakesWeakReferenceWhileDying() override
    {
        EXPECT_TRUE(objectDestroyed());
        m_taken->reset(this);
        EXPECT_FALSE(m_taken->isValid());
        EXPECT_EQ(nullptr, m_taken->makeStrong().get());
    }

private:
    NyxWeakPtr<NyxObject>* m_taken;
};

TEST(NyxWeakPtr, WeakReferenceTakenByTheDestructorOfAnObjectWithoutOneIsInvalid)
{
    NyxWeakPtr<NyxObject> taken;
    NyxSharedPtr<TakesWeakReferenceWhileDying> object(new TakesWeakReferenceWhileDying(&taken));
    NyxSharedPtr<TakesWeakReferenceWhileDying> second = object;
    EXPECT_FALSE(object->objectDestroyed());
    object.reset();
    second.reset();
    EXPECT_FALSE(taken.isValid());
}

// Copies and releases of one object on many threads at once keep one exact count.
TEST(NyxSharedPtr, ConcurrentCopiesKeepAnExactCount)
{
    std::atomic<int> deaths{0};
    NyxSharedPtr<Mortal> shared(new Mortal(&deaths));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 2000; ++n) {
                NyxSharedPtr<Mortal> copy = shared;
                NyxWeakPtr<Mortal> weak = copy.makeWeak();
                NyxSharedPtr<Mortal> promoted = weak.makeStrong();
                ASSERT_NE(nullptr, promoted.get());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(1, shared->strongReferenceCount());
    shared.reset();
    EXPECT_EQ(1, deaths);
}

// Weak references copied and dropped on other threads while the object dies stay sound: each
// sees the object alive or dead, and the record goes with the last of them (a sanitizer build
// reports any use after it is freed, or a record never freed).
TEST(NyxWeakPtr, WeakReferencesOnManyThreadsOutliveTheObjectSafely)
{
    constexpr int threadsCount = 4;
    std::atomic<int> deaths{0};
    StartLine start(threadsCount + 1);
    NyxSharedPtr<Mortal> object(new Mortal(&deaths));
    NyxWeakPtr<Mortal> weak = object.makeWeak();
    NyxRefCounter::ObjectLifeline* record = object->lifeline();
    std::vector<std::thread> threads;
    for (int i = 0; i < threadsCount; ++i) {
        threads.emplace_back([&start, &deaths, mine = weak] {
            start.arriveAndWait();
            for (int n = 0; n < 2000; ++n) {
                bool died = deaths.load() != 0;
                NyxWeakPtr<Mortal> copy = mine;
                NyxWeakPtr<NyxObject> asObject(copy);
                if (died) {
                    EXPECT_FALSE(copy.isValid());
                    EXPECT_EQ(nullptr, asObject.makeStrong().get());
                }
            }
        });
    }
    start.arriveAndWait();
    object.reset();
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(1, deaths.load());
    EXPECT_EQ(1, record->use_count()) << "only the weak reference still holds the lifeline";
}

// Tracing at verbose levels describes the same objects (listeners, emitters, event data) on every
// run loop's thread at once: their descriptions are cleared, or published with the same text,
// while another thread does the same.
TEST(NyxObject, DescribedOnTwoThreadsAtOnce)
{
    NyxSharedPtr<Tracked> plain(new Tracked());
    plain->toString(1);
    NyxSharedPtr<NyxIPAddress> address(new NyxIPAddress);
    NyxError error;
    address->fromString(NyxString::make("10.1.2.3"), error);
    address->setPort(80);
    struct Case {
        NyxObject const* object;
        std::string expected;
    } const cases[] = {{plain.get(), typeid(Tracked).name()}, {address.get(), "10.1.2.3:80"}};
    StartLine start(2);
    auto describe = [&] {
        start.arriveAndWait();
        for (int n = 0; n < 2000; ++n)
            for (Case const& c : cases)
                ASSERT_EQ(c.expected, c.object->toString(0));
    };
    std::thread other(describe);
    describe();
    other.join();
    EXPECT_EQ(nullptr, plain->stringRepresentation());
    EXPECT_STREQ("10.1.2.3:80", address->stringRepresentation());
}

// Promotion and conversion to a base take no lock: they finish while the object lock is held.
TEST(NyxWeakPtr, PromotionWhileTheObjectLockIsHeld)
{
    NyxSharedPtr<Derived> object(new Derived());
    NyxWeakPtr<Derived> weak = object.makeWeak();
    NyxRefCounter::ObjectLifeline& lifeline = *object->lifeline();
    std::uintptr_t const holder = reinterpret_cast<std::uintptr_t>(&lifeline);
    ASSERT_TRUE(cas(&lifeline.owner, 0, holder));
    auto promoted = std::async(std::launch::async, [&] {
        NyxWeakPtr<Base> asBase(weak);
        return weak.makeStrong().get() == object.get() && asBase.makeStrong().get() == object.get();
    });
    bool const finished = promoted.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    lifeline.owner.store(0);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(promoted.get());
}

} // namespace
