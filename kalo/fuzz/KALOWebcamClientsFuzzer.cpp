// Hands arbitrary server records to the webcam clients as their transports deliver them. Each
// record starts with a kind byte: a control record (0) for all four clients is four bytes of
// header fields (status, code, and a two-byte value), then one byte of payload length and that many
// payload bytes; an upload configuration (1) for the broadcaster and a viewer configuration (2)
// for the viewer are the record's wire bytes, and so is the broadcaster's acknowledgement (3). A
// configuration's stream server is always a loopback port that refuses, so that nothing leaves
// the host. No record may crash a client, whatever it holds.
#include "kalo/Modules/WebCam/KALOWebcamBroadcastClient.h"
#include "kalo/Modules/WebCam/KALOWebcamViewerClient.h"
#include "testing/LoopbackPeer.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace {

struct Quiet : KALOWebcamBroadcastClientObserver {
    void OnBroadcasterConnect() override {}
    void OnBroadcasterDisconnect(int) override {}
    void OnBroadcasterReadyToStreamData(NyxSharedPtr<KALOWebcamUplCfgJ2K>) override {}
    void OnBroadcasterConnectionStateChanged(int) override {}
    void OnBroadcasterAccessRequest(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<NyxString>) override {}
    void OnBroadcasterViewerCountChanged(int count) override
    {
        if (count > KALOWebcamBroadcastClient::s_maxViewerCount)
            __builtin_trap();
    }
    void OnBroadcasterAddViewer(NyxSharedPtr<KALOIdentity>) override {}
    void OnBroadcasterRemoveViewer(NyxSharedPtr<KALOIdentity>) override {}
    void OnBroadcasterEnablePeerAccess(NyxSharedPtr<NyxString>) override {}
    void OnBroadcasterUploadToPeerAddress() override {}
};

KALOWebcamViewerCallbacks viewerCallbacks()
{
    KALOWebcamViewerCallbacks c;
    c.onReceiveImage = [](unsigned, NyxWeakPtr<KALOWebcamService>, char const* bytes, int length, int type) {
        if (length < 0 || (length > 0 && !bytes) || (type != 0 && type != 1))
            __builtin_trap();
    };
    c.onEnablePeer2Peer = [](unsigned, NyxWeakPtr<KALOWebcamService>, NyxSharedPtr<NyxString> address) {
        if (!address)
            __builtin_trap();
    };
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    NyxSharedPtr<Quiet> const observer(new Quiet);
    NyxSharedPtr<KALOWebcamBroadcastClient> const broadcaster(new KALOWebcamBroadcastClient(NyxSharedPtr<NyxLogLogger>()));
    broadcaster->SetObserver(NyxWeakPtr<KALOWebcamBroadcastClientObserver>(observer.get()));
    NyxSharedPtr<KALOWebcamBroadcastPeerClient> const broadcastPeer(new KALOWebcamBroadcastPeerClient);
    NyxSharedPtr<KALOWebcamViewerClient> const viewer(new KALOWebcamViewerClient(NyxSharedPtr<NyxLogLogger>()));
    viewer->SetCallbacks(1, NyxWeakPtr<KALOWebcamService>(), viewerCallbacks());
    NyxSharedPtr<KALOWebcamViewerPeerClient> const viewerPeer(new KALOWebcamViewerPeerClient);
    static peer_test::RefusingPort const nowhere;
    // A configuration record of the server for the client: its wire bytes, the stream server made
    // the refusing port. False when the input ends first.
    auto const configure = [&](auto* record, auto& client) {
        auto const held = NyxSharedPtr<std::remove_pointer_t<decltype(record)>>(record);
        if (size < static_cast<size_t>(record->GetSize()))
            return false;
        record->Read(reinterpret_cast<char const*>(data));
        record->setHost("127.0.0.1");
        record->port = static_cast<std::uint16_t>(nowhere.port());
        data += record->GetSize();
        size -= record->GetSize();
        client.ProcessConfigPacket(held);
        return true;
    };
    while (size >= 1) {
        int const kind = *data++ % 4;
        --size;
        if (kind == 1 || kind == 2) {
            if (!(kind == 1 ? configure(new KALOWebcamUplCfgJ2K, *broadcaster) : configure(new KALOWebcamViewerConfig, *viewer)))
                break;
            continue;
        }
        if (kind == 3) {
            if (size < 4)
                break;
            NyxSharedPtr<KALOWebcamSizeStruct> const ack(new KALOWebcamSizeStruct);
            ack->Read(reinterpret_cast<char const*>(data));
            broadcaster->ProcessBroadcastAckPacket(ack);
            data += 4;
            size -= 4;
            continue;
        }
        if (size < 5)
            break;
        int const value = static_cast<int16_t>(data[2] << 8 | data[3]);
        NyxSharedPtr<KALOWebcamCtrlData> record(new KALOWebcamCtrlData(data[1], data[0], value, 0));
        size_t const length = std::min<size_t>(data[4], size - 5);
        if (length > 0) {
            record->payload = NyxSharedPtr<NyxBufferDataSource>(
                new NyxBufferDataSource(reinterpret_cast<char const*>(data + 5), static_cast<int>(length)));
            record->length = static_cast<int32_t>(length);
        }
        broadcaster->ProcessControlPacket(record);
        broadcastPeer->ProcessControlPacket(record);
        viewer->ProcessControlPacket(record);
        viewerPeer->ProcessControlPacket(record);
        data += 5 + length;
        size -= 5 + length;
    }
    return 0;
}
