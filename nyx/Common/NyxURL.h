#pragma once

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxError.h"

// A URL of the narrow form that HTTP and HTTPS addresses need: scheme "://" host [":" port] path,
// where the path is everything from the first "/" after the host (query and fragment included).
// Nothing is escaped or unescaped. The HTTP library derives its request URL from this class.
class NyxURL : public virtual NyxObject {
public:
    NyxURL() = default;
    NyxURL(NyxURL const& other);
    NyxURL& operator=(NyxURL const& other);
    ~NyxURL() override;

    // Fills the parts from a text; does nothing when error already holds a code. A text that does
    // not fit the form stores FND.0001: the parts read before the fault stay set, later ones are
    // none, and the port keeps its earlier value.
    virtual void parse(NyxSharedPtr<NyxString const> text, NyxError& error);
    // The URL text; "none" stands for a missing scheme, and the scheme's default port is left out.
    virtual NyxSharedPtr<NyxString> generate() const;

    virtual NyxSharedPtr<NyxString const> scheme() const;
    virtual void setScheme(NyxSharedPtr<NyxString const> scheme);
    virtual NyxSharedPtr<NyxString const> host() const;
    virtual void setHost(NyxSharedPtr<NyxString const> host);
    // The port, or -1 for none.
    virtual int port() const;
    virtual void setPort(unsigned short port);
    virtual NyxSharedPtr<NyxString const> path() const;
    virtual void setPath(NyxSharedPtr<NyxString const> path);

private:
    int m_port = -1;
    NyxSharedPtr<NyxString> m_scheme;
    NyxSharedPtr<NyxString> m_path;
    NyxSharedPtr<NyxString> m_host;
};

// The default port of a scheme: 80 for "http", 443 for "https" (letter case counts), else -1.
int portFromScheme(NyxSharedPtr<NyxString const> scheme);
