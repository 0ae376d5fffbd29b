/*
 * Runs blocking name and address lookups through NSPR into one host record with its text buffer,
 * and answers the results as strings and addresses. A resolve call has to fill the entry before
 * the enumerations yield anything, since the record starts zeroed and reads as empty. Failures
 * travel through the caller's error object: lookups and enumerations return at once when it
 * already holds one, so calls can be chained and checked at the end. The text conversion uses a
 * temporary entry for hosts that are not numeric.
 */
#include "nyx/Network/NyxHostEntry.h"

#include <cstdlib>

#include "nyx/Errors/NyxException.h"
#include "nyx/Network/NyxNetworkSupport.h"

namespace {

template <class T>
T* zeroed(size_t size)
{
    auto* memory = static_cast<T*>(std::calloc(1, size));
    if (!memory)
        throw NyxOutOfMemoryException(NyxSharedPtr<NyxString>());
    return memory;
}

}  // namespace

NyxHostEntry::NyxHostEntry() : m_host(zeroed<PRHostEnt>(sizeof(PRHostEnt)))
{
    // A throwing constructor runs no destructor, so the record already allocated has to be freed
    // here.
    try {
        m_buffer = zeroed<char>(s_bufferSize);
    } catch (...) {
        std::free(m_host);
        throw;
    }
}

NyxHostEntry::~NyxHostEntry()
{
    // NSPR puts the names and lists the record points to into the buffer, so the two must live
    // equally long.
    std::free(m_buffer);
    std::free(m_host);
}

void NyxHostEntry::resolve(NyxSharedPtr<NyxString const> host, NyxError& error)
{
    if (nyx_net::failed(error))
        return;
    std::string name = nyx_net::utf8(host);
    if (name.empty() || PR_GetHostByName(name.c_str(), m_buffer, s_bufferSize, m_host) != PR_SUCCESS)
        error = NyxCommonErrors::FND_commonUnknownError;
}

void NyxHostEntry::resolve(NyxSharedPtr<NyxString> host, NyxError& error)
{
    resolve(NyxSharedPtr<NyxString const>(host), error);
}

int NyxHostEntry::resolve(NyxSharedPtr<NyxIPAddress> address, NyxError& error)
{
    if (nyx_net::failed(error))
        return 1;
    if (address && PR_GetHostByAddr(&address->record(), m_buffer, s_bufferSize, m_host) == PR_SUCCESS)
        return 1;
    error = NyxCommonErrors::FND_commonUnknownError;
    return 0;
}

NyxSharedPtr<NyxString> NyxHostEntry::hostname() const
{
    return NyxString::make(m_host->h_name ? m_host->h_name : "");
}

NyxSharedPtr<NyxString> NyxHostEntry::aliases(unsigned int& index, NyxError& error) const
{
    if (nyx_net::failed(error))
        return NyxSharedPtr<NyxString>();
    char** list = m_host->h_aliases;
    unsigned int count = 0;
    while (list && list[count])
        ++count;
    if (index >= count) {
        error = NyxCommonErrors::FND_commonUnknownError;
        return NyxSharedPtr<NyxString>();
    }
    NyxSharedPtr<NyxString> alias = NyxString::make(list[index]);
    // With two aliases, index 0 answers the first and becomes 1, then index 1 answers the second
    // and becomes 0. Without aliases even index 0 is an error.
    index = index + 1 < count ? index + 1 : 0;
    return alias;
}

NyxSharedPtr<NyxIPAddress> NyxHostEntry::addresses(unsigned int& index, NyxError& error) const
{
    if (nyx_net::failed(error))
        return NyxSharedPtr<NyxIPAddress>();
    NyxSharedPtr<NyxIPAddress> address(new NyxIPAddress);
    if (!filled()) {
        index = 0;
        return address;
    }
    // The result is the next index, or 0 once past the last address: two addresses give 1, 2 and
    // then 0 with a blank address. The index thus returns to 0 one call later than in aliases.
    PRIntn next = PR_EnumerateHostEnt(static_cast<PRIntn>(index), m_host, 0, &address->record());
    if (next < 0) {
        error = NyxCommonErrors::FND_commonUnknownError;
        return NyxSharedPtr<NyxIPAddress>();
    }
    index = static_cast<unsigned int>(next);
    if (next == 0)
        return NyxSharedPtr<NyxIPAddress>(new NyxIPAddress);
    address->setPort(0);
    return address;
}

NyxSharedPtr<NyxIPAddress> NyxHostEntry::convertToIPAddress(NyxSharedPtr<NyxString const> text, NyxError& error)
{
    NyxSharedPtr<NyxIPAddress> result(new NyxIPAddress);
    std::string whole = nyx_net::utf8(text);
    std::string host = whole;
    unsigned short port = 0;
    size_t colon = whole.rfind(':');
    // "db:80" splits at index 2 into "db" and port 80; without a colon the port stays 0.
    if (colon != std::string::npos && colon > 0) {
        host = whole.substr(0, colon);
        port = static_cast<unsigned short>(std::atoi(whole.c_str() + colon + 1));
    }
    if (!result->fromText(host.c_str())) {
        NyxSharedPtr<NyxHostEntry> entry(new NyxHostEntry);
        entry->resolve(NyxString::make(host.c_str()), error);
        // When the lookup fails, the result is still the unparsed address and not null, so callers
        // must check the error.
        if (!nyx_net::failed(error)) {
            unsigned int index = 0;
            result = entry->addresses(index, error);
        }
    }
    if (result)
        result->setPort(port);
    return result;
}

NyxSharedPtr<NyxIPAddress> NyxHostEntry::convertToIPAddress(NyxSharedPtr<NyxString> text, NyxError& error)
{
    return convertToIPAddress(NyxSharedPtr<NyxString const>(text), error);
}
