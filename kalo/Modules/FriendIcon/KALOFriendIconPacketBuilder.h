#pragma once
// The protocol's packet writer with one difference: the file data (field 29) follows the fields
// raw, without the separator after it, and is the last field. The header's payload length (set
// by the transport) leaves the file bytes out.

#include "kalo/Core/KALORawPacketBuilder.h"

class KALOFriendIconPacketBuilder : public KALORawPacketBuilder {
public:
    // The largest icon file a packet carries.
    static constexpr unsigned int s_maxFileSize = 256 * 1024;

    KALOFriendIconPacketBuilder(int sizeOnly, unsigned int maximumSize) : KALORawPacketBuilder(sizeOnly, maximumSize) {}

    // Refuses (0) a field after the file data and file data over the cap.
    unsigned int addField(unsigned int key, NyxSharedPtr<KALOBuffer> const& value) override;

    // The length of the last file data written.
    unsigned int fileDataLength() const { return m_fileDataLength; }

private:
    unsigned int m_fileDataLength = 0;
    bool m_fileAdded = false;
};
