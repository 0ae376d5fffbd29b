// Encoding and decoding a keyed archive of 10,000 objects, beside libplist writing and reading
// the same property list directly; both sides take turns.

#include <benchmark/benchmark.h>

#include <plist/plist.h>

#include <cstdlib>
#include <vector>

#include "platform/appframe/KeyedArchive.h"
#include "platform/appframe/tests/ArchiveClasses.h"
#include "testing/BenchPairs.h"

using namespace appframe;
using archive_test::Status;

namespace {

constexpr int objectCount = 10'000;

QVariantList contacts()
{
    // Texts differ from object to object while codes repeat from 0 to 11: object 17 has code 5 and
    // text "user17:0".
    QVariantList list;
    for (int i = 0; i < objectCount; ++i) {
        list.append(QVariant::fromValue(CodablePtr(std::make_shared<Status>(i % 12, QStringLiteral("user%1:0").arg(i)))));
    }
    return list;
}

// The archive's own tree, built with libplist's calls: what a hand-written encoder would make.
plist_t directTree()
{
    // References are positions in this array: "$null" is 0, the class description 1, and object i
    // has its text at 2 + 2i and its entry at 3 + 2i. Object 17 thus takes 36 and 37, and the
    // whole array holds 20,002 nodes.
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t classInfo = plist_new_dict();
    plist_dict_set_item(classInfo, "$classname", plist_new_string("PrlStatus"));
    plist_array_append_item(objects, classInfo);
    plist_t items = plist_new_array();
    for (int i = 0; i < objectCount; ++i) {
        plist_array_append_item(objects, plist_new_string(QStringLiteral("user%1:0").arg(i).toUtf8().constData()));
        plist_t entry = plist_new_dict();
        // The 1 is the position of the class description, so nothing may be put before it in the
        // array.
        plist_dict_set_item(entry, "$class", plist_new_uid(1));
        plist_dict_set_item(entry, "code", plist_new_uint(uint64_t(i % 12)));
        // The text was appended just above, so the last position is its own; the entry itself must
        // not be appended before this reference is taken.
        plist_dict_set_item(entry, "text", plist_new_uid(plist_array_get_size(objects) - 1));
        plist_array_append_item(objects, entry);
        plist_array_append_item(items, plist_new_uid(plist_array_get_size(objects) - 1));
    }
    plist_t root = plist_new_dict();
    // The dictionary takes ownership of the array, as containers here do of what is put in them,
    // so freeing the root frees the whole tree.
    plist_dict_set_item(root, "$objects", objects);
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "items", items);
    plist_dict_set_item(root, "$top", top);
    return root;
}

QByteArray directBytes()
{
    plist_t const tree = directTree();
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(tree, &bytes, &length);
    // Copies the bytes, so libplist's buffer can be released straight after.
    QByteArray result(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    plist_free(tree);
    return result;
}

// Our archiver and libplist's writer take turns.
void BM_KeyedArchiveEncodeBesideLibplistWrite(benchmark::State& state)
{
    // Built once, outside the turns, whereas directBytes builds its tree anew in each call.
    QVariant const graph = contacts();
    benchpairs::takeTurns(state, "keyed archive encode vs libplist write", "archives/s", 1,
        [&] { benchmark::DoNotOptimize(KeyedArchiver::archivedData(graph)); },
        [&] { benchmark::DoNotOptimize(directBytes()); });
}
BENCHMARK(BM_KeyedArchiveEncodeBesideLibplistWrite)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The nodes returned are borrowed from the array and last only until its tree is freed.
std::vector<plist_t> itemsOf(plist_t array)
{
    std::vector<plist_t> items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    for (plist_t item = nullptr;;) {
        // Past the last item libplist sets the pointer to null, which ends the loop.
        plist_array_next_item(array, iter, &item);
        if (!item)
            break;
        items.push_back(item);
    }
    // libplist allocates the iterator and leaves freeing it to the caller.
    std::free(iter);
    return items;
}

// Reads the same archive with libplist and walks it into plain structures.
void libplistRead(QByteArray const& bytes)
{
    struct Plain {
        int code;
        QString text;
    };
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    // libplist finds array items by index in linear time, so the objects are gathered once.
    std::vector<plist_t> const objects = itemsOf(plist_dict_get_item(root, "$objects"));
    std::vector<plist_t> const items = itemsOf(plist_dict_get_item(plist_dict_get_item(root, "$top"), "items"));
    std::vector<Plain> plain;
    plain.reserve(objectCount);
    // Follows two references for each object: item 17 holds 37, the entry there names text 36, and
    // that node is "user17:0".
    for (plist_t const item : items) {
        uint64_t index = 0, code = 0, textIndex = 0;
        plist_get_uid_val(item, &index);
        plist_t const entry = objects.at(index);
        plist_get_uint_val(plist_dict_get_item(entry, "code"), &code);
        plist_get_uid_val(plist_dict_get_item(entry, "text"), &textIndex);
        uint64_t length = 0;
        // The pointer leads into the node itself; fromUtf8 makes the copy that outlasts the tree.
        char const* text = plist_get_string_ptr(objects.at(textIndex), &length);
        plain.push_back({int(code), QString::fromUtf8(text, qsizetype(length))});
    }
    benchmark::DoNotOptimize(plain);
    // Frees the nodes that objects and items point to, so neither may be used from here on.
    plist_free(root);
}

// Our unarchiver and libplist's reader take turns, each on its own archive of the same objects.
void BM_KeyedArchiveDecodeBesideLibplistRead(benchmark::State& state)
{
    QByteArray const ours = KeyedArchiver::archivedData(contacts());
    QByteArray const direct = directBytes();
    auto const allowed = KeyedUnarchiver::AllowedClasses().add<Status>();
    benchpairs::takeTurns(state, "keyed archive decode vs libplist read", "archives/s", 1,
        [&] {
            QVariant const graph = KeyedUnarchiver::unarchive(ours, allowed);
            // An invalid value converts to an empty list, so this catches a refused archive as
            // well as one with objects lost; the contents are not compared.
            if (graph.toList().size() != objectCount)
                state.SkipWithError("decoding failed");
        },
        [&] { libplistRead(direct); });
}
BENCHMARK(BM_KeyedArchiveDecodeBesideLibplistRead)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
