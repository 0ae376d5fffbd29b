#pragma once

// The HTTP library's error codes, in the foundation's form: each constant is the address of its
// code text, and errors compare by that address.
class OrvHTTPErrors {
public:
    static char const* const MalformedResponse;  // "OrvHTTP.0011": status line or header line
    static char const* const MalformedRequest;   // "OrvHTTP.0012": request line or header line
    static char const* const MalformedBody;      // "OrvHTTP.0013": bad chunk framing or length
    static char const* const TruncatedBody;      // "OrvHTTP.0014": the peer ended inside a body
    static char const* const HeadTooLarge;       // "OrvHTTP.0015": no end of head within the limit
    static char const* const BodyTooLarge;       // "OrvHTTP.0016": above a collecting limit
    static char const* const InvalidScheme;      // "OrvHTTP.0101": neither http nor https
    static char const* const UnsupportedFeature; // "OrvHTTP.0102": a body of unknown length
    static char const* const InvalidState;       // "OrvHTTP.0103": results asked for too early
    static char const* const ServerNotSpecified; // "OrvHTTP.0104"
    static char const* const TimedOut;           // "OrvHTTP.0105": a request or a blocking call ran out of time
    static char const* const WrongThread;        // "OrvHTTP.0106": a blocking call on its own run loop
};
