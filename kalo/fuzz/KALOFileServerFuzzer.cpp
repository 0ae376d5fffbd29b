// Arbitrary bytes as a request to the embedded file server, read through the server instance in
// pieces of a size the input chooses, with one shared and one accepted file registered. In the
// input "@S" stands for the shared file's shortcut and "@A" for the accepted one's, so that the
// fuzzer reaches the files at all. Nothing may read or write out of bounds, loop, or write more
// than the accepted file's offered size.
#include "kalo/FileTransfer/KALOFileTransferService.h"
#include "kalo/HTTP/NyxHTTPMessage.h"
#include "kalo/Util/KALOStringConversions.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "testing/kalo/KaloScriptedConnection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr long long s_offered = 64;

struct Files {
    std::string dir;
    Files()
    {
        NyxFoundationLib::nyxInit();  // the file server listens while it has files
        char pattern[] = "/tmp/parlane-fileserver-fuzz-XXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        std::ofstream(dir + "/shared.txt") << "shared file";
    }
    ~Files()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    NyxSharedPtr<NyxFileDataSource> source(char const* name) const
    {
        return NyxSharedPtr<NyxFileDataSource>(new NyxFileDataSource(NyxString::make((dir + "/" + name).c_str())));
    }
};

std::string replaced(std::string text, std::string const& mark, std::string const& by)
{
    for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += by.size())
        text.replace(at, mark.size(), by);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static Files const files;
    if (size == 0)
        return 0;
    NyxSharedPtr<KALOFileTransferService> const service(new KALOFileTransferService);
    service->Startup({0});
    NyxSharedPtr<KALOIdentity> const alice = KALOIdentity::make("alice");
    NyxSharedPtr<KALOIdentity> const bob = KALOIdentity::make("bob");
    NyxSharedPtr<NyxFileDataSource> const shared = files.source("shared.txt");
    shared->Open(DS_OpenFlag_Read);
    NyxSharedPtr<NyxFileDataSource> const accepted = files.source("accepted.bin");
    accepted->SetSize(s_offered);
    auto const encoded = [](NyxSharedPtr<NyxString> const& shortcut) {
        return UTF8Text(NyxHTTPMessage::URLEncode(UTF8Text(shortcut).c_str()));
    };
    std::string input(reinterpret_cast<char const*>(data) + 1, size - 1);
    input = replaced(input, "@S", encoded(service->ShareFileForUser(shared, alice, bob, 1)));
    input = replaced(input, "@A", encoded(service->AcceptFileFromUser(accepted, bob, alice, 2)));

    NyxSharedPtr<kalo_test::ScriptedConnection> const connection(
        new kalo_test::ScriptedConnection(input, 1 + data[0] % 64));
    KALOFileTransferService::OrvFTServiceCallback_ListenerAcceptor(connection, NyxWeakPtr<NyxObject>(service.get()));
    NyxSharedPtr<NyxEvent> const readable(
        new NyxEvent(NyxWeakPtr<NyxEventEmitter>(connection.get()), NyxNetworkConnection::ReadEvent));
    for (int round = 0; round < 4096 && connection->isConnected(); ++round)
        if (NyxSharedPtr<NyxEventListener> const reader = connection->listener().makeStrong())
            reader->processEvent(readable);
    accepted->Close();
    struct stat written {};
    if (::stat((files.dir + "/accepted.bin").c_str(), &written) == 0 && written.st_size > s_offered)
        std::abort();
    return 0;
}
