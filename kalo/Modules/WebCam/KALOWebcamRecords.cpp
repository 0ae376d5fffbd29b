/*
 * Converts the webcam records to and from their wire bytes and judges the values that were read.
 * Each Read and Write returns the position after the last byte it handled, and the calls are
 * nested so that the innermost, the base part, runs first and hands its position outward. No
 * function is told where the buffer ends, so the caller must provide GetSize() bytes beforehand.
 * Reading replaces the header that the constructor stamped, and IsValid then compares the received
 * header with the size and type of the object itself.
 */
#include "kalo/Modules/WebCam/KALOWebcamRecords.h"

#include "nyx/Network/NyxNetUtil.h"

#include <algorithm>
#include <cstring>

char const* const s_szStructType[8] = {"SizeStruct",     "FixedLength", "ClientConfig", "WcUploadConfig",
                                       "WcViewerConfig", "CtrlData",    "Stats",        "WcUplCfgJ2K"};

// The position is the code on the wire: entry 12 is "Add Viewer", as WCC_AddViewer is 12. A code
// is a whole byte, so one from the wire must be checked to be below 24 before it is used as an
// index.
char const* const s_szControlAction[24] = {
    "AccessRequest", "ImageType",       "ImageData",   "Pause",     "RemotePause", "Viewer Count",
    "Throw Viewer",  "Terminate",       "Heart Beat",  "UserMap",   "Add Upload",  "Remove Upload",
    "Add Viewer",    "Remove Viewer",   "AdjustAllowance", "Ping",  "StartBroadcast", "StopBroadcast",
    "IPAddress",     "Peer2Peer",       "ISP",         "UplCfgType", "SuperMode",  "UploadP2P"};

namespace {

char const* get8(char const* p, std::uint8_t& value)
{
    value = static_cast<std::uint8_t>(*p);
    return p + 1;
}

char* put8(char* p, std::uint8_t value)
{
    *p = static_cast<char>(value);
    return p + 1;
}

// The bytes are copied because p may be unaligned. The cast to T gives the sign the field wants:
// 13 EC reads as 5100, and a port above 32767, negative as a short, becomes positive again in an
// unsigned field.
template <class T>
char const* get16(char const* p, T& value)
{
    short wire;
    std::memcpy(&wire, p, sizeof wire);
    value = static_cast<T>(NyxNetUtil::ntohs(wire));
    return p + 2;
}

template <class T>
char* put16(char* p, T value)
{
    short const wire = NyxNetUtil::htons(static_cast<short>(value));
    std::memcpy(p, &wire, sizeof wire);
    return p + 2;
}

char const* get32(char const* p, std::int32_t& value)
{
    int wire;
    std::memcpy(&wire, p, sizeof wire);
    value = NyxNetUtil::ntohl(wire);
    return p + 4;
}

char* put32(char* p, std::int32_t value)
{
    int const wire = NyxNetUtil::htonl(value);
    std::memcpy(p, &wire, sizeof wire);
    return p + 4;
}

template <class T, std::size_t N>
bool allAtLeastOne(T const (&values)[N])
{
    return std::all_of(values, values + N, [](T v) { return v >= 1; });
}

}  // namespace

// The header

KALOWebcamSizeStruct::KALOWebcamSizeStruct() { stamp(); }

// GetSize and GetType are virtual, so each derived record is held to its own numbers; a control
// record must show 13 and 5.
bool KALOWebcamSizeStruct::IsValid() const { return headerSize == GetSize() && type == GetType(); }

char const* KALOWebcamSizeStruct::Read(char const* p)
{
    p = get8(p, headerSize);
    p = get8(p, status);
    p = get8(p, type);
    return get8(p, reserved);
}

char* KALOWebcamSizeStruct::Write(char* p) const
{
    p = put8(p, headerSize);
    p = put8(p, status);
    p = put8(p, type);
    return put8(p, reserved);
}

// Fixed length and control records

KALOWebcamFixedLength::KALOWebcamFixedLength(int length) : length(length) { stamp(); }

bool KALOWebcamFixedLength::IsValid() const { return length >= 0 && KALOWebcamSizeStruct::IsValid(); }

char const* KALOWebcamFixedLength::Read(char const* p) { return get32(KALOWebcamSizeStruct::Read(p), length); }

char* KALOWebcamFixedLength::Write(char* p) const { return put32(KALOWebcamSizeStruct::Write(p), length); }

KALOWebcamCtrlData::KALOWebcamCtrlData(int code, int status, int value, int length)
    : KALOWebcamFixedLength(length), code(static_cast<std::uint8_t>(code)), value(value)
{
    // The base constructors have already stamped 4 and 0, then 8 and 1, since a virtual call in a
    // constructor reaches only the class being built; the stamp here leaves 13 and 5.
    this->status = static_cast<std::uint8_t>(status);
    stamp();
}

// Header 4, length 4, code 1 and value 4 make the 13 bytes; the payload is left to the caller.
char const* KALOWebcamCtrlData::Read(char const* p) { return get32(get8(KALOWebcamFixedLength::Read(p), code), value); }

char* KALOWebcamCtrlData::Write(char* p) const { return put32(put8(KALOWebcamFixedLength::Write(p), code), value); }

// Client configurations

KALOWebcamClientConfig::KALOWebcamClientConfig() { stamp(); }

bool KALOWebcamClientConfig::IsValid() const
{
    return port >= s_firstPort && port <= s_lastPort && KALOWebcamSizeStruct::IsValid();
}

char const* KALOWebcamClientConfig::Read(char const* p)
{
    p = KALOWebcamSizeStruct::Read(p);
    std::memcpy(host, p, s_hostSize);
    return get16(p + s_hostSize, port);
}

char* KALOWebcamClientConfig::Write(char* p) const
{
    p = KALOWebcamSizeStruct::Write(p);
    std::memcpy(p, host, s_hostSize);
    return put16(p + s_hostSize, port);
}

NyxSharedPtr<NyxString> KALOWebcamClientConfig::hostText() const
{
    auto const end = std::find(host, host + s_hostSize, '\0');
    return NyxString::make(host, static_cast<unsigned int>(end - host));
}

void KALOWebcamClientConfig::setHost(char const* text)
{
    // Clearing first removes the rest of a longer earlier host. A text of 16 characters or more
    // fills the field without a zero byte, which hostText allows for.
    std::memset(host, 0, s_hostSize);
    std::memcpy(host, text, ::strnlen(text, s_hostSize));
}

KALOWebcamUploadConfig::KALOWebcamUploadConfig() { stamp(); }

bool KALOWebcamUploadConfig::IsValid() const
{
    return allAtLeastOne(amounts) && std::all_of(percents, percents + s_entries, [](std::uint8_t v) { return v <= 100; }) &&
           KALOWebcamClientConfig::IsValid();
}

char const* KALOWebcamUploadConfig::Read(char const* p)
{
    p = KALOWebcamClientConfig::Read(p);
    // Amounts and percents alternate on the wire, 3 bytes per entry: 22 + 11 * 3 = 55.
    for (int i = 0; i < s_entries; ++i)
        p = get8(get16(p, amounts[i]), percents[i]);
    return p;
}

char* KALOWebcamUploadConfig::Write(char* p) const
{
    p = KALOWebcamClientConfig::Write(p);
    for (int i = 0; i < s_entries; ++i)
        p = put8(put16(p, amounts[i]), percents[i]);
    return p;
}

bool KALOWebcamUplCfgJ2K::KALOWebcamUplMode::IsValid() const { return std::all_of(rates, rates + 3, [](std::int16_t r) { return r > 0; }); }

char const* KALOWebcamUplCfgJ2K::KALOWebcamUplMode::Read(char const* p)
{
    for (auto& rate : rates)
        p = get16(p, rate);
    return p;
}

char* KALOWebcamUplCfgJ2K::KALOWebcamUplMode::Write(char* p) const
{
    for (auto rate : rates)
        p = put16(p, rate);
    return p;
}

KALOWebcamUplCfgJ2K::KALOWebcamUplCfgJ2K() { stamp(); }

bool KALOWebcamUplCfgJ2K::IsValid() const { return KALOWebcamClientConfig::IsValid() && HasValidTables(); }

// One zero or negative entry rejects the tables as a whole. superAllowed is not looked at, so any
// byte passes there.
bool KALOWebcamUplCfgJ2K::HasValidTables() const
{
    return sizeScale >= 1 && sizeScale2 >= 1 && allAtLeastOne(levelCost) && allAtLeastOne(levelBytes) &&
           normalModes.IsValid() && superModes.IsValid();
}

// 22 bytes for the base, 5 for the scales and the flag, 11 * 4 for the levels and 6 for each mode
// table give 83.
char const* KALOWebcamUplCfgJ2K::Read(char const* p)
{
    p = get8(get16(get16(KALOWebcamClientConfig::Read(p), sizeScale), sizeScale2), superAllowed);
    for (int i = 0; i < s_levels; ++i)
        p = get16(get16(p, levelCost[i]), levelBytes[i]);
    return superModes.Read(normalModes.Read(p));
}

char* KALOWebcamUplCfgJ2K::Write(char* p) const
{
    p = put8(put16(put16(KALOWebcamClientConfig::Write(p), sizeScale), sizeScale2), superAllowed);
    for (int i = 0; i < s_levels; ++i)
        p = put16(put16(p, levelCost[i]), levelBytes[i]);
    return superModes.Write(normalModes.Write(p));
}

KALOWebcamViewerConfig::KALOWebcamViewerConfig() { stamp(); }

char const* KALOWebcamViewerConfig::Read(char const* p) { return get8(KALOWebcamClientConfig::Read(p), viewerOption); }

char* KALOWebcamViewerConfig::Write(char* p) const { return put8(KALOWebcamClientConfig::Write(p), viewerOption); }
