#include "kalo/Modules/PeerToPeer/KALOP2PEncodings.h"
#include "kalo/Modules/PeerToPeer/KALOP2PModule.h"
#include "kalo/Modules/PeerToPeer/KALOPeerClient.h"
#include "kalo/Util/KALOStringConversions.h"

#include <gtest/gtest.h>

namespace {

std::string text(NyxSharedPtr<NyxString> const& value) { return UTF8Text(value); }
NyxSharedPtr<NyxString> field(char const* value) { return NyxString::make(value); }

TEST(KALOP2PEncodingsTest, AddressesTravelAsTheBase64OfTheirLittleEndianNumber)
{
    struct Row {
        char const* dotted;
        char const* field;
    } const rows[] = {
        {"192.168.1.2", "MzM2NjMxNjg="},
        {"255.255.255.255", "NDI5NDk2NzI5NQ=="},  // the digits 4294967295
        {"0.0.0.1", "MTY3NzcyMTY="},              // 16777216: the last octet is the most significant
        {"10.0.0.0", "MTA="},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(text(encodeIPAddress(NyxString::make(row.dotted))), row.field) << row.dotted;
        EXPECT_EQ(text(decodeIPAddress(field(row.field), {})), row.dotted) << row.field;
    }
    EXPECT_FALSE(encodeIPAddress(NyxString::make("not.an.address")));
}

TEST(KALOP2PEncodingsTest, AddressFieldsDecodeByTheirLeadingDigits)
{
    struct Row {
        char const* field;
        char const* dotted;
    } const rows[] = {
        {"LTE=", "255.255.255.255"},  // "-1"
        {"MTIzYWJj", "123.0.0.0"},    // "123abc" reads 123
        {"YWJj", "0.0.0.0"},          // "abc": no digit
        {"!!!!", "0.0.0.0"},          // not Base64
        {"MzM2", "80.1.0.0"},         // "336" is 0x150
        {"", "0.0.0.0"},
    };
    for (Row const& row : rows)
        EXPECT_EQ(text(decodeIPAddress(field(row.field), {})), row.dotted) << row.field;
    EXPECT_EQ(asciiToGFUInt32("4294967296"), 0);  // wraps
    EXPECT_EQ(asciiToGFUInt32(nullptr), 0);
}

TEST(KALOP2PEncodingsTest, IdentityListsRoundTripAcrossTheEncodersLineBreaks)
{
    std::string names;
    for (int i = 0; i < 20; ++i)
        names += (i ? "," : "") + std::string("profile") + std::to_string(i);
    NyxSharedPtr<NyxString> const encoded = encodeAsciiString(NyxString::make(names.c_str()));
    ASSERT_NE(text(encoded).find("\r\n"), std::string::npos) << "a long list carries line breaks";
    EXPECT_EQ(text(decodeAsciiString(encoded)), names);
    EXPECT_EQ(text(encodeAsciiString(NyxString::make(""))), "");
    EXPECT_EQ(text(decodeAsciiString(field(""))), "");
    EXPECT_EQ(text(decodeAsciiString(field("a*b"))), "");
    EXPECT_EQ(text(decodeAsciiString(field("YQBi"))), "a");  // stops at the zero byte
}

TEST(KALOP2PEncodingsTest, TheDumpOfAnEmptyRegistryIsItsEightHeaders)
{
    NyxSharedPtr<KALOP2PModule> const module(new KALOP2PModule);
    NyxSharedPtr<NyxString> const dump = NyxString::make("");
    module->PrintP2PInfo(dump);
    EXPECT_EQ(text(dump), "Peer-to-peer client state:\n"
                          "    m_peerClientCounter: 0\n"
                          "    m_peerIDAliasLookupTable:\n"
                          "    m_peerClientIDLookupTable:\n"
                          "    m_sessionIDMap:\n"
                          "    m_P2PClients:\n"
                          "    m_deadPeerClients:\n"
                          "    m_peerFailures:\n");
}

TEST(KALOPeerClientTest, OnlyTheListedServicesMayTravelBetweenPeers)
{
    struct Row {
        unsigned short service;
        int status;
        char const* application;  // null: none
        int second;
        int allowed;
    } const rows[] = {
        {6, 0, nullptr, 0, 1},
        {251, 0, nullptr, 0, 1},
        {32, 0, nullptr, 0, 1},  // the first flag is always 1
        {75, 22, "TYPING", 1, 1},
        {75, 22, "WEBCAMINVITE", 1, 1},
        {75, 22, "CONTACTINFO", 1, 1},
        {75, 22, "GAME", 1, 0},
        {75, 0, "GAME", 1, 1},
        {75, 0, "TYPING", 1, 0},
        {75, 0, nullptr, 1, 0},
        {75, 5, nullptr, 1, 1},
        {77, 0, "PEERTOPEER", 1, 1},
        {77, 1, "PEERTOPEER", 1, 0},
        {184, 0, nullptr, 1, 1},
        {215, 18, nullptr, 1, 1},
        {215, 1, nullptr, 1, 0},
        {216, 0, nullptr, 1, 1},
        {218, 0, nullptr, 1, 0},
        {234, 0, nullptr, 1, 1},
        {220, 0, nullptr, 1, 0},
        {2, 1, nullptr, 1, 0},  // a sign-out never crosses a link
    };
    for (Row const& row : rows) {
        NyxSharedPtr<KALOMessage> message(new KALOMessage);
        message->header.service = row.service;
        message->header.status = row.status;
        if (row.application)
            message->appendField(KALO_FLD_APPNAME, NyxString::make(row.application));
        EXPECT_EQ(KALOPeerClient::isMessageAllowed(message, 1, row.second), row.allowed)
            << row.service << "/" << row.status << " " << (row.application ? row.application : "");
    }
}

TEST(KALOPeerClientTest, LinksAreNamedByBothEndsInTheirLogs)
{
    NyxSharedPtr<KALOIdentity> const alice = KALOIdentity::make("alice");
    EXPECT_EQ(text(loggingId(alice, KALOIdentity::make("bob"))), "alice--bob@0");
    EXPECT_EQ(text(loggingId(alice, {})), "alice");
    EXPECT_FALSE(loggingId(KALOIdentity::make(""), alice));
}

}  // namespace
