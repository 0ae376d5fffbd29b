/*
 * Adds fields to an upload packet, either counting or writing them, and closes the packet once the
 * file data is in.
 */
#include "kalo/Modules/FriendIcon/KALOFriendIconPacketBuilder.h"

#include "kalo/Core/KALOProtocolConstants.h"

unsigned int KALOFriendIconPacketBuilder::addField(unsigned int key, NyxSharedPtr<KALOBuffer> const& value)
{
    std::string_view const bytes = value ? value->view() : std::string_view();
    bool const file = key == KALO_FLD_FILE_DATA;
    if (m_fileAdded || (file && bytes.size() > s_maxFileSize))
        return 0;
    // Also set while only sizing, so a misplaced field already fails there.
    m_fileAdded = file;
    unsigned int const separators = file ? 1 : 2;
    // Key 29 with 10 bytes counts 2 digits, one separator and 10.
    std::uint32_t const size = count(numberOfDigits(key) + separators * m_separatorLength + static_cast<unsigned int>(bytes.size()));
    if (sizeOnly())
        return size;
    if (file)
        m_fileDataLength = static_cast<unsigned int>(bytes.size());
    return write(key, bytes, !file);
}
