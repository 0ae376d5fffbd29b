#pragma once
// The result of a synchronous host-name lookup: official name, aliases and addresses, and the
// conversion of a host text with an optional port into one address. Every lookup here blocks the
// calling thread; NyxDNSResolver is the asynchronous one.

#include <prnetdb.h>

#include "nyx/Network/NyxIPAddress.h"

class NyxHostEntry : public virtual NyxObject {
public:
    static constexpr int s_bufferSize = 1024;

    NyxHostEntry();
    NyxHostEntry(NyxHostEntry const&) = delete;
    NyxHostEntry& operator=(NyxHostEntry const&) = delete;
    ~NyxHostEntry() override;

    // Looks the name up; FND.0001 when it does not resolve.
    void resolve(NyxSharedPtr<NyxString const> host, NyxError& error);
    void resolve(NyxSharedPtr<NyxString> host, NyxError& error);
    // Reverse lookup; 1 when the entry was filled (also when an error was already held), else 0.
    int resolve(NyxSharedPtr<NyxIPAddress> address, NyxError& error);

    NyxSharedPtr<NyxString> hostname() const;
    // Enumeration from index 0: each call answers one item and moves the index on, to 0 at the end.
    NyxSharedPtr<NyxString> aliases(unsigned int& index, NyxError& error) const;
    NyxSharedPtr<NyxIPAddress> addresses(unsigned int& index, NyxError& error) const;

    // "host" or "host:port" as one address: a numeric host without a lookup, else the first
    // address of a synchronous lookup. FND.0001 when the host is neither.
    static NyxSharedPtr<NyxIPAddress> convertToIPAddress(NyxSharedPtr<NyxString const> text, NyxError& error);
    static NyxSharedPtr<NyxIPAddress> convertToIPAddress(NyxSharedPtr<NyxString> text, NyxError& error);

private:
    bool filled() const { return m_host->h_name != nullptr; }

    PRHostEnt* m_host;
    char* m_buffer;
};
