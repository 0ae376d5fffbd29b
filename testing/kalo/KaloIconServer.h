/*
 * Writes a python script into a folder of its own, runs it as a separate process and then
 * exchanges files with it there. The test sets the reply by replacing the file answer, which the
 * script opens afresh for each request it has read. The script leaves the requests as request-1,
 * request-2 and so on, for the test to read back. Answers and requests are written under a
 * temporary name and renamed, so neither side sees half a file. Call start first, since the other
 * calls build their paths from the folder it sets.
 */
#pragma once
// A loopback HTTPS friend-icon server for the upload's tests: a python3 server over OpenSSL (its
// ssl module) with a certificate of a test authority. It keeps each request whole (head and
// body) and answers with the status set for it, or holds the connection without answering.

#include "testing/LoginService.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kalo_test {

class KaloIconServer {
public:
    // Stays 0 until start has found python3 and picked a port.
    int port = 0;

    bool start(peer_test::TempDir const& dir, std::string const& certificate, std::string const& key)
    {
        std::string const python = peer_test::findProgram("python3");
        if (python.empty())
            return false;
        port = peer_test::freeLoopbackPort();
        m_dir = dir.file("icons-" + std::to_string(port));
        std::filesystem::create_directories(m_dir);
        // The script opens this file for every request, so it has to exist before the first client
        // connects.
        answer("200");
        // A request gets its number only once its head and body are complete; a failed TLS
        // handshake or an early close leaves no file and uses no number. A chunked body is stored
        // without its framing: for "5\r\nhello\r\n" the size is 5, 7 bytes are awaited, and
        // "hello" is kept. The status is read after the request is stored, so a held request can
        // still be read back.
        std::string const script =
            "import os, socket, ssl, sys, threading\n"
            "port, certificate, key, folder = sys.argv[1:5]\n"
            "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
            "context.load_cert_chain(certificate, key)\n"
            "lock = threading.Lock()\n"
            "count = [0]\n"
            "def read_body(peer, head, rest):\n"
            "    headers = {l.split(b':', 1)[0].strip().lower(): l.split(b':', 1)[1].strip()\n"
            "               for l in head.split(b'\\r\\n')[1:] if b':' in l}\n"
            "    def more():\n"
            "        data = peer.recv(65536)\n"
            "        if not data: raise OSError('closed')\n"
            "        return data\n"
            "    if b'content-length' in headers:\n"
            "        n = int(headers[b'content-length'])\n"
            "        while len(rest) < n: rest += more()\n"
            "        return rest[:n]\n"
            "    body = b''\n"
            "    while headers.get(b'transfer-encoding', b'').lower() == b'chunked':\n"
            "        while b'\\r\\n' not in rest: rest += more()\n"
            "        size_line, rest = rest.split(b'\\r\\n', 1)\n"
            "        size = int(size_line.split(b';')[0], 16)\n"
            "        while len(rest) < size + 2: rest += more()\n"
            "        body += rest[:size]; rest = rest[size + 2:]\n"
            "        if size == 0: break\n"
            "    return body\n"
            "def serve(raw):\n"
            "    peer = None\n"
            "    try:\n"
            "        raw.settimeout(20)\n"
            "        peer = context.wrap_socket(raw, server_side=True)\n"
            "        seen = b''\n"
            "        while b'\\r\\n\\r\\n' not in seen:\n"
            "            data = peer.recv(65536)\n"
            "            if not data: return\n"
            "            seen += data\n"
            "        head, rest = seen.split(b'\\r\\n\\r\\n', 1)\n"
            "        body = read_body(peer, head, rest)\n"
            "        with lock:\n"
            "            count[0] += 1\n"
            "            name = os.path.join(folder, 'request-%d' % count[0])\n"
            "            open(name + '.new', 'wb').write(head + b'\\r\\n\\r\\n' + body)\n"
            "            os.rename(name + '.new', name)\n"
            "        status = open(os.path.join(folder, 'answer')).read().strip()\n"
            "        if status == 'hold':\n"
            "            peer.settimeout(None)\n"
            "            while peer.recv(1): pass\n"
            "            return\n"
            "        peer.sendall(b'HTTP/1.1 ' + status.encode() + b' X\\r\\nContent-Length: 0\\r\\nConnection: close\\r\\n\\r\\n')\n"
            "    except (OSError, ValueError):\n"
            "        pass\n"
            "    finally:\n"
            "        (peer or raw).close()\n"
            "server = socket.socket(); server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
            "server.bind(('127.0.0.1', int(port))); server.listen(16)\n"
            "while True:\n"
            "    raw, _ = server.accept()\n"
            "    threading.Thread(target=serve, args=(raw,), daemon=True).start()\n";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before python opens it.
        std::ofstream(m_dir + "/server.py") << script;
        // The arguments after the script's path must keep the order in which it unpacks
        // sys.argv[1:5].
        return m_process.start({python, m_dir + "/server.py", std::to_string(port), certificate, key, m_dir},
                               m_dir + "/server.out") &&
               m_process.waitForPort(port);
    }

    // The status line's code for later requests ("200", "500"), or "hold" to never answer.
    void answer(std::string const& status) const
    {
        std::ofstream(m_dir + "/answer.new") << status;
        // The rename replaces the old answer in one step, so this may be called while requests are
        // being served.
        std::filesystem::rename(m_dir + "/answer.new", m_dir + "/answer");
    }

    // The n-th request received (from 1), head and body; empty until it has arrived whole.
    std::string request(int n) const
    {
        // A file that is not there yet leaves the stream unopened, and reading it gives an empty
        // string, so a test can poll.
        std::ifstream in(m_dir + "/request-" + std::to_string(n), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    peer_test::PeerProcess m_process;
    std::string m_dir;
};

}  // namespace kalo_test
