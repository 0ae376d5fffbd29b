/*
 * Joins payloads that arrive in several packets, keeping one growing buffer for each pair of
 * service and vendor id. A chunking packet starts or extends its buffer and yields an incomplete
 * result; a packet of another status takes the buffer out of the map, adds its own bytes and
 * yields the whole. Bytes are joined in call order, so packets must be passed in as they arrived,
 * and no lock guards the map here.
 */
#include "kalo/Transport/KALOChunkCollector.h"

#include "kalo/Core/KALOProtocolConstants.h"
#include "kalo/Transport/KALOTransport.h"

namespace {

void logChunk(NyxSharedPtr<KALOTransport> const& transport, char const* label, KALOMessageHeader const& header,
              char const* payload, std::uint32_t length)
{
    if (transport && transport->logger() && transport->logger()->isInfoEnabled())
        transport->logMessage(NyxSharedPtr<NyxString const>(NyxString::make(label)), header, payload, int(length));
}

void logDropped(NyxSharedPtr<KALOTransport> const& transport, char const* reason, KALOMessageHeader const& header)
{
    if (transport && transport->logger())
        transport->logger()->logFormat(NyxLogLevel::Error, "KALOChunkCollector: dropped chunked payload of service %u, vendor %u: %s",
                                       unsigned(header.service), unsigned(header.vendorId), reason);
}

}  // namespace

KALOChunkCollector::Payload KALOChunkCollector::processChunk(KALOMessageHeader& header, char const* payload,
                                                          std::uint32_t length,
                                                          NyxSharedPtr<KALOTransport> const& transport)
{
    // A null payload becomes a valid pointer with length 0, so the buffer calls below receive no
    // null.
    static char const empty = 0;
    auto const* bytes = reinterpret_cast<unsigned char const*>(payload ? payload : &empty);
    if (!payload)
        length = 0;
    auto const key = std::make_pair(header.service, header.vendorId);
    auto const found = m_partials.find(key);
    bool const chunking = header.status == SVC_STATUS_CHUNKING;

    // A total of exactly s_maxJoinedLength still passes; one byte more discards the whole partial,
    // not just this chunk.
    if (found != m_partials.end() && std::uint64_t(found->second->length()) + length > s_maxJoinedLength) {
        m_partials.erase(found);
        logDropped(transport, "the joined payload is too long", header);
        return {};
    }
    if (chunking) {
        if (found == m_partials.end()) {
            if (m_partials.size() >= s_maxPartials || length > s_maxJoinedLength) {
                logDropped(transport, "too many partial payloads", header);
                return {};
            }
            logChunk(transport, "First chunk received:", header, payload, length);
            m_partials.emplace(key, NyxSharedPtr<KALOBuffer>(new KALOBuffer(bytes, length)));
        } else {
            logChunk(transport, "Next chunk received:", header, payload, length);
            found->second->concatenate(bytes, length);
        }
        return {};
    }

    Payload whole{true, std::string_view(reinterpret_cast<char const*>(bytes), length), {}};
    if (found == m_partials.end()) {
        logChunk(transport, "Single chunk received:", header, payload, length);
    } else {
        logChunk(transport, "Last chunk received:", header, payload, length);
        // The result takes its own reference before the map entry goes, and the view is made after
        // the last bytes are added, so that it covers them.
        whole.joined = found->second;
        whole.joined->concatenate(bytes, length);
        m_partials.erase(found);
        whole.bytes = whole.joined->view();
    }
    // The header's length is 16 bits wide: a payload over the limit is given as 0, and
    // bytes.size() holds the real length.
    header.length = whole.bytes.size() <= KALOMessageHeader::LENGTH_NUMERIC_LIMIT
                        ? static_cast<std::uint16_t>(whole.bytes.size())
                        : 0;
    return whole;
}
