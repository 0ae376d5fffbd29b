/*
 * Checks numeric address parsing, formatting and comparison, host lookup and byte-order helpers
 * against literal addresses, loopback and the machine's own configuration. Texts go in as
 * NyxString objects, and text results pass through nyx_net::utf8 before they are compared.
 * Failures arrive in a NyxError passed by reference; a default-constructed one stands for success
 * and reads "FND.0000". The lookup tests need a resolver that maps localhost to 127.0.0.1.
 */
#include <gtest/gtest.h>

#include <string>

#include "nyx/Network/NyxHostEntry.h"
#include "nyx/Network/NyxIPAddress.h"
#include "nyx/Network/NyxNetUtil.h"
#include "nyx/Network/NyxNetworkSupport.h"

namespace {

NyxSharedPtr<NyxString> text(char const* value) { return NyxString::make(value); }

// The port is set separately after the parse. A failed parse is recorded with the offending text
// but does not stop the test, so the caller still gets an address object.
NyxSharedPtr<NyxIPAddress> parsed(char const* value, unsigned short port = 0)
{
    NyxSharedPtr<NyxIPAddress> address(new NyxIPAddress);
    NyxError error;
    address->fromString(text(value), error);
    EXPECT_EQ(error, NyxError()) << value;
    address->setPort(port);
    return address;
}

}  // namespace

TEST(IPAddressTest, TextFormsWithAndWithoutThePort)
{
    auto address = parsed("192.168.1.5", 5050);
    EXPECT_EQ(nyx_net::utf8(address->asString(1)), "192.168.1.5:5050");
    EXPECT_EQ(nyx_net::utf8(address->asString(0)), "192.168.1.5");
    // The argument of toString is not the port switch of asString: 0 still prints the port here.
    EXPECT_STREQ(address->toString(0), "192.168.1.5:5050");
    EXPECT_EQ(nyx_net::utf8(parsed("::1")->asString(0)), "::1");
    EXPECT_FALSE(NyxIPAddress().asString(1));
}

TEST(IPAddressTest, ByteFormsKeepThePortAndRefuseOtherLengths)
{
    auto address = parsed("10.0.0.1", 80);
    // Two bytes cannot hold an IPv4 address, so toBinary returns the 4 it needs and leaves the
    // buffer alone; the 9 must survive.
    unsigned char small[2] = {9, 9};
    EXPECT_EQ(address->toBinary(small, sizeof small), 4u);
    EXPECT_EQ(small[0], 9);
    unsigned char six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(address->fromBinary(six, 6), 0);
    EXPECT_EQ(nyx_net::utf8(address->asString(1)), "10.0.0.1:80");
    unsigned char four[4] = {172, 16, 0, 9};
    EXPECT_EQ(address->fromBinary(four, 4), 1);
    EXPECT_EQ(nyx_net::utf8(address->asString(1)), "172.16.0.9:80");
    unsigned char bytes[16];
    EXPECT_EQ(parsed("::1")->toBinary(bytes, sizeof bytes), 16u);
    EXPECT_EQ(bytes[15], 1);
}

TEST(IPAddressTest, ComparisonLooksAtPortsOnlyWhenAsked)
{
    auto a = parsed("10.0.0.1", 80), b = parsed("10.0.0.1", 81), c = parsed("10.0.0.2", 80);
    // The result is 1 for equal and 0 for different, the reverse of strcmp.
    EXPECT_EQ(a->compare(b, 0), 1);
    EXPECT_EQ(a->compare(b, 1), 0);
    EXPECT_EQ(a->compare(c, 0), 0);
    EXPECT_EQ(a->compare(parsed("::1"), 0), 0);
    NyxSharedPtr<NyxIPAddress> copy(new NyxIPAddress(*a));
    EXPECT_EQ(a->compare(copy, 1), 1);
}

TEST(IPAddressTest, OnlyNumericTextsParse)
{
    for (char const* bad : {"localhost", "", "1.2.3.4.5", "300.1.1.1"}) {
        NyxIPAddress address;
        NyxError error;
        address.fromString(text(bad), error);
        EXPECT_STREQ(error.error(), "FND.0001") << bad;
    }
    NyxIPAddress address;
    // An error already set on entry makes fromString leave the address unset, even for a valid
    // text. That is why the loop above takes a fresh NyxError for each text.
    NyxError held(NyxCommonErrors::FND_commonInvalidParameter);
    address.fromString(text("1.2.3.4"), held);
    EXPECT_FALSE(address.asString(0));
}

TEST(HostEntryTest, ConvertsHostTextsWithOptionalPorts)
{
    struct Case {
        char const* text;
        char const* error;
        char const* address;
    };
    Case const cases[] = {
        {"10.1.2.3:8080", "FND.0000", "10.1.2.3:8080"},
        {"10.1.2.3", "FND.0000", "10.1.2.3:0"},
        {"localhost:80", "FND.0000", "127.0.0.1:80"},
        {":80", "FND.0001", nullptr},  // the ":" at position 0 leaves the whole text as the host
        {"no-such-host.invalid:80", "FND.0001", nullptr},
    };
    for (auto const& c : cases) {
        NyxError error;
        auto address = NyxHostEntry::convertToIPAddress(text(c.text), error);
        EXPECT_STREQ(error.error(), c.error) << c.text;
        if (c.address) {
            EXPECT_EQ(nyx_net::utf8(address->asString(1)), c.address) << c.text;
        }
    }
}

TEST(HostEntryTest, EnumeratesTheAddressesOfALookupToTheEnd)
{
    NyxSharedPtr<NyxHostEntry> entry(new NyxHostEntry);
    NyxError error;
    entry->resolve(text("localhost"), error);
    ASSERT_EQ(error, NyxError());
    EXPECT_FALSE(nyx_net::utf8(entry->hostname()).empty());
    // The index is a cursor that addresses() moves on: nonzero after a real address, 0 after the
    // end. With one address, the first call yields it and the second yields the empty one. Since 0
    // is also the start value, the test must come after the call; the limit of 16 stops a cursor
    // that never returns to 0.
    unsigned int index = 0;
    std::vector<std::string> addresses;
    do {
        auto address = entry->addresses(index, error);
        ASSERT_TRUE(address);
        if (index)
            addresses.push_back(nyx_net::utf8(address->asString(0)));
        else
            EXPECT_FALSE(address->asString(0));  // the list's end is an empty address
    } while (index != 0 && addresses.size() < 16);
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses[0], "127.0.0.1");
    NyxHostEntry unknown;
    unknown.resolve(text("no-such-host.invalid"), error);
    EXPECT_STREQ(error.error(), "FND.0001");
    EXPECT_EQ(nyx_net::utf8(NyxHostEntry().hostname()), "");
}

TEST(HostEntryTest, ReverseLookupOfLoopback)
{
    NyxHostEntry entry;
    NyxError error;
    // This overload looks up a name from an address and returns 1 on success. The name differs
    // between machines, so it need only be non-empty.
    EXPECT_EQ(entry.resolve(parsed("127.0.0.1"), error), 1);
    EXPECT_EQ(error, NyxError());
    EXPECT_FALSE(nyx_net::utf8(entry.hostname()).empty());
}

TEST(NetUtilTest, ByteOrderAndAddressBytes)
{
    // The expected values are those of a little-endian machine, with the bytes reversed: 12 34
    // becomes 34 12.
    EXPECT_EQ(NyxNetUtil::ntohs(0x1234), 0x3412);
    EXPECT_EQ(NyxNetUtil::htonl(0x11223344), 0x44332211);
    unsigned char bytes[4];
    NyxError error;
    NyxNetUtil::inet_addr(text("10.0.0.1"), bytes, sizeof bytes, error);
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[3], 1);
    NyxNetUtil::inet_addr(text("::1"), bytes, sizeof bytes, error);
    EXPECT_STREQ(error.error(), "FND.0001");
}

TEST(NetUtilTest, LocalNameAndAddresses)
{
    NyxError error;
    EXPECT_FALSE(nyx_net::utf8(NyxNetUtil::getLocalHostName(error)).empty());
    std::vector<std::string> addresses;
    ASSERT_TRUE(NyxNetUtil::localIPv4Addresses(addresses));
    for (auto const& address : addresses)
        EXPECT_NE(address, "127.0.0.1");
    // Starts from a failure to show that a successful call overwrites it, unlike fromString, which
    // stops at a held error.
    error = NyxCommonErrors::FND_commonInvalidParameter;
    auto first = NyxNetUtil::getLocalIP4Addresses(0, error);
    // A machine with only loopback has an empty list, so even index 0 is then out of range.
    if (addresses.empty()) {
        EXPECT_STREQ(error.error(), "FND.0004");
    } else {
        EXPECT_EQ(error, NyxError());
        EXPECT_EQ(nyx_net::utf8(first), addresses[0]);
    }
    NyxNetUtil::getLocalIP4Addresses(1000, error);
    EXPECT_STREQ(error.error(), "FND.0004");
}
