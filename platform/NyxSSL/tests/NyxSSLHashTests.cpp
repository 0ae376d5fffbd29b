/*
 * Checks NyxSSLHash against known digests, from several threads, and with arguments it must
 * refuse. The helper hex gives empty text for a null result, so a failed digest appears as a
 * mismatch. A successful call leaves its NyxError untouched, so one error can watch over several
 * calls, but each refusal needs a fresh one.
 */
#include "nyx/Errors/NyxCommonErrors.h"
#include "platform/NyxSSL/NyxSSLHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string hex(NyxSharedPtr<NyxBuffer<unsigned char>> const& digest) {
    std::string text;
    // Two digits and the terminating null; the padding keeps a byte such as 9 as "09".
    char pair[3];
    for (unsigned int i = 0; digest && i < digest->length(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest->data()[i]);
        text += pair;
    }
    return text;
}

TEST(NyxSSLHash, KnownDigests) {
    auto const* abc = reinterpret_cast<unsigned char const*>("abc");
    NyxError error;
    EXPECT_EQ(hex(NyxSSLHash::hash(abc, 3, NyxSSLHash::MD5, error)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hex(NyxSSLHash::hash(abc, 3, NyxSSLHash::SHA1, error)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A null pointer is accepted when the length is 0 and gives the digest of empty input.
    EXPECT_EQ(hex(NyxSSLHash::hash(nullptr, 0, NyxSSLHash::MD5, error)), "d41d8cd98f00b204e9800998ecf8427e");
    NyxSSLHash::Digest const inPlace = NyxSSLHash::digest(abc, 3, NyxSSLHash::SHA1, error);
    EXPECT_EQ(inPlace.view(), std::string_view("\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e"
                                               "\x25\x71\x78\x50\xc2\x6c\x9c\xd0\xd8\x9d", 20));
    EXPECT_EQ(error, NyxError());
}

// Each thread digests in a context of its own: threads hashing at once, in turn with both types,
// get every digest right.
TEST(NyxSSLHash, DigestsOnSeveralThreadsAtOnce) {
    auto const* abc = reinterpret_cast<unsigned char const*>("abc");
    // Each thread counts in its own element, and the vector never grows, so the references stay
    // valid.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int& count : wrong)
        threads.emplace_back([&count, abc] {
            // Alternating the types makes the thread's kept context change digest on every call.
            for (int i = 0; i < 200; ++i) {
                NyxError error;
                count += hex(NyxSSLHash::hash(abc, 3, NyxSSLHash::MD5, error)) != "900150983cd24fb0d6963f7d28e17f72";
                count += hex(NyxSSLHash::hash(abc, 3, NyxSSLHash::SHA1, error)) != "a9993e364706816aba3e25717850c26c9cd0d89d";
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(NyxSSLHash, RefusesUnknownTypesAndMissingBytes) {
    NyxError error;
    EXPECT_FALSE(NyxSSLHash::hash(reinterpret_cast<unsigned char const*>("a"), 1, 7, error));
    EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
    NyxError missing;
    // Unlike the null with length 0 above, this one claims four bytes and is refused.
    EXPECT_FALSE(NyxSSLHash::hash(nullptr, 4, NyxSSLHash::SHA1, missing));
    EXPECT_EQ(missing, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
    NyxError inPlace;
    EXPECT_EQ(NyxSSLHash::digest(reinterpret_cast<unsigned char const*>("a"), 1, 7, inPlace).size, 0u);
    EXPECT_EQ(inPlace, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
}

}  // namespace
