#pragma once

// The TLS library's error codes, in the foundation's form.
class NyxSSLErrors {
public:
    static char const* const NotStarted;           // "SSL.0001": the library was not started
    static char const* const NoPeerName;           // "SSL.0002": no name to check the peer against
    static char const* const CertificateRejected;  // "SSL.0003": chain or name did not verify
    static char const* const HandshakeFailed;      // "SSL.0004": the TLS exchange failed
    static char const* const NoTransport;          // "SSL.0005": no connection to run over
    static char const* const HostNameMismatch;     // "SSL.0006": a good chain for another name
};
