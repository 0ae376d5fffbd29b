#pragma once
// The binary records of a webcam connection: a 4-byte header (size, status, type, reserved) and
// the records built on it. Every record reads and writes exactly GetSize() bytes, big-endian,
// base part first; Read checks nothing, IsValid says whether what was read makes sense.

#include "kalo/HTTP/NyxDataSource.h"
#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxSharedPtr.h"
#include "nyx/Common/NyxString.h"

#include <cstdint>

// The names of the record types, indexed by type number (6 is reserved and has no record).
extern char const* const s_szStructType[8];
// The names of the control codes, indexed by a control record's code.
extern char const* const s_szControlAction[24];

enum KALOWebcamControlCode : std::uint8_t {
    WCC_AccessRequest = 0,
    WCC_ImageType = 1,
    WCC_ImageData = 2,
    WCC_Pause = 3,
    WCC_RemotePause = 4,
    WCC_ViewerCount = 5,
    WCC_ThrowViewer = 6,
    WCC_AddViewer = 12,
    WCC_RemoveViewer = 13,
    WCC_Ping = 15,
    WCC_Peer2Peer = 19,
    WCC_ISP = 20,
    WCC_SuperMode = 22,
    WCC_UploadP2P = 23,
};

class KALOWebcamSizeStruct : public NyxObject {
public:
    KALOWebcamSizeStruct();
    virtual int GetSize() const { return 4; }
    virtual int GetType() const { return 0; }
    virtual bool IsValid() const;
    virtual char const* Read(char const* p);
    virtual char* Write(char* p) const;

    std::uint8_t headerSize = 0;
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint8_t reserved = 0;

protected:
    // Constructors of derived records call this so that the header names the finished record.
    void stamp() { headerSize = static_cast<std::uint8_t>(GetSize()); type = static_cast<std::uint8_t>(GetType()); }
};

class KALOWebcamFixedLength : public KALOWebcamSizeStruct {
public:
    explicit KALOWebcamFixedLength(int length = 0);
    int GetSize() const override { return 8; }
    int GetType() const override { return 1; }
    bool IsValid() const override;
    char const* Read(char const* p) override;
    char* Write(char* p) const override;

    std::int32_t length = 0;
};

class KALOWebcamCtrlData : public KALOWebcamFixedLength {
public:
    KALOWebcamCtrlData(int code = 0, int status = 0, int value = 0, int length = 0);
    int GetSize() const override { return 13; }
    int GetType() const override { return 5; }
    char const* Read(char const* p) override;
    char* Write(char* p) const override;

    std::uint8_t code = 0;
    std::int32_t value = 0;
    // The bytes that followed the record on the wire; empty when there were none.
    NyxSharedPtr<NyxBufferDataSource> payload;
};

class KALOWebcamClientConfig : public KALOWebcamSizeStruct {
public:
    static constexpr int s_hostSize = 16;
    static constexpr std::uint16_t s_firstPort = 5100;
    static constexpr std::uint16_t s_lastPort = 5199;

    KALOWebcamClientConfig();
    int GetSize() const override { return 22; }
    int GetType() const override { return 2; }
    bool IsValid() const override;
    char const* Read(char const* p) override;
    char* Write(char* p) const override;

    // The host text: up to the first zero byte, or all 16 bytes when there is none.
    NyxSharedPtr<NyxString> hostText() const;
    void setHost(char const* text);

    char host[s_hostSize] = {};
    std::uint16_t port = 0;
};

class KALOWebcamUploadConfig : public KALOWebcamClientConfig {
public:
    static constexpr int s_entries = 11;

    KALOWebcamUploadConfig();
    int GetSize() const override { return 55; }
    int GetType() const override { return 3; }
    bool IsValid() const override;
    char const* Read(char const* p) override;
    char* Write(char* p) const override;

    std::int16_t amounts[s_entries] = {};
    std::uint8_t percents[s_entries] = {};
};

class KALOWebcamUplCfgJ2K : public KALOWebcamClientConfig {
public:
    static constexpr int s_levels = 11;

    // One rate per connection class 0, 1 and 2.
    struct KALOWebcamUplMode {
        static int GetSize() { return 6; }
        bool IsValid() const;
        char const* Read(char const* p);
        char* Write(char* p) const;

        std::int16_t rates[3] = {};
    };

    KALOWebcamUplCfgJ2K();
    int GetSize() const override { return 83; }
    int GetType() const override { return 7; }
    bool IsValid() const override;
    // The scales, level tables and mode rates, on which the upload rates rest, are all at least 1.
    bool HasValidTables() const;
    char const* Read(char const* p) override;
    char* Write(char* p) const override;

    std::int16_t sizeScale = 0;
    std::int16_t sizeScale2 = 0;
    std::uint8_t superAllowed = 0;
    std::int16_t levelCost[s_levels] = {};
    std::int16_t levelBytes[s_levels] = {};
    KALOWebcamUplMode normalModes;
    KALOWebcamUplMode superModes;
};

class KALOWebcamViewerConfig : public KALOWebcamClientConfig {
public:
    KALOWebcamViewerConfig();
    int GetSize() const override { return 23; }
    int GetType() const override { return 4; }
    // A viewer configuration is taken as it comes: its status decides.
    bool IsValid() const override { return true; }
    char const* Read(char const* p) override;
    char* Write(char* p) const override;

    std::uint8_t viewerOption = 0;
};
