// Hands arbitrary bytes, read as a stream of KALO packets, to a signed-in service with the
// file-transfer and photo-sharing modules registered and observed: invitations with lists that do
// not close, counts that do not match, names and sizes of every shape, offers, answers, errors and
// photo messages must all be taken without a crash, a hang, unbounded growth or a file written.
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Modules/FileTransfer/KALOFileTransferModule.h"
#include "kalo/Modules/PhotoSharing/KALOPhotoSharingModule.h"
#include "kalo/Service/KALOService.h"
#include "testing/kalo/KaloFuzzPackets.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Runs packets through a service whose outgoing messages are dropped by a client that does
// nothing. One Setup, built on the first call and kept for later ones, owns the service, both
// modules and the observer that listens to them. Callbacks add what they read to a shared counter,
// and an invitation is also answered by calling back into the file-transfer module. The counter
// picks accept or decline, so earlier callbacks of the same input steer later answers.
class Capture : public KALOClient {
public:
    Capture() : KALOClient(0) {}
    void sendMessage(NyxSharedPtr<KALOMessage>) override {}
};

// Accepts every offer into a folder that does not exist, so that no byte reaches the disk, and
// reads what each call carries, so that a bad reference in it shows.
class Observers : public KALOFileTransferObserver, public KALOPhotoSharingObserver {
public:
    // Weak, because Setup owns both the module and this observer; the observer only borrows the
    // module to answer invitations.
    NyxWeakPtr<KALOFileTransferModule> ft;
    // Unsigned, so a very large sum wraps around harmlessly; only its remainder by three and its
    // reset to zero matter.
    std::size_t seen = 0;
    void onReceiveFTInvitation(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>,
                               FileSizes const& files, NyxSharedPtr<NyxString const> thumbnail) override
    {
        // The thumbnail may be null and then counts as zero. From 0, two files and a thumbnail of
        // length 5 give 7, remainder 1, so the offer is accepted; with length 4 the sum is 6 and
        // it is declined.
        seen += files.size() + (thumbnail ? thumbnail->length() : 0);
        // The reply is sent from within the invitation callback, so the module must cope with
        // being called again at that point.
        if (NyxSharedPtr<KALOFileTransferModule> const module = ft.makeStrong())
            module->sendFileTransferInvitationReply(session, seen % 3 ? FTSession_Accepted : FTSession_Declined,
                                                    NyxString::make("/nonexistent/fuzz"), nullptr);
    }
    void onFTStateChange(NyxSharedPtr<NyxString> s, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>,
                         OrvFTSessionState) override
    {
        // Unlike the thumbnail, the session is read with no null check: a null one here would
        // crash the run and so be noticed.
        seen += s->length();
    }
    void onFTReceiveFile(NyxSharedPtr<NyxString>, unsigned int, NyxSharedPtr<NyxString> path, unsigned int) override
    {
        seen += path->length();
    }
    void onFTSendFile(NyxSharedPtr<NyxString>, unsigned int, NyxSharedPtr<NyxString> path) override { seen += path->length(); }
    void onFileTransferProgressUpdate(NyxSharedPtr<NyxString> s, unsigned int, int, unsigned int, unsigned int) override
    {
        seen += s->length();
    }
    void onPhotoSharingInvite(Identity, Identity s) override { seen += s->username()->length(); }
    void onPhotoSharingAccept(Identity, Identity) override { ++seen; }
    void onPhotoSharingDecline(Identity, Identity) override { ++seen; }
    void onPhotoSharingCancel(Identity, Identity) override { ++seen; }
    void onPhotoSharingClose(Identity, Identity) override { ++seen; }
    void onPhotoSharingAdd(Identity, Identity, Text id, Text, Text, Text) override { seen += id->length(); }
    void onPhotoSharingAddConfirm(Identity, Identity, Text id) override { seen += id->length(); }
    void onPhotoSharingDelete(Identity, Identity, Text id) override { seen += id->length(); }
    void onPhotoSharingSelect(Identity, Identity, Text id, std::uint32_t) override { seen += id->length(); }
    void onPhotoSharingPointer(Identity, Identity, Text id, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override
    {
        seen += id->length();
    }
    void onPhotoSharingFileRequest(Identity, Identity, Text id, ObjectSizeType, TransferType, Text, Text) override
    {
        seen += id->length();
    }
    void onPhotoSharingFileRequestConfirm(Identity, Identity, Text, ObjectSizeType, TransferType, Text, Text, Text sum,
                                          std::uint32_t, Text signature) override
    {
        // Both texts are read unchecked, so a confirmation has to carry a checksum and a signature
        // object even when they are empty.
        seen += sum->length() + signature->length();
    }
    void onPhotoSharingFileRequestError(Identity, Identity, Text, ObjectSizeType, TransferType, Text, Text, Text,
                                        std::uint32_t, TransferError) override
    {
        // Nothing passed here is read; the call is merely counted, which still shifts the next
        // accept or decline.
        ++seen;
    }
};

struct Setup {
    NyxSharedPtr<KALOService> service{new KALOService(new KALOConfigurationDatabaseUniversal)};
    NyxSharedPtr<Observers> observers{new Observers};
    NyxSharedPtr<KALOFileTransferModule> ft{new KALOFileTransferModule};
    NyxSharedPtr<KALOPhotoSharingModule> photos{new KALOPhotoSharingModule};

    Setup()
    {
        service->setIdentity(KALOIdentity::make("alice"));
        // Takes the place of a real connection: whatever the modules send in answer ends in an
        // empty function.
        service->setClient(NyxSharedPtr<KALOClient>(new Capture));
        service->configuration()->setFileSharingPorts({0});
        // A loopback address, so that a relay connection stays on this machine.
        service->configuration()->setFileSharingRelayServer(NyxString::make("127.0.0.1"));
        service->setConnectionState(PrlS_Online);
        service->registerModule(ft);
        service->registerModule(photos);
        // Has to be set before the first packet, since an invitation that finds no module here
        // goes unanswered.
        observers->ft = NyxWeakPtr<KALOFileTransferModule>(ft.get());
        // Both modules get weak pointers to the same object, which the member above keeps alive.
        ft->addObserver(NyxWeakPtr<KALOFileTransferObserver>(observers.get()));
        photos->addObserver(NyxWeakPtr<KALOPhotoSharingObserver>(observers.get()));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // Never deleted, so the objects behind the weak pointers last for the whole process.
    static Setup* const setup = new Setup;
    kalo_test::forEachFuzzPacket(data, size, [&](NyxSharedPtr<KALOMessage> const& message) {
        setup->service->onReceiveMessage(message);
    });
    // Starts the next input's accept and decline choices from zero again, whatever this one added.
    setup->observers->seen = 0;
    return 0;
}
