// Builds friend-icon upload packets from arbitrary fields: each field is one byte of key (29, the
// file data, when the byte is 29), two bytes of length and that many value bytes. A packet that is
// built must say exactly what it carries: its length field counts every byte but the file's.
#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Modules/FriendIcon/KALOFriendIconTransport.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static NyxSharedPtr<KALOFriendIconTransport> const transport(new KALOFriendIconTransport);
    NyxSharedPtr<KALOMessage> const held(new KALOMessage);
    KALOMessage& message = *held;
    message.header.service = SVC_FRIEND_ICON_FT;
    std::size_t fileLength = 0;
    while (size >= 3) {
        unsigned int const key = data[0];
        std::size_t const length = std::min<std::size_t>(size - 3, (std::size_t(data[1]) << 8 | data[2]) * 8);
        message.appendFieldBytes(key, std::string_view(reinterpret_cast<char const*>(data + 3), length));
        fileLength = key == KALO_FLD_FILE_DATA ? length : 0;
        data += 3 + length;
        size -= 3 + length;
    }
    NyxSharedPtr<NyxBuffer<char>> packet = transport->makeNetPacket(held);
    if (!packet)
        return 0;
    KALOMessageHeader const header = KALOMessageHeader::readWire(reinterpret_cast<unsigned char const*>(packet->data()));
    if (header.length + KALOMessageHeader::SIZE + fileLength != packet->length())
        std::abort();
    return 0;
}
