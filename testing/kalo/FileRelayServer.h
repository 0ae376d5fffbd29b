#pragma once
// What the tests of file data share: the relay server for file data over HTTPS with a
// certificate of the test authority, made once per test program, and large files to move.

#include "platform/NyxSSL/NyxSSLLib.h"
#include "testing/LoginService.h"
#include "testing/kalo/KaloFileRelay.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace file_relay_test {

// The test authority, trusted by the TLS library, and a relay with its certificate for
// "localhost" that expects the test clients' login cookies.
struct RelayServer {
    peer_test::TempDir dir;
    peer_test::LoginCertificates certificates;
    kalo_test::KaloFileRelay relay;
    std::string skipReason;
    RelayServer()
    {
        NyxSSLLib::nyxInit();
        relay.expectedCookie = "T=tee; O=orv";
        skipReason = certificates.makeTrusted(dir);
        if (skipReason.empty() && !relay.start(certificates.valid, certificates.key))
            skipReason = "the relay did not start";
    }
    static RelayServer& shared()
    {
        static RelayServer server;
        return server;
    }
    // The relay host as the clients' configuration names it.
    std::string host() const { return "localhost:" + std::to_string(relay.port); }
};

// A file of the size whose every 4 KiB block differs from its neighbours.
inline void writeLarge(std::string const& path, long long size)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (long long written = 0; written < size; written += static_cast<long long>(block.size())) {
        for (std::size_t i = 0; i < block.size(); i += 4096)
            block[i] = static_cast<char>(written / 4096 + i / 4096);
        long long const left = size - written;
        out.write(block.data(), static_cast<std::streamsize>(std::min<long long>(left, static_cast<long long>(block.size()))));
    }
}

// The SHA-256 of the file in hex; "" when it cannot be read.
inline std::string sha256Of(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> block(1 << 16);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        EVP_DigestUpdate(context, block.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

}  // namespace file_relay_test
