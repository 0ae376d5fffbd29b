// Parses arbitrary text as a connection string; one that parses must be rebuilt and parsed again
// to the same host and port.
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Network/NyxTCPConnection.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    NyxError error;
    auto text = NyxString::make(reinterpret_cast<char const*>(data), static_cast<unsigned int>(size));
    if (!text)
        return 0;
    NyxTCPConnection::parseConnectionString(text, host, port, error);
    if (error != NyxError())
        return 0;
    // A host with a ":" of its own is split again at its first ":"; only others come back whole.
    if (nyx_net::utf8(host).find(':') != std::string::npos)
        return 0;
    NyxSharedPtr<NyxString> again;
    unsigned short againPort = 1;
    NyxTCPConnection::parseConnectionString(NyxTCPConnection::createConnectionString(host, port), again, againPort,
                                            error);
    if (error != NyxError() || againPort != port || nyx_net::utf8(again) != nyx_net::utf8(host))
        std::abort();
    return 0;
}
