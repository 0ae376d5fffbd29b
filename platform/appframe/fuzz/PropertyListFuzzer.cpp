// A property list of arbitrary bytes: reading never crashes, and what reads writes back in both
// forms and reads again as the same value. The values are compared in their XML form, in which
// a real that is not a number equals itself. The round trip is left to values of at most 20,000
// values: libplist's binary writer takes time that grows faster than the values (seconds for a
// quarter of a million), which is not what this target is for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/appframe/PropertyList.h"

namespace {

constexpr qsizetype roundTripValues = 20'000;

// The values in the value, counted up to one past the bound.
qsizetype valuesIn(QVariant const& value, qsizetype bound)
{
    qsizetype count = 1;
    if (value.typeId() == QMetaType::QVariantList)
        for (QVariant const& item : value.toList())
            if ((count += valuesIn(item, bound - count)) > bound)
                break;
    if (value.typeId() == QMetaType::QVariantMap)
        for (QVariant const& item : value.toMap())
            if ((count += valuesIn(item, bound - count)) > bound)
                break;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace appframe;
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    QString error;
    QVariant const value = parsePlist(bytes, &error);
    if (value.isValid() != error.isEmpty())
        std::abort();  // a refusal always says why, and only a refusal does
    if (!value.isValid() || valuesIn(value, roundTripValues) > roundTripValues)
        return 0;
    QByteArray const xml = plistBytes(value, PlistFormat::Xml);
    if (xml.isEmpty())
        std::abort();
    for (PlistFormat const format : {PlistFormat::Xml, PlistFormat::Binary}) {
        QVariant const again = parsePlist(plistBytes(value, format), &error);
        if (!again.isValid() || plistBytes(again, PlistFormat::Xml) != xml)
            std::abort();
    }
    return 0;
}
