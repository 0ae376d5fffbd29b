// Hands arbitrary control records to the four webcam clients' control handling: each record is
// four bytes of header fields (status, code, and a two-byte value), then one byte of payload
// length and that many payload bytes. No record may crash a client, whatever its payload holds.
#include "kalo/Modules/WebCam/KALOWebcamBroadcastClient.h"
#include "kalo/Modules/WebCam/KALOWebcamViewerClient.h"

#include <algorithm>
#include <cstdint>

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
    while (size >= 5) {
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
