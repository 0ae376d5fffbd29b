/*
 * Checks the statistics collector, which stores text under integer ids and renders it as lists or
 * as a sectioned report. Tests write through the callstat functions and compare the rendered
 * strings whole, so separators, order and cleaning of the text are all pinned. Output strings are
 * filled with a marker before a lookup that should fail, which shows whether the call left them
 * alone. The Collector helper ties a handle's life to a scope, and the stale handle test manages
 * its own handle to use it after the destroy.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvcl/tests/TestSupport.h"
#include "prldm/callstat/callstat.h"

namespace {

// A collector for one test, freed at its end.
class Collector {
public:
    Collector() : handle_(callstat_create()) {}
    // Owns the handle, hence no copying: a copy would destroy the same collector a second time.
    ~Collector() { callstat_destroy(handle_); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Lets a Collector be passed straight to the callstat functions.
    operator tag_service_handle() const { return handle_; }

    std::string value(int id) const
    {
        // A lookup that finds nothing leaves the string alone, so this marker comes back for an
        // absent id and differs from a stored empty value.
        std::string out = "<absent>";
        callstat_getstats_by_name(handle_, id, out);
        return out;
    }
    std::string all() const
    {
        std::string first, every;
        // The first string receives the ids below 500 and the second the complete list, which is
        // the one returned.
        callstat_getstats(handle_, first, every);
        return every;
    }

private:
    tag_service_handle handle_;
};

} // namespace

TEST(CallStat, AppendAndReplaceModes)
{
    // Each row runs its steps on a fresh collector under id 7 and names the value that results.
    struct step {
        // The text kinds use text and the integer kinds use value; the other field of the step is
        // ignored.
        enum { add, replace, add_int, replace_int } kind;
        const char* text;
        int value;
    };
    // Appending joins with "; ", so "a" then "b" reads "a; b", while replacing drops whatever was
    // collected. Null text counts as empty text and is still appended, which gives "a; " with
    // nothing after the separator.
    const struct {
        const char* what;
        std::vector<step> steps;
        const char* stored;
    } cases[] = {
        {"append", {{step::add, "a", 0}, {step::add, "b", 0}}, "a; b"},
        {"replace after append", {{step::add, "a", 0}, {step::add, "b", 0}, {step::replace, "c", 0}}, "c"},
        {"replace of an absent id inserts", {{step::replace, "c", 0}}, "c"},
        {"null text", {{step::add, nullptr, 0}}, ""},
        {"null text appended", {{step::add, "a", 0}, {step::add, nullptr, 0}}, "a; "},
        {"negative integer", {{step::add_int, nullptr, -5}}, "-5"},
        {"integers append and replace", {{step::add_int, nullptr, 1}, {step::add_int, nullptr, 2}}, "1; 2"},
        {"integer replace", {{step::add, "x", 0}, {step::replace_int, nullptr, 256}}, "256"},
    };
    for (const auto& c : cases) {
        Collector stat;
        for (const auto& s : c.steps) {
            switch (s.kind) {
            case step::add: callstat_addstats(stat, 7, s.text); break;
            case step::replace: callstat_replacestats(stat, 7, s.text); break;
            case step::add_int: callstat_addstats_int(stat, 7, s.value); break;
            case step::replace_int: callstat_replacestats_int(stat, 7, s.value); break;
            }
        }
        EXPECT_EQ(c.stored, stat.value(7)) << c.what;
    }
}

TEST(CallStat, StoredValuesStayOneLineOfValidText)
{
    // Control characters turn into one space each, so "\r\n" leaves two. A semicolon becomes a
    // comma, which keeps it apart from the "; " that joins appended values. Invalid UTF-8 gives
    // one question mark per byte: the overlong pair gives two, the surrogate U+D800 three, and
    // U+110000, just past the last code point, four. Valid sequences of two to four bytes pass
    // unchanged.
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        {"x\r\ny;z", "x  y,z"},
        {"tab\there\x1b[0m\x7f", "tab here [0m "},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"bad \xff lead", "bad ? lead"},
        {"cut \xe2\x82", "cut ??"},
        {"overlong \xc0\xaf", "overlong ??"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
        {"above \xf4\x90\x80\x80", "above ????"},
        {"lone \x80 continuation", "lone ? continuation"},
    };
    for (const auto& c : cases) {
        Collector stat;
        callstat_addstats(stat, 1, c.text);
        EXPECT_EQ(c.stored, stat.value(1)) << c.text;
    }
}

TEST(CallStat, ListsSplitAtId500InAscendingOrder)
{
    Collector stat;
    // Added out of order on purpose: the lists must sort by numeric id, with -1 first and 51
    // before 499.
    callstat_addstats_int(stat, 550, 2);
    callstat_addstats(stat, 51, "PC2PC");
    callstat_addstats_int(stat, 3, 256);
    callstat_addstats(stat, 500, "five hundred");
    callstat_addstats(stat, 499, "below");
    callstat_addstats(stat, -1, "negative");
    // Both strings hold old text, which the call must replace rather than extend.
    std::string first = "old", all = "old";
    callstat_getstats(stat, first, all);
    // 499 is the last id of the first list and 500 the first one left out of it; the second list
    // repeats the first and carries on. An "&" follows each entry, the last included.
    EXPECT_EQ("-1=negative&3=256&51=PC2PC&499=below&", first);
    EXPECT_EQ("-1=negative&3=256&51=PC2PC&499=below&500=five hundred&550=2&", all);
}

TEST(CallStat, LookupOfAnAbsentIdLeavesTheStringAlone)
{
    Collector stat;
    callstat_addstats(stat, 1, "one");
    EXPECT_EQ("<absent>", stat.value(2));
    EXPECT_EQ("one", stat.value(1));
}

TEST(CallStat, SectionedReport)
{
    Collector stat;
    std::string report;
    callstat_get_orvcallstats(stat, report);
    // Sections without a value are still printed, with empty brackets.
    EXPECT_EQ("AUDIO: []; AUDIO LEVEL: []; DECODING: []; ENCODING: []; LOCAL RTCP: []; REMOTE RTCP: []; NETWORK: []",
              report);

    // Listed in the order of the report's sections, which is fixed and does not follow the ids:
    // 559 comes first, and 556 and 557 come after 554. Id 1 belongs to no section and must not
    // appear.
    const struct {
        int id;
        const char* value;
    } entries[] = {{559, "a"}, {558, "lvl"}, {555, "dec"}, {554, "enc"}, {556, "l"}, {557, "r"}, {802, "RelayUdp"},
                   {1, "not in the report"}};
    for (const auto& e : entries)
        callstat_replacestats(stat, e.id, e.value);
    callstat_get_orvcallstats(stat, report);
    EXPECT_EQ("AUDIO: [a]; AUDIO LEVEL: [lvl]; DECODING: [dec]; ENCODING: [enc]; LOCAL RTCP: [l]; "
              "REMOTE RTCP: [r]; NETWORK: [RelayUdp]",
              report);
}

TEST(CallStat, AppendingCollectors)
{
    Collector source, empty, both;
    callstat_addstats(source, 1, "a");
    callstat_addstats(source, 600, "b");

    // Ids the destination lacks are copied as they are; on the second append they exist, so the
    // values join with "; " like any appended text.
    callstat_append(empty, source);
    EXPECT_EQ("1=a&600=b&", empty.all()) << "copied unchanged";
    callstat_append(empty, source);
    EXPECT_EQ("1=a; a&600=b; b&", empty.all()) << "doubled";

    callstat_addstats(both, 1, "mine");
    // Id 1 exists on both sides and is joined, destination first; id 600 is new there and simply
    // copied.
    callstat_append(both, source);
    EXPECT_EQ("1=mine; a&600=b&", both.all()) << "destination first";

    // Source and destination are the same collector, so the append has to double each value once,
    // without picking up what it is adding.
    callstat_append(source, source);
    EXPECT_EQ("1=a; a&600=b; b&", source.all()) << "onto itself";
}

TEST(CallStat, NullAndStaleHandlesChangeNothing)
{
    orvcl_test::CapturedLog log;
    // With no collector the statistic is dropped, but its id and text are logged; integers are
    // logged as their decimal text.
    callstat_addstats(nullptr, 103, "camera");
    callstat_replacestats_int(nullptr, 104, 25);
    EXPECT_TRUE(log.contains("Ignoring stats 103 - camera, since No handle set as yet."));
    EXPECT_TRUE(log.contains("Ignoring stats 104 - 25, since No handle set as yet."));

    tag_service_handle stale = callstat_create();
    callstat_addstats(stale, 1, "kept");
    callstat_destroy(stale);
    // The handle is no longer null but its collector is gone: the value is dropped and logged as
    // well.
    callstat_addstats(stale, 9, "late");
    EXPECT_TRUE(log.contains("Ignoring stats 9 - late"));

    // Collectors made after the destroy never take the stale handle, wherever they are allocated.
    std::vector<std::unique_ptr<Collector>> later(64);
    for (auto& collector : later) {
        collector = std::make_unique<Collector>();
        ASSERT_NE(tag_service_handle(*collector), stale);
    }
    later.clear();
    Collector live;
    callstat_addstats(live, 1, "x");
    // Neither a stale source nor a null destination may alter the live collector, which is checked
    // just below.
    callstat_append(live, stale);
    callstat_append(nullptr, live);
    EXPECT_EQ("1=x&", live.all());

    // Different markers per string, so an output that is written by mistake can be told apart.
    std::string first = "f", all = "a", one = "o", report = "r";
    callstat_getstats(stale, first, all);
    callstat_getstats_by_name(nullptr, 1, one);
    callstat_get_orvcallstats(stale, report);
    EXPECT_EQ("f", first);
    EXPECT_EQ("a", all);
    EXPECT_EQ("o", one);
    EXPECT_EQ("r", report);
    // Destroying a handle a second time, or destroying null, must do nothing; the test passes by
    // reaching its end.
    callstat_destroy(stale);
    callstat_destroy(nullptr);
}

TEST(CallStat, RenderingLogsTheAggregate)
{
    orvcl_test::CapturedLog log;
    Collector stat;
    callstat_addstats(stat, 5, "v");
    // Called for its side effect: rendering the lists writes the complete one to the log, so the
    // returned text is dropped.
    stat.all();
    EXPECT_TRUE(log.contains("Aggregate stats:\r\n5=v&"));
}
