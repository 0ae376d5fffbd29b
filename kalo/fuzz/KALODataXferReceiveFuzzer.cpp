// The receiving side of a file transfer: a direct download from a peer's file server, which
// answers with arbitrary bytes. The first two bytes of the input are the size the peer offered
// (big-endian), the rest is the server's whole answer (status line, headers, body). Whatever the
// peer sends, the download ends within its bound; the part file never holds more than the offer;
// a completed download leaves exactly the offered size at the save path, a failed one leaves
// nothing, and closing the channel leaves no part file behind.
#include "kalo/FileTransfer/KALODataXfer.h"
#include "kalo/FileTransfer/KALOPartFileRemover.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/AnsweringServer.h"
#include "testing/LoopbackPeer.h"
#include "testing/RunLoopPump.h"
#include "testing/kalo/KaloTestClient.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

class Outcome : public KALODataXferObserver {
public:
    std::set<unsigned int> completed, failed;
    void OnDataTransferred(unsigned int id, int status, unsigned int, unsigned int, NyxSharedPtr<NyxString>) override
    {
        if (status == KALODataXfer::XferCompleted)
            completed.insert(id);
        if (status == KALODataXfer::XferFailed || status == KALODataXfer::XferCancelled)
            failed.insert(id);
    }
    void OnDataTransferError(unsigned int id, int) override { failed.insert(id); }
    bool ended(unsigned int id) const { return completed.count(id) || failed.count(id); }
};

struct Receiver {
    Receiver()
    {
        NyxFoundationLib::nyxInit();
        NyxApplication::proxyRun(HostRunLoop::current().get());
        client.configuration->setFileSharingPorts({0});
        xfer->Initialize(NyxWeakPtr<KALOService>(client.service.get()));
        xfer->SetObserver(NyxWeakPtr<KALODataXferObserver>(outcome.get()));
    }
    kalo_test::KaloTestClient client{"bob", 1};
    NyxSharedPtr<KALODataXfer> xfer{new KALODataXfer};
    NyxSharedPtr<Outcome> outcome{new Outcome};
    peer_test::AnsweringServer server;
    peer_test::TempDir folder;
};

// A part file that the remover takes away while the folder is read has no size to count (the
// size read then is the error's, the largest there is).
std::uintmax_t largestFile(std::filesystem::path const& folder)
{
    std::uintmax_t largest = 0;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::error_code gone;
        std::uintmax_t const size = entry.file_size(gone);
        if (!gone)
            largest = std::max(largest, size);
    }
    return largest;
}

std::size_t filesIn(std::filesystem::path const& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static Receiver* const receiver = new Receiver;
    if (size < 2)
        return 0;
    std::uintmax_t const offered = data[0] << 8 | data[1];
    receiver->server.setAnswer(std::string(reinterpret_cast<char const*>(data + 2), size - 2));

    std::string const save = receiver->folder.file("received.bin");
    NyxSharedPtr<NyxFileDataSource> const source(new NyxFileDataSource(NyxString::make(save.c_str())));
    source->SetSize(static_cast<long long>(offered));
    std::string const url = "http://127.0.0.1:" + std::to_string(receiver->server.port) + "/Parlane.alice.1.file";
    KALODataXfer::DATAXFER_TYPE type = KALODataXfer::XferDirectDownload;
    NyxSharedPtr<NyxString> served;
    unsigned int id = 0;
    NyxError error;
    bool const started = receiver->xfer->GetFile(receiver->client.identity, KALOIdentity::make("alice"), type,
                                                 NyxString::make(url.c_str()), NyxString::make(save.c_str()), source,
                                                 served, id, NyxString::make("s1"), error);
    bool tooLarge = false;
    if (started && !net_test::pumpUntil([&] {
            tooLarge = tooLarge || largestFile(receiver->folder.path()) > offered;
            return receiver->outcome->ended(id);
        }, std::chrono::seconds(10)))
        std::abort();  // the download never ended
    if (tooLarge)
        std::abort();
    bool const completed = started && receiver->outcome->completed.count(id);
    std::error_code ignored;
    if (completed != std::filesystem::exists(save) || (completed && std::filesystem::file_size(save, ignored) != offered))
        std::abort();
    receiver->xfer->CloseChannel(id);
    KALOPartFileRemover::finish();
    if (filesIn(receiver->folder.path()) != (completed ? 1u : 0u))
        std::abort();  // a part file stayed behind
    std::filesystem::remove(save, ignored);
    receiver->outcome->completed.clear();
    receiver->outcome->failed.clear();
    return 0;
}
