/*
 * Turns the callbacks of the file-transfer module into plain text lines, so that a test can look
 * for an exact line or count how often it occurred. The handlers append to one list in the order
 * of the calls, and byte progress is left out. The session of an invitation is also kept as an
 * object, for tests that need it in a later call.
 */
#pragma once
// An observer of the file-transfer module that notes each report as one line.

#include "kalo/Modules/FileTransfer/KALOFileTransferModule.h"
#include "kalo/tests/ModuleTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace file_transfer_test {

class FTObserver : public KALOFileTransferObserver {
public:
    std::vector<std::string> events;
    // Null until the first invitation arrives; a later invitation replaces it.
    NyxSharedPtr<NyxString> lastSession;

    bool has(std::string const& line) const { return std::find(events.begin(), events.end(), line) != events.end(); }
    std::size_t count(std::string const& line) const
    {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), line));
    }

    void onReceiveFTInvitation(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity> peer,
                               NyxSharedPtr<KALOIdentity> local, FileSizes const& files,
                               NyxSharedPtr<NyxString const> thumbnail) override
    {
        lastSession = session;
        std::string line = "invitation " + utf8(session) + " from " + module_test::name(peer) + " to " +
                           module_test::name(local) + ":";
        // Files follow in the container's own order, for example " a.txt=12"; with no files the
        // line ends at the colon.
        for (auto const& [file, size] : files)
            line += " " + utf8(file) + "=" + std::to_string(size);
        // The test is for a null pointer, so an empty but present thumbnail still adds the word.
        events.push_back(line + (thumbnail ? " thumbnail " + utf8(thumbnail) : ""));
    }
    void onFTStateChange(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity> peer, NyxSharedPtr<KALOIdentity>,
                         OrvFTSessionState state) override
    {
        // The state is written as its number, and the unnamed local identity is dropped.
        events.push_back("state " + utf8(session) + " " + module_test::name(peer) + " " + std::to_string(state));
    }
    void onFTReceiveFile(NyxSharedPtr<NyxString> session, unsigned int, NyxSharedPtr<NyxString> path,
                         unsigned int size) override
    {
        events.push_back("receive " + utf8(session) + " " + utf8(path) + " " + std::to_string(size));
    }
    void onFTSendFile(NyxSharedPtr<NyxString> session, unsigned int, NyxSharedPtr<NyxString> path) override
    {
        events.push_back("send " + utf8(session) + " " + utf8(path));
    }
    // Progress in bytes is not noted, only the other statuses.
    void onFileTransferProgressUpdate(NyxSharedPtr<NyxString> session, unsigned int, int status, unsigned int,
                                      unsigned int) override
    {
        if (status != 1 && status != 2)
            events.push_back("progress " + utf8(session) + " " + std::to_string(status));
    }
};

}  // namespace file_transfer_test
