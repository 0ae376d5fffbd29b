// An archive with arbitrary content: unarchiving never crashes or hangs, creates only allowed
// classes, and a refusal (which always says why) gives no value. An archive of nothing gives an
// invalid value without a reason. What it decodes to takes no more than a bounded multiple of its
// bytes: an object named many times is decoded once and shared.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/appframe/KeyedArchive.h"
#include "platform/appframe/tests/ArchiveClasses.h"
#include "testing/fuzz/DecodedWeight.h"

namespace {

void weighObject(QVariant const& value, fuzz_weight::DecodedWeight& weight)
{
    appframe::CodablePtr const object = value.value<appframe::CodablePtr>();
    if (!object || !weight.firstTime(object.get()))
        return;
    if (auto const status = std::dynamic_pointer_cast<archive_test::Status>(object))
        weight.add(status->text);
    if (auto const node = std::dynamic_pointer_cast<archive_test::Node>(object)) {
        weight.add(node->name);
        weight.add(node->extras);
        weight.add(QVariant::fromValue(appframe::CodablePtr(node->status)));
        weight.add(QVariant::fromValue(appframe::CodablePtr(node->next)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    QString error;
    QVariant const root = appframe::KeyedUnarchiver::unarchive(bytes, archive_test::allowed(), &error);
    if (root.isValid() && !error.isEmpty())
        std::abort();
    fuzz_weight::DecodedWeight weight(weighObject);
    weight.add(root);
    if (weight.expandsBeyond(bytes.size()))
        std::abort();
    return 0;
}
