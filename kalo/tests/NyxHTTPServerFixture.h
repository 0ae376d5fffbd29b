#pragma once
// The embedded HTTP server as the file-transfer service runs it, for tests and benchmarks: a
// loopback listener that gives every accepted connection an instance of its own, a delegate
// serving named texts and taking uploads, and an observer that counts what it hears.

#include "kalo/HTTP/NyxHTTPServerInstance.h"
#include "nyx/Network/NyxIPAddress.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "orvcl/sys/clock.h"
#include "platform/hostrunloop/HostRunLoop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <map>
#include <string>
#include <vector>

namespace http_server_test {

inline std::string text(NyxSharedPtr<NyxString> const& s) {
    auto const bytes = s->toUTF8();
    return bytes->data() ? std::string(bytes->data(), bytes->length()) : std::string();
}

// Serves named texts: GET and HEAD of a known path, POST to "/upload" into a buffer of its own;
// everything else is refused. Remembers the paths it was asked for.
class FileDelegate : public NyxHTTPServerDelegate {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> paths;
    std::vector<NyxSharedPtr<NyxBufferDataSource>> uploads;
    std::vector<unsigned int> resourceIds;

    void ValidateRequest(NyxSharedPtr<NyxHTTPRequest> request, int& status, unsigned int& requestId, int&) override {
        std::string const path = text(request->GetPath());
        paths.push_back(path);
        bool const upload = request->GetCommand() == NyxHTTPRequest::POST && path == "/upload";
        status = upload || files.count(path) ? 200 : 404;
        requestId = ++m_lastId;
    }
    void GetResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, NyxSharedPtr<NyxDataSource>& resource,
                               unsigned int requestId) override {
        std::string const& body = files.at(text(request->GetPath()));
        resource.reset(new NyxBufferDataSource(body.data(), static_cast<int>(body.size())));
        resourceIds.push_back(requestId);
    }
    void PostResourceForRequest(NyxSharedPtr<NyxHTTPRequest>, int& result, unsigned int) override { result = 0; }
    void GetContentStorageForRequest(NyxSharedPtr<NyxHTTPRequest>, NyxSharedPtr<NyxDataSource>& storage,
                                     unsigned int) override {
        uploads.emplace_back(new NyxBufferDataSource(16));
        storage = uploads.back();
    }

    std::string upload(std::size_t i) const {
        return std::string(uploads.at(i)->GetBuffer(), static_cast<std::size_t>(uploads.at(i)->GetSize()));
    }

private:
    unsigned int m_lastId = 0;
};

// A body whose every read takes a millisecond of the manual clock, so that sending it takes the
// loop's time whatever the machine; counts its reads.
class SlowSource : public NyxBufferDataSource {
public:
    SlowSource(std::string const& bytes, orvcl::sys::scoped_manual_clock& clock, int& reads)
        : NyxBufferDataSource(bytes.data(), static_cast<int>(bytes.size())), m_clock(clock), m_reads(reads) {}
    int Read(char* destination, int n) override {
        m_clock.advance(std::chrono::milliseconds(1));
        ++m_reads;
        return NyxBufferDataSource::Read(destination, n);
    }

private:
    orvcl::sys::scoped_manual_clock& m_clock;
    int& m_reads;
};

// 8 MiB that no shift or cut leaves unchanged: over 500 reads of a send buffer.
inline std::string slowBody() {
    std::string body(8 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 13 / 7);
    return body;
}

// A slice of the loop ends at its first read past its 20 ms of the clock.
int const maxReadsInASlice = static_cast<int>(KALOLoopSlice::s_sliceMilliseconds) + 1;

// Runs the main run loop pass by pass until `done` (at most a minute); the most reads that one
// pass made.
inline int mostReadsInAPass(int const& reads, std::function<bool()> const& done) {
    auto const loop = HostRunLoop::current();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int most = 0;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 1);
        int const before = reads;
        loop->dispatch();
        most = std::max(most, reads - before);
    }
    return most;
}

class Recorder : public NyxHTTPServerObserver {
public:
    int newRequests = 0, completed = 0, disconnects = 0, errors = 0;

    void OnNewRequest(NyxSharedPtr<NyxHTTPServerInstance>, NyxSharedPtr<NyxHTTPRequest>, unsigned int) override {
        ++newRequests;
    }
    void OnRequestProgress(unsigned int, NyxHTTPMessageExchangeStatus, long long, long long) override {}
    void OnRequestComplete(unsigned int, NyxSharedPtr<NyxHTTPServerInstance>, int) override { ++completed; }
    void OnDisconnect(unsigned int, NyxSharedPtr<NyxHTTPServerInstance>) override { ++disconnects; }
    void OnReceiveRequestError(unsigned int, NyxSharedPtr<NyxHTTPServerInstance>, int) override { ++errors; }
};

// Listens on a loopback port and gives every accepted connection an instance of its own, as the
// file-transfer service does.
class Listener : public virtual NyxEventListener {
public:
    NyxSharedPtr<FileDelegate> delegate{new FileDelegate()};
    NyxSharedPtr<Recorder> recorder{new Recorder()};
    std::vector<NyxSharedPtr<NyxHTTPServerInstance>> instances;  // the connections still open
    int port = 0;
    int accepted = 0;

    bool listen() {
        m_socket = NyxTCPConnection::createNetworkConnection();
        NyxError error;
        m_socket->setReuseAddr(1, error);
        m_socket->bind(NyxString::make("127.0.0.1:0"), 1, error);
        NyxSharedPtr<NyxIPAddress> const local = error == NyxError() ? m_socket->localAddress(error) : nullptr;
        if (!local)
            return false;
        port = local->port();
        m_socket->setListener(NyxWeakPtr<NyxEventListener>(this));
        m_socket->listen(error);
        return error == NyxError();
    }
    void processEvent(NyxSharedPtr<NyxEvent> event) override {
        if (event->eventCode() != NyxNetworkConnection::IncomingConnectionEvent)
            return;
        NyxError error;
        NyxSharedPtr<NyxNetworkConnection> const connection = m_socket->accept(error);
        if (!connection)
            return;
        NyxSharedPtr<NyxHTTPServerInstance> const instance(
            new NyxHTTPServerInstance(NyxWeakPtr<NyxHTTPServerDelegate>(delegate.get())));
        instance->observer = NyxWeakPtr<NyxHTTPServerObserver>(recorder.get());
        instance->AcceptIncoming(connection);
        std::erase_if(instances, [](auto const& done) { return !done->connection()->isConnected(); });
        instances.push_back(instance);
        ++accepted;
    }
    std::string url(std::string const& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

private:
    NyxSharedPtr<NyxTCPConnection> m_socket;
};

}  // namespace http_server_test
