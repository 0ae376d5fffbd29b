/*
 * Gives the code strings that callers wrap in a NyxError and compare, one distinct code for each
 * way of failing.
 */
#include "platform/NyxSSL/NyxSSLErrors.h"

char const* const NyxSSLErrors::NotStarted = "SSL.0001";
char const* const NyxSSLErrors::NoPeerName = "SSL.0002";
char const* const NyxSSLErrors::CertificateRejected = "SSL.0003";
char const* const NyxSSLErrors::HandshakeFailed = "SSL.0004";
char const* const NyxSSLErrors::NoTransport = "SSL.0005";
char const* const NyxSSLErrors::HostNameMismatch = "SSL.0006";
