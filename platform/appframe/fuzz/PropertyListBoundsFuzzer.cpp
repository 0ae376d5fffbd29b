// The check before a property list is read and the reading itself, on the same bytes: whatever the
// reader builds passes the check, and stays within the limits the check promises (depth, values,
// bytes of texts and data, measured here without recursion), and reading it, converting it and
// freeing it (a partial tree too) take no more stack than the deepest list the limits allow. The
// reading runs on a stack of its own, painted beforehand, whose untouched paint shows how much of
// it was used; a guard page below it stops a reading that runs away.

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/appframe/PropertyList.h"
#include "platform/preferences/PlistTree.h"
#include "testing/DeepPlists.h"

namespace {

using namespace appframe;

constexpr std::size_t stackSize = 1 << 18;
constexpr std::size_t guardSize = 1 << 12;
constexpr unsigned char paint = 0xa5;

// Depth, values (as the converter counts them: keys apart) and bytes of texts and data of a tree.
struct Measure {
    int depth = 0;
    std::uint64_t values = 0;
    std::uint64_t bytes = 0;
};

Measure measured(plist_t root)
{
    Measure measure;
    std::vector<std::pair<plist_t, int>> pending{{root, 0}};
    while (!pending.empty()) {
        // Named apart, not bound: clang 14 lets no lambda capture a structured binding.
        plist_t const node = pending.back().first;
        int const depth = pending.back().second;
        pending.pop_back();
        measure.depth = std::max(measure.depth, depth);
        ++measure.values;
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            measure.bytes += std::strlen(plist_get_string_ptr(node, nullptr));
            break;
        case PLIST_DATA: {
            uint64_t length = 0;
            plist_get_data_ptr(node, &length);
            measure.bytes += length;
            break;
        }
        case PLIST_ARRAY:
            platform::preferences::forEachPlistItem(node, [&](plist_t item) { pending.push_back({item, depth + 1}); });
            break;
        case PLIST_DICT:
            platform::preferences::forEachPlistEntry(node, [&](char const* key, plist_t item) {
                measure.bytes += std::strlen(key);
                pending.push_back({item, depth + 1});
            });
            break;
        default:
            break;
        }
    }
    return measure;
}

struct Run {
    explicit Run(QByteArray const& read) : bytes(&read) {}
    QByteArray const* bytes;
    bool checked = false;  // the check passed
    bool built = false;    // the reader built a tree
    Measure measure;
};

// Everything a reader does with the bytes: the check, the tree, its conversion and its freeing.
void* readAll(void* argument)
{
    Run& run = *static_cast<Run*>(argument);
    run.checked = plistInputProblem(*run.bytes).isEmpty();
    PlistNode const tree = parsePlistTree(*run.bytes);
    run.built = bool(tree);
    if (tree) {
        run.measure = measured(tree.get());
        plistValue(tree.get());
    }
    return nullptr;
}

// The bytes of the painted stack that the reading of `bytes` used.
std::size_t stackUsed(Run& run)
{
    static void* const area = [] {
        void* mapped = mmap(nullptr, guardSize + stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED || mprotect(mapped, guardSize, PROT_NONE) != 0)
            std::abort();
        return mapped;
    }();
    static std::size_t used = stackSize;  // all of it unpainted at first
    unsigned char* const stack = static_cast<unsigned char*>(area) + guardSize;
    // The sanitizer's marks of the last thread's frames are no concern of the paint; what the last
    // reading left untouched keeps its paint.
    ASAN_UNPOISON_MEMORY_REGION(stack, stackSize);
    std::memset(stack + stackSize - used, paint, used);
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstack(&attributes, stack, stackSize) != 0 ||
        pthread_create(&thread, &attributes, readAll, &run) != 0 || pthread_join(thread, nullptr) != 0)
        std::abort();
    pthread_attr_destroy(&attributes);
    ASAN_UNPOISON_MEMORY_REGION(stack, stackSize);
    std::size_t untouched = 0;
    while (untouched < stackSize && stack[untouched] == paint)
        ++untouched;
    return used = stackSize - untouched;
}

// The stack that the deepest lists the limits allow take, of every kind, with a quarter more for
// what a reading takes beside its nesting.
std::size_t stackAllowed()
{
    int const levels = PlistLimits().maximumDepth + 1;
    std::string deepest[] = {
        deep_plists::nestedXmlArrays(levels),
        deep_plists::nestedXml(levels, "<dict><key>k</key>", "</dict>"),
        deep_plists::nestedXml(levels - 1, "<array><string>&amp;</string><date>2000-12-31T23:59:59.5Z</date><data>AA==</data>",
                               "<real>1.5</real></array>"),
        deep_plists::chainedBinaryArrays(levels),
    };
    std::size_t most = 0;
    for (std::string const& list : deepest) {
        QByteArray const bytes = QByteArray::fromStdString(list);
        Run run(bytes);
        most = std::max(most, stackUsed(run));
        if (!run.built)
            std::abort();  // the limits' own deepest list is read
    }
    return most + most / 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static std::size_t const allowed = stackAllowed();
    QByteArray const bytes = QByteArray::fromRawData(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    Run run(bytes);
    std::size_t const used = stackUsed(run);
    PlistLimits const limits;
    if (run.built && !run.checked)
        std::abort();  // the reader built what the check refuses
    if (run.built && (run.measure.depth > limits.maximumDepth || run.measure.values > std::uint64_t(limits.maximumNodes) ||
                      run.measure.bytes > 2 * std::uint64_t(limits.maximumBytes)))
        std::abort();  // a tree beyond the limits
    if (used > allowed)
        std::abort();  // more stack than the deepest allowed list
    return 0;
}
