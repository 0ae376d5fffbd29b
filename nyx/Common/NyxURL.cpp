#include "nyx/Common/NyxURL.h"

#include "nyx/Errors/NyxCommonErrors.h"

namespace {

constexpr int kMaxPortDigits = 5;
constexpr int kMaxPort = 65535;

NyxSharedPtr<NyxString> copyOf(NyxSharedPtr<NyxString const> text) {
    return text.get() ? NyxString::make(text) : NyxSharedPtr<NyxString>();
}

bool isAsciiDigit(unsigned short unit) { return unit >= '0' && unit <= '9'; }

bool isSchemeChar(unsigned short unit) {
    return isAsciiDigit(unit) || (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
           unit == '+' || unit == '-' || unit == '.';
}

}  // namespace

int portFromScheme(NyxSharedPtr<NyxString const> scheme) {
    if (!scheme.get())
        return -1;
    if (scheme->compare(NyxString::make("http")) == 0)
        return 80;
    if (scheme->compare(NyxString::make("https")) == 0)
        return 443;
    return -1;
}

NyxURL::NyxURL(NyxURL const& other)
    : NyxObject(other),
      m_port(other.m_port),
      m_scheme(copyOf(other.m_scheme)),
      m_path(copyOf(other.m_path)),
      m_host(copyOf(other.m_host)) {}

NyxURL& NyxURL::operator=(NyxURL const& other) {
    if (this != &other) {
        NyxObject::operator=(other);
        m_port = other.m_port;
        m_scheme = copyOf(other.m_scheme);
        m_path = copyOf(other.m_path);
        m_host = copyOf(other.m_host);
    }
    return *this;
}

NyxURL::~NyxURL() = default;

void NyxURL::parse(NyxSharedPtr<NyxString const> text, NyxError& error) {
    if (error != NyxError())
        return;
    m_scheme.reset();
    m_host.reset();
    m_path.reset();
    auto const fail = [&error] {
        error = NyxError(NyxCommonErrors::FND_commonUnknownError);
    };
    if (!text.get())
        return fail();

    // The scan runs over the UTF-16 units themselves, so that every position is a valid index
    // for substring also when the text holds characters outside ASCII.
    auto const buffer = text->toUnicode();
    unsigned short const* const data = buffer.get() ? buffer->data() : nullptr;
    int const available = data ? static_cast<int>(buffer->length() / sizeof(unsigned short)) : 0;
    int count = 0;
    while (count < available && data[count] != 0)
        ++count;
    auto const at = [data, count](int i) -> unsigned short {
        return i < count ? data[i] : 0;
    };

    int i = 0;
    while (i < count && isSchemeChar(at(i)))
        ++i;
    if (at(i) != ':')
        return fail();
    m_scheme = text->substring(0, i);
    ++i;

    if (at(i) != '/' || at(i + 1) != '/')
        return fail();
    i += 2;

    int const hostStart = i;
    while (i < count && at(i) != '/' && at(i) != ':')
        ++i;
    int port = -1;
    if (i < count && at(i) == ':') {
        m_host = text->substring(hostStart, i - hostStart);
        int const digitsStart = ++i;
        port = 0;
        while (i < count && isAsciiDigit(at(i)) && i - digitsStart < kMaxPortDigits + 1)
            port = port * 10 + (at(i++) - '0');
        int const digits = i - digitsStart;
        if (digits == 0 || digits > kMaxPortDigits || port > kMaxPort)
            return fail();
    }
    if (i < count && at(i) != '/')
        return fail();
    if (!m_host.get())
        m_host = text->substring(hostStart, i - hostStart);
    m_path = text->substring(i, -1);
    m_port = port != -1 ? port : portFromScheme(m_scheme);
}

NyxSharedPtr<NyxString> NyxURL::generate() const {
    NyxSharedPtr<NyxString> text(new NyxString());
    text->append(m_scheme.get() ? m_scheme : NyxString::make("none"));
    text->append(NyxString::make("://"));
    if (m_host.get())
        text->append(m_host);
    if (m_port != -1 && !(m_scheme.get() && m_port == portFromScheme(m_scheme))) {
        text->append(NyxString::make(":"));
        text->append(NyxString::make(m_port));
    }
    if (m_path.get()) {
        if (!m_path->isEmpty() && !m_path->startsWith(NyxString::make("/")))
            text->append(NyxString::make("/"));
        text->append(m_path);
    }
    return text;
}

NyxSharedPtr<NyxString const> NyxURL::scheme() const { return m_scheme; }
void NyxURL::setScheme(NyxSharedPtr<NyxString const> scheme) { m_scheme = copyOf(scheme); }
NyxSharedPtr<NyxString const> NyxURL::host() const { return m_host; }
void NyxURL::setHost(NyxSharedPtr<NyxString const> host) { m_host = copyOf(host); }
int NyxURL::port() const { return m_port; }
void NyxURL::setPort(unsigned short port) { m_port = port; }
NyxSharedPtr<NyxString const> NyxURL::path() const { return m_path; }
void NyxURL::setPath(NyxSharedPtr<NyxString const> path) { m_path = copyOf(path); }
