#pragma once
// One webcam connection: it opens the connection for a kind of session, writes the request word,
// headers, texts and control records, and cuts the incoming bytes into whole records, which it
// hands to its listener as events. A configuration session delivers one configuration record and
// discards whatever follows it; an upload stream starts with a 4-byte acknowledgement; every
// other header is a control record, whose payload (at most 59,999 bytes) is collected before the
// record is delivered. Reads take up to 16 KiB at once and keep what follows the record being
// read for the next one, so a frame usually arrives in one read, header and all.

#include "kalo/Modules/WebCam/KALOWebcamRecords.h"
#include "kalo/Transport/KALOReadAhead.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Network/NyxNetworkConnection.h"

#include <memory>
#include <vector>

class KALOWebcamTransport : public virtual NyxEventListener, public virtual NyxEventEmitter, public virtual NyxObject {
public:
    enum WebcamSessionType {
        ViewerConfigSession = 0,
        BroadcasterConfigSession = 1,
        BroadcasterStreamSession = 2,
        StreamSession = 3,  // a viewer's stream, or either side of a direct link
    };

    static char const* const WTE_Connect;
    // Parameter 0: the connection closed or failed; 4: a bad record ended the session.
    static char const* const WTE_Disconnect;
    static char const* const WTE_ConfigPacketReceived;
    static char const* const WTE_BroadcastAckReceived;
    static char const* const WTE_ControlPacketReceived;
    static char const* const WTE_ReadBufferEmpty;
    static char const* const WTE_Error;  // never emitted
    static constexpr unsigned s_badRecord = 4;

    // The request words, sent without terminator.
    static char const* const s_szRequestUploadConfig;
    static char const* const s_szSendImage;
    static char const* const s_szRequestViewerConfig;
    static char const* const s_szRequestImages;
    static constexpr int s_requestLength = 8;

    // The keys of the name-value texts, their separators.
    static char const* const s_szAppNameId;
    static char const* const s_szCameraId;
    static char const* const s_szCountryCodeId;
    static char const* const s_szAgeId;
    static char const* const s_szUplCfgId;
    static char const* const s_szTargetNameId;
    static char const* const s_szClientIPId;
    static char const* const s_szOSVersionId;
    static char const* const s_szISPId;
    static char const* const s_szRoomNameId;
    static char const* const s_szTokenId;
    static char const* const s_szUserNameId;
    static char const* const s_szNameValueSeparator;
    static char const* const s_szTagDelimiter;

    // The largest payload a control record may announce; a longer one ends the session.
    static constexpr int s_maxPayload = 59999;
    // Headers and configuration records that arrive in pieces are put together here.
    static constexpr int s_readBufferSize = 255;
    // What one read event discards at most after a configuration record: a peer that keeps
    // sending cannot hold the run loop, the rest goes with the next read event.
    static constexpr int s_discardPerEvent = 4 * KALOReadAhead::s_blockSize;
    // How long a write may wait for room in the socket before the session counts as broken.
    static constexpr unsigned s_writeWaitMilliseconds = 5000;

    explicit KALOWebcamTransport(NyxSharedPtr<NyxNetworkConnection> connection);

    virtual bool BeginSession(NyxSharedPtr<NyxString> connectionString, WebcamSessionType type);
    virtual void EndSession();
    // Writes the first count bytes of the text's UTF-8 form.
    virtual bool SendCommand(NyxSharedPtr<NyxString> text, int count);
    // Writes the header with its length set to the text's UTF-8 byte count, then the text.
    virtual bool SendMessage(NyxSharedPtr<KALOWebcamFixedLength> header, NyxSharedPtr<NyxString> text);
    // Writes the record with its length set to its payload's size, then the payload; a payload
    // longer than any receiver accepts is refused and nothing is written.
    virtual bool SendControlData(NyxSharedPtr<KALOWebcamCtrlData> record);
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    virtual NyxSharedPtr<KALOWebcamClientConfig> clientConfigMessage() const { return m_clientConfig; }
    virtual NyxSharedPtr<KALOWebcamSizeStruct> currentMessage() const { return m_currentMessage; }
    NyxSharedPtr<NyxNetworkConnection> connection() const { return m_connection; }

    // The read loop; the connection's read events run it.
    void DoReadEvent();

private:
    // Ended: the loop stops without "no more bytes" (the session ended, or the read event gave way).
    enum class Pass { Next, Drained, Ended };

    Pass readConfig();
    Pass discardAfterConfig();
    Pass readHeader();
    Pass readPayload();
    Pass endForBadRecord();
    // Collects a record of the given size; its bytes once whole, else null (none for now).
    char const* collect(int size);
    void postCurrentMessage(char const* code);
    // Writes the header's image and the payload after it in one piece.
    bool writeRecord(KALOWebcamSizeStruct const& header, char const* payload, int size);
    bool writeAll(char const* bytes, int count);

    NyxSharedPtr<NyxNetworkConnection> m_connection;
    NyxSharedPtr<KALOWebcamClientConfig> m_clientConfig;
    NyxSharedPtr<KALOWebcamSizeStruct> m_currentMessage;
    NyxSharedPtr<NyxBufferDataSource> m_payloadBuffer;
    int m_expectConfig = 0;
    int m_isUploader = 0;
    int m_ackReceived = 1;
    int m_headerComplete = 0;
    int m_bytesFilled = 0;
    char m_readBuffer[s_readBufferSize] = {};
    KALOReadAhead m_input;
    std::vector<char> m_outgoing;
};
