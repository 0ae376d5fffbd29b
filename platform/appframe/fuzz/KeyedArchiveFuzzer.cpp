// An archive with arbitrary content: unarchiving never crashes or hangs, creates only allowed
// classes, and either gives a value or refuses with a reason.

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
    if (!root.isValid() && error.isEmpty() && !bytes.isEmpty())
        std::abort();  // a refusal always says why
    return 0;
}
