// Arbitrary bytes as a vCard text: every card read back writes and reads again to the same values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/addressbook/VCard.h"

using namespace platform::addressbook;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const text(reinterpret_cast<char const*>(data), qsizetype(size));
    for (PersonPtr const& person : vcard::read(text)) {
        std::vector<PersonPtr> const again = vcard::read(vcard::write(*person));
        if (again.size() != 1 || !again.front()->sameValues(*person))
            std::abort();
    }
    return 0;
}
