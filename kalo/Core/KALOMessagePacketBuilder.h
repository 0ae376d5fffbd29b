#pragma once
// What a message is written through: the header first, then every field in order.

#include "kalo/Core/KALOBuffer.h"
#include "kalo/Core/KALOMessageHeader.h"

class KALOMessagePacketBuilder {
public:
    virtual ~KALOMessagePacketBuilder() = default;
    virtual unsigned int startMessage(KALOMessageHeader const& header) = 0;
    // 0 refuses the field, which ends the build.
    virtual unsigned int addField(unsigned int key, NyxSharedPtr<KALOBuffer> const& value) = 0;
    virtual unsigned int finishMessage() = 0;
};
