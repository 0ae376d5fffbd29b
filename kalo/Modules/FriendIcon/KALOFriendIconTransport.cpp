#include "kalo/Modules/FriendIcon/KALOFriendIconTransport.h"

#include "kalo/Modules/FriendIcon/KALOFriendIconPacketBuilder.h"

KALOFriendIconTransport::KALOFriendIconTransport()
{
    // The header of the upload is the ordinary big-endian one, version and vendor id included.
    setHeaderByteOrder(KALO_NetworkOrder);
    setMaxRetries(0);
}

NyxSharedPtr<NyxBuffer<char>> KALOFriendIconTransport::makeNetPacket(NyxSharedPtr<KALOMessage const> message)
{
    if (!message)
        return {};
    KALOFriendIconPacketBuilder sizer(1, 0);
    if (!message->buildPacket(sizer))
        return {};
    KALOFriendIconPacketBuilder writer(0, 0);
    writer.setPacketTotal(sizer.runningSize());
    writer.setHeaderByteOrder(m_headerByteOrder);
    if (!message->buildPacket(writer))
        return {};
    std::uint32_t const counted = sizer.runningSize() - writer.fileDataLength();
    if (counted - KALOMessageHeader::SIZE > KALOMessageHeader::LENGTH_NUMERIC_LIMIT)
        return {};  // a length the header cannot say
    writer.setPacketTotal(counted);
    return writer.packet();
}
