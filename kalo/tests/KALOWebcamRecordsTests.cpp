#include "kalo/Modules/WebCam/KALOWebcamRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bytes from text of hexadecimal pairs; spaces are ignored.
std::string hex(std::string const& text)
{
    std::string bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string written(KALOWebcamSizeStruct const& record)
{
    std::string out(static_cast<std::size_t>(record.GetSize()), '\x55');
    char* end = record.Write(out.data());
    EXPECT_EQ(end - out.data(), record.GetSize());
    return out;
}

using Maker = std::function<std::shared_ptr<KALOWebcamSizeStruct>()>;
template <class R>
Maker make()
{
    return [] { return std::make_shared<R>(); };
}

// A client configuration with a valid port 5100 and a host, followed by the given bytes.
std::string const config = hex("16 00 02 00") + std::string("10.0.0.1\0\0\0\0\0\0\0\0", 16) + hex("13 EC");
std::string uploadConfig(std::string const& config, int amount, int percent, int at)
{
    std::string bytes = config;
    for (int i = 0; i < 11; ++i)
        bytes += i == at ? std::string{char(amount >> 8), char(amount), char(percent)} : hex("00 01 64");
    return bytes;
}
std::string j2k(std::string const& config, int zeroRateAt, int superAllowed)
{
    std::string bytes = config + hex("00 64 00 01") + std::string(1, char(superAllowed));
    for (int i = 0; i < 22; ++i)
        bytes += hex("00 02");
    for (int i = 0; i < 6; ++i)
        bytes += i == zeroRateAt ? hex("00 00") : hex("00 05");
    return bytes;
}
std::string withHeader(std::string bytes, std::string const& header)
{
    return bytes.replace(0, 4, hex(header));
}
std::string withPort(std::string bytes, std::string const& port)
{
    return bytes.replace(20, 2, hex(port));
}

struct ReadCase {
    char const* name;
    Maker record;
    std::string bytes;
    bool valid;
};

TEST(KALOWebcamRecords, ReadExactlyTheirSizeAndCheckThemselves)
{
    std::string const ping = hex("0D 00 05 00 00 00 00 00 0F 00 00 00 01");
    std::string const upload = withHeader(uploadConfig(config, 1, 100, 0), "37 00 03 00");
    std::string const j2kConfig = withHeader(j2k(config, -1, 0), "53 00 07 00");
    std::vector<ReadCase> const cases = {
        {"header", make<KALOWebcamSizeStruct>(), hex("04 00 00 00"), true},
        {"header with a status", make<KALOWebcamSizeStruct>(), hex("04 07 00 00"), true},
        {"header of another size", make<KALOWebcamSizeStruct>(), hex("05 00 00 00"), false},
        {"ping", make<KALOWebcamCtrlData>(), ping, true},
        {"control size 12", make<KALOWebcamCtrlData>(), withHeader(ping, "0C 00 05 00"), false},
        {"control size 14", make<KALOWebcamCtrlData>(), withHeader(ping, "0E 00 05 00"), false},
        {"control type 4", make<KALOWebcamCtrlData>(), withHeader(ping, "0D 00 04 00"), false},
        {"control length -1", make<KALOWebcamCtrlData>(), hex("0D 00 05 00 FF FF FF FF 0F 00 00 00 01"), false},
        {"fixed length", make<KALOWebcamFixedLength>(), hex("08 00 01 00 00 00 00 03"), true},
        {"fixed length -1", make<KALOWebcamFixedLength>(), hex("08 00 01 00 FF FF FF FF"), false},
        {"port 5099", make<KALOWebcamClientConfig>(), withPort(config, "13 EB"), false},
        {"port 5100", make<KALOWebcamClientConfig>(), config, true},
        {"port 5199", make<KALOWebcamClientConfig>(), withPort(config, "14 4F"), true},
        {"port 5200", make<KALOWebcamClientConfig>(), withPort(config, "14 50"), false},
        {"upload", make<KALOWebcamUploadConfig>(), upload, true},
        {"upload percent 101", make<KALOWebcamUploadConfig>(), uploadConfig(upload.substr(0, 22), 1, 101, 10), false},
        {"upload amount 0", make<KALOWebcamUploadConfig>(), uploadConfig(upload.substr(0, 22), 0, 5, 3), false},
        {"upload amount 8000 hex", make<KALOWebcamUploadConfig>(), uploadConfig(upload.substr(0, 22), 0x8000, 5, 3), false},
        {"j2k", make<KALOWebcamUplCfgJ2K>(), j2kConfig, true},
        {"j2k super allowed 255", make<KALOWebcamUplCfgJ2K>(), j2k(j2kConfig.substr(0, 22), -1, 255), true},
        {"j2k normal rate 0", make<KALOWebcamUplCfgJ2K>(), j2k(j2kConfig.substr(0, 22), 1, 0), false},
        {"j2k super rate 0", make<KALOWebcamUplCfgJ2K>(), j2k(j2kConfig.substr(0, 22), 5, 0), false},
        {"j2k port 5200", make<KALOWebcamUplCfgJ2K>(), withPort(j2kConfig, "14 50"), false},
        {"viewer whatever its bytes", make<KALOWebcamViewerConfig>(), std::string(23, '\xFF'), true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = c.record();
        ASSERT_EQ(c.bytes.size(), static_cast<std::size_t>(record->GetSize()));
        EXPECT_EQ(record->Read(c.bytes.data()) - c.bytes.data(), record->GetSize());
        EXPECT_EQ(record->IsValid(), c.valid);
        EXPECT_EQ(written(*record), c.bytes) << "what is read is written back unchanged";
    }
}

TEST(KALOWebcamRecords, FieldsComeFromBigEndianBytes)
{
    KALOWebcamCtrlData ping;
    ping.Read(hex("0D 00 05 00 00 00 00 00 0F 00 00 00 01").data());
    EXPECT_EQ(ping.code, WCC_Ping);
    EXPECT_EQ(ping.value, 1);
    EXPECT_EQ(ping.length, 0);

    KALOWebcamUplCfgJ2K j2kConfig;
    j2kConfig.Read(withHeader(j2k(config, -1, 7), "53 00 07 00").data());
    EXPECT_EQ(j2kConfig.hostText()->utf8View(), "10.0.0.1");
    EXPECT_EQ(j2kConfig.port, 5100);
    EXPECT_EQ(j2kConfig.sizeScale, 100);
    EXPECT_EQ(j2kConfig.superAllowed, 7);
    EXPECT_EQ(j2kConfig.levelBytes[10], 2);
    EXPECT_EQ(j2kConfig.superModes.rates[2], 5);

    KALOWebcamClientConfig full;
    full.Read((hex("16 00 02 00") + "0123456789abcdef" + hex("13 EC")).data());
    EXPECT_EQ(full.hostText()->utf8View(), "0123456789abcdef") << "a full host field stops before the port";
}

TEST(KALOWebcamRecords, NewRecordsCarryTheirSizeAndType)
{
    struct Expected {
        std::shared_ptr<KALOWebcamSizeStruct> record;
        int size;
        int type;
        char const* name;
    };
    std::vector<Expected> const table = {
        {std::make_shared<KALOWebcamSizeStruct>(), 4, 0, "SizeStruct"},
        {std::make_shared<KALOWebcamFixedLength>(), 8, 1, "FixedLength"},
        {std::make_shared<KALOWebcamClientConfig>(), 22, 2, "ClientConfig"},
        {std::make_shared<KALOWebcamUploadConfig>(), 55, 3, "WcUploadConfig"},
        {std::make_shared<KALOWebcamViewerConfig>(), 23, 4, "WcViewerConfig"},
        {std::make_shared<KALOWebcamCtrlData>(), 13, 5, "CtrlData"},
        {std::make_shared<KALOWebcamUplCfgJ2K>(), 83, 7, "WcUplCfgJ2K"},
    };
    for (auto const& e : table) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.record->GetSize(), e.size);
        EXPECT_EQ(e.record->GetType(), e.type);
        EXPECT_EQ(e.record->headerSize, e.size);
        EXPECT_EQ(e.record->type, e.type);
        EXPECT_STREQ(s_szStructType[e.type], e.name);
    }
    EXPECT_STREQ(s_szControlAction[WCC_ViewerCount], "Viewer Count");
    EXPECT_STREQ(s_szControlAction[WCC_UploadP2P], "UploadP2P");
}

TEST(KALOWebcamRecords, WritesAFreshControlRecord)
{
    EXPECT_EQ(written(KALOWebcamCtrlData(WCC_ImageData, 0, 9, 1000)), hex("0D 00 05 00 00 00 03 E8 02 00 00 00 09"));
    EXPECT_EQ(written(KALOWebcamCtrlData(WCC_Ping, 3, -1, 0)), hex("0D 03 05 00 00 00 00 00 0F FF FF FF FF"));
}

}  // namespace
