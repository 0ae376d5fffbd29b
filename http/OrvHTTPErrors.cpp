#include "http/OrvHTTPErrors.h"

char const* const OrvHTTPErrors::MalformedResponse = "OrvHTTP.0011";
char const* const OrvHTTPErrors::MalformedRequest = "OrvHTTP.0012";
char const* const OrvHTTPErrors::MalformedBody = "OrvHTTP.0013";
char const* const OrvHTTPErrors::TruncatedBody = "OrvHTTP.0014";
char const* const OrvHTTPErrors::HeadTooLarge = "OrvHTTP.0015";
char const* const OrvHTTPErrors::BodyTooLarge = "OrvHTTP.0016";
char const* const OrvHTTPErrors::InvalidScheme = "OrvHTTP.0101";
char const* const OrvHTTPErrors::UnsupportedFeature = "OrvHTTP.0102";
char const* const OrvHTTPErrors::InvalidState = "OrvHTTP.0103";
char const* const OrvHTTPErrors::ServerNotSpecified = "OrvHTTP.0104";
char const* const OrvHTTPErrors::TimedOut = "OrvHTTP.0105";
char const* const OrvHTTPErrors::WrongThread = "OrvHTTP.0106";
