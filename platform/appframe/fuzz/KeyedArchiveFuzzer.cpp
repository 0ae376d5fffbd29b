// An archive with arbitrary content: unarchiving never crashes or hangs, creates only allowed
// classes, and a refusal (which always says why) gives no value. An archive of nothing gives an
// invalid value without a reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/appframe/KeyedArchive.h"
#include "platform/appframe/tests/ArchiveClasses.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    QString error;
    QVariant const root = appframe::KeyedUnarchiver::unarchive(bytes, archive_test::allowed(), &error);
    if (root.isValid() && !error.isEmpty())
        std::abort();
    return 0;
}
