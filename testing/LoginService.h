#pragma once
// A loopback HTTPS login service for the token login's tests: a python3 server over OpenSSL (its
// ssl module) with a certificate of the test authority, which answers each request path with the
// bytes a test scripted for it. It plays what a real login server and the network in between can
// do: any status line and body, chunked and close-delimited bodies, a connection dropped
// mid-answer, an answer that never ends, and certificates for the wrong host or out of date.

#include "platform/NyxSSL/NyxSSLLib.h"
#include "testing/LoopbackPeer.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace peer_test {

// A test authority and three certificates it signed, all for one key (elliptic-curve keys, quick
// to make): a valid one for "localhost" and 127.0.0.1, one for another host and an expired one.
struct LoginCertificates {
    std::string authority;  // PEM, for the trust store
    std::string key;
    std::string valid;
    std::string wrongHost;
    std::string expired;

    bool make(TempDir const& dir) {
        std::string const openssl = findProgram("openssl");
        if (openssl.empty())
            return false;
        authority = dir.file("login-ca.pem");
        key = dir.file("login.key");
        valid = dir.file("login.pem");
        wrongHost = dir.file("login-wrong-host.pem");
        expired = dir.file("login-expired.pem");
        std::string const authorityKey = dir.file("login-ca.key");
        std::string const request = dir.file("login.csr");
        dir.write("login.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        dir.write("login-wrong-host.ext", "subjectAltName=DNS:login.elsewhere.test\n");
        dir.write("index.txt", "");
        dir.write("serial", "1000\n");
        dir.write("ca.cnf",
                  "[ca]\ndefault_ca = test\n[test]\ndatabase = " + dir.file("index.txt") + "\nnew_certs_dir = " +
                      dir.path().string() + "\nserial = " + dir.file("serial") +
                      "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n"
                      "[ext]\nsubjectAltName = DNS:localhost,IP:127.0.0.1\n");
        auto const sign = [&](std::string const& out, std::string const& extensions) {
            return runToEnd({openssl, "x509", "-req", "-in", request, "-CA", authority, "-CAkey", authorityKey,
                             "-CAcreateserial", "-out", out, "-days", "2", "-extfile", extensions}) == 0;
        };
        std::vector<std::string> const curve = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        auto withCurve = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin() + 2, curve.begin(), curve.end());
            return runToEnd(arguments) == 0;
        };
        return withCurve({openssl, "req", "-x509", "-keyout", authorityKey, "-out", authority, "-days", "2", "-subj",
                          "/CN=Parlane Login Test Authority"}) &&
               withCurve({openssl, "req", "-keyout", key, "-out", request, "-subj", "/CN=localhost"}) &&
               sign(valid, dir.file("login.ext")) && sign(wrongHost, dir.file("login-wrong-host.ext")) &&
               runToEnd({openssl, "ca", "-batch", "-config", dir.file("ca.cnf"), "-cert", authority, "-keyfile",
                         authorityKey, "-in", request, "-out", expired, "-startdate", "20200101000000Z", "-enddate",
                         "20200102000000Z", "-extensions", "ext", "-notext"}) == 0;
    }

    // Makes the certificates and has the TLS library trust the authority; what was missing, or ""
    // when all is in place.
    std::string makeTrusted(TempDir const& dir) {
        NyxError error;
        if (!make(dir))
            return "the test certificates could not be made (openssl)";
        if (NyxSSLLib::addTrustedCertificates(authority.c_str(), error), error != NyxError())
            return "the test authority could not be trusted";
        return {};
    }
};

class LoginService {
public:
    // How a connection ends once the scripted bytes are out.
    enum class End {
        Close,  // a TLS close, then the socket's
        Drop,   // the socket closes without a TLS close
        Hold,   // it stays open until the client goes
    };

    int port = 0;

    // "localhost:<port>": the login server setting that reaches this service.
    std::string host() const { return "localhost:" + std::to_string(port); }

    bool start(TempDir const& dir, std::string const& certificate, std::string const& key) {
        std::string const python = findProgram("python3");
        if (python.empty())
            return false;
        static std::atomic<int> started{0};
        m_dir = dir.file("login-" + std::to_string(started++));
        std::filesystem::create_directories(m_dir);
        m_record = m_dir + "/received";
        std::string const script =
            "import os, socket, ssl, sys, threading, time\n"
            "portFile, certificate, key, folder, record = sys.argv[1:6]\n"
            "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
            "context.load_cert_chain(certificate, key)\n"
            "lock = threading.Lock()\n"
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
            "        line = seen.split(b'\\r\\n', 1)[0]\n"
            "        with lock:\n"
            "            with open(record, 'ab') as f: f.write(line + b'\\n')\n"
            "        path = line.split(b' ')[1].split(b'?')[0].decode()\n"
            "        script = open(os.path.join(folder, path.strip('/').replace('/', '_'))).read().split()\n"
            "        for piece in script[1:]:\n"
            "            peer.sendall(bytes.fromhex(piece)); time.sleep(0.02)\n"
            "        if script[0] == 'hold':\n"
            "            peer.settimeout(None)\n"
            "            while peer.recv(1): pass\n"
            "        elif script[0] == 'close':\n"
            "            peer.settimeout(1)\n"
            "            peer.unwrap()\n"
            "    except (OSError, ValueError, IndexError):\n"
            "        pass\n"
            "    finally:\n"
            "        (peer or raw).close()\n"
            "server = socket.socket(); server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
            "server.bind(('127.0.0.1', 0)); server.listen(16)\n"
            "with open(portFile + '.new', 'w') as f: f.write(str(server.getsockname()[1]))\n"
            "os.rename(portFile + '.new', portFile)\n"
            "while True:\n"
            "    raw, _ = server.accept()\n"
            "    threading.Thread(target=serve, args=(raw,), daemon=True).start()\n";
        std::ofstream(m_dir + "/server.py") << script;
        std::string const portFile = m_dir + "/port";
        if (!m_process.start({python, m_dir + "/server.py", portFile, certificate, key, m_dir, m_record},
                             m_dir + "/server.out"))
            return false;
        port = m_process.waitForPortFile(portFile);
        return port > 0;
    }

    // The answer to every later request for the path ("/config/pwtoken_get"): the bytes, sent in
    // the given pieces with a short pause between them.
    void answer(std::string const& path, std::vector<std::string> const& pieces, End end = End::Close) const {
        std::string script = end == End::Close ? "close\n" : end == End::Drop ? "drop\n" : "hold\n";
        for (auto const& piece : pieces)
            script += hexOf(piece) + "\n";
        std::string name = path.substr(path.find_first_not_of('/'));
        for (char& c : name)
            if (c == '/')
                c = '_';
        std::string const file = m_dir + "/" + name;
        std::ofstream(file + ".new") << script;
        std::filesystem::rename(file + ".new", file);
    }

    // The request lines received so far, in order.
    std::vector<std::string> requestLines() const {
        std::ifstream in(m_record, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    PeerProcess m_process;
    std::string m_dir;
    std::string m_record;
};

// A login service with the valid certificate of a test authority that the TLS library trusts.
// The TLS library must be started first; skipReason says what was missing when it could not be.
struct TrustedLoginService {
    TempDir dir;
    LoginCertificates certificates;
    LoginService valid;
    std::string skipReason;

    TrustedLoginService() {
        skipReason = certificates.makeTrusted(dir);
        if (skipReason.empty() && !valid.start(dir, certificates.valid, certificates.key))
            skipReason = "the login service did not start (python3)";
    }
};

}  // namespace peer_test
