// A widget list of 20 widgets with 20 visitors each (every visitor with its id: some 10.9 KB of
// payload, just above what one received packet may carry), decoded by the
// widget module to its observer call, in turn with a bare walk over the same packet's fields
// (the key and the value of each, nothing else) as the peer.
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/OrvaneWidget/KALOOrvaneWidgetModule.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "testing/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Both counts shape the packet and the check at the end: 20 widgets of 20 visitors make 400
// visitors in 1322 fields, 66 for each widget and 2 around them all.
constexpr int s_widgets = 20;
constexpr int s_visitors = 20;

class CountingObserver : public KALOOrvaneWidgetObserver {
public:
    // Adds up over the whole run without a reset, so that the final check can compare it with the
    // number of packets decoded.
    std::size_t visitors = 0;
    void onWidgetBuddyList(Widgets const& widgets) override
    {
        for (NyxSharedPtr<KALOOrvaneWidgetInfo> const& w : widgets)
            visitors += w->visitors().size();
    }
    void onWidgetBuddyInfo(NyxSharedPtr<NyxString const>, NyxSharedPtr<KALOOrvaneWidgetVisitor const>) override {}
    void onWidgetAction(OrvaneWidgetAction, NyxSharedPtr<KALOIdentity const>, NyxSharedPtr<NyxString const>,
                        NyxSharedPtr<NyxString const>) override
    {
    }
    void onWidgetActionError(OrvaneWidgetAction, NyxSharedPtr<KALOIdentity const>, NyxSharedPtr<NyxString const>,
                             NyxSharedPtr<NyxString const>, std::int32_t) override
    {
    }
};

// The order of the fields carries the nesting: 302 and 303 enclose a list, 300 and 301 one entry
// of it, with the value 5 at widget level and 6 at visitor level.
NyxSharedPtr<KALOMessage> widgetList()
{
    NyxSharedPtr<KALOMessage> m(new KALOMessage);
    m->header.service = SVC_WIDGET_BUDDY_LIST;
    m->header.status = SVC_STATUS_NOTIFY;
    auto add = [&](unsigned key, std::string const& value) { m->appendField(key, NyxString::make(value.c_str())); };
    add(302, "5");
    for (int w = 0; w < s_widgets; ++w) {
        add(300, "5");
        add(431, "w" + std::to_string(w));
        add(434, "1");
        add(302, "6");
        for (int v = 0; v < s_visitors; ++v) {
            add(300, "6");
            // Ids run on from widget to widget, so no two visitors share one: visitor 7 of widget
            // 3 gets 3 * 20 + 7 = 67.
            add(92, std::to_string(w * s_visitors + v));
            add(301, "6");
        }
        add(303, "6");
        add(301, "5");
    }
    add(303, "5");
    return m;
}

// A field counts the digits of its key, the bytes of its value and 4 more: key 92 with value 67
// gives 2 + 2 + 4 = 8.
std::size_t wireBytes(KALOMessage const& m)
{
    std::size_t bytes = 0;
    for (unsigned i = 0; i < m.fieldCount(); ++i)
        bytes += std::to_string(m.getFieldTypeAt(i)).size() + m.fieldBytesAt(i).size() + 4;
    return bytes;
}

void widgetListDecode(benchmark::State& state)
{
    NyxFoundationLib::nyxInit();
    NyxSharedPtr<KALOMessage> const message = widgetList();
    NyxSharedPtr<KALOOrvaneWidgetModule> module(new KALOOrvaneWidgetModule);
    NyxSharedPtr<CountingObserver> observer(new CountingObserver);
    // The module is handed a weak reference, so the local pointer has to keep the observer until
    // its count is read.
    module->addObserver(NyxWeakPtr<KALOOrvaneWidgetObserver>(observer.get()));
    std::size_t walked = 0;
    benchpairs::takeTurns(state, "widget list decoded (bare field walk as peer)", "packets/s", 1,
                          [&] { module->processMessage(message); },
                          [&] {
                              // The walk stops at the key 0xFFFFFFFF, which it takes as the end of
                              // the fields, and sums the lengths so that each value is really
                              // fetched.
                              for (unsigned i = 0; message->getFieldTypeAt(i) != 0xFFFFFFFFu; ++i)
                                  walked += message->getFieldValueAt(i)->length();
                          });
    benchmark::DoNotOptimize(walked);
    // Each iteration must deliver 400 visitors, so 1000 iterations need exactly 400000; a decode
    // that loses or repeats some fails the run.
    if (observer->visitors != static_cast<std::size_t>(state.iterations()) * s_widgets * s_visitors)
        state.SkipWithError("visitors lost");
    state.counters["payload bytes"] = static_cast<double>(wireBytes(*message));
}

BENCHMARK(widgetListDecode);

}  // namespace
