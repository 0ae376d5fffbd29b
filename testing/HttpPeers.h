#pragma once
// Real HTTP peers for tests and benchmarks, each started on loopback ports it picks, with a
// configuration generated in a temporary directory, and stopped when the object goes: nginx
// (plain with and without keep-alive, HTTPS with a generated certificate, a chunked location),
// tinyproxy (optionally with Basic authentication), and a python3 server that answers every
// connection with canned bytes, in pieces.

#include "testing/LoopbackPeer.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace peer_test {

// nginx with one worker serving `root`: `port` with keep-alive, `closePort` closing after each
// answer, `tlsPort` over TLS with the given certificate (when one is given). Paths under
// /chunked/ are served without a length, so HTTP/1.1 answers come chunked.
class NginxServer {
public:
    int port = 0;
    int closePort = 0;
    int tlsPort = 0;

    bool start(TempDir const& dir, std::string const& root, TestCertificates const* tls = nullptr) {
        std::string const nginx = findProgram("nginx");
        if (nginx.empty())
            return false;
        port = freeLoopbackPort();
        closePort = freeLoopbackPort();
        tlsPort = tls ? freeLoopbackPort() : 0;
        std::string const locations =
            "    root " + root + ";\n"
            "    location /chunked/ { alias " + root + "/; sub_filter 'XYZZY-never' 'x'; sub_filter_types *; }\n";
        std::string config =
            "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir.file("nginx.pid") + ";\n"
            "error_log " + dir.file("nginx-error.log") + " warn;\nevents { worker_connections 1024; }\n"
            "http {\n  access_log off;\n  sendfile on;\n  default_type application/octet-stream;\n"
            "  client_body_temp_path " + dir.file("body") + ";\n  proxy_temp_path " + dir.file("proxy") + ";\n"
            "  fastcgi_temp_path " + dir.file("fastcgi") + ";\n  uwsgi_temp_path " + dir.file("uwsgi") + ";\n"
            "  scgi_temp_path " + dir.file("scgi") + ";\n"
            "  server { listen 127.0.0.1:" + std::to_string(port) + "; keepalive_timeout 65;\n" + locations + "  }\n"
            "  server { listen 127.0.0.1:" + std::to_string(closePort) + "; keepalive_timeout 0;\n" + locations + "  }\n";
        if (tls)
            config += "  server { listen 127.0.0.1:" + std::to_string(tlsPort) + " ssl; server_name localhost;\n"
                      "    ssl_certificate " + tls->serverCertificate + "; ssl_certificate_key " + tls->serverKey + ";\n" +
                      locations + "  }\n";
        config += "}\n";
        dir.write("nginx.conf", config);
        return m_process.start({nginx, "-p", dir.path().string(), "-c", dir.file("nginx.conf"), "-e",
                                dir.file("nginx-error.log")},
                               dir.file("nginx.out")) &&
               m_process.waitForPort(port) && m_process.waitForPort(closePort) && (!tls || m_process.waitForPort(tlsPort));
    }

private:
    PeerProcess m_process;
};

// tinyproxy on a loopback port; with a user name it demands Basic authentication. CONNECT is
// allowed to the given ports.
class TinyProxy {
public:
    int port = 0;

    bool start(TempDir const& dir, std::vector<int> const& connectPorts, std::string const& user = {},
               std::string const& password = {}) {
        std::string const tinyproxy = findProgram("tinyproxy");
        if (tinyproxy.empty())
            return false;
        port = freeLoopbackPort();
        std::string config = "Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                             "Allow 127.0.0.1\nLogLevel Critical\nDisableViaHeader Yes\n";
        for (int const connectPort : connectPorts)
            config += "ConnectPort " + std::to_string(connectPort) + "\n";
        if (!user.empty())
            config += "BasicAuth " + user + " " + password + "\n";
        std::string const name = "tinyproxy-" + std::to_string(port) + ".conf";
        dir.write(name, config);
        return m_process.start({tinyproxy, "-d", "-c", dir.file(name)}, dir.file(name + ".out")) &&
               m_process.waitForPort(port);
    }

private:
    PeerProcess m_process;
};

// Answers every connection, once its request head has arrived, with the given bytes in the given
// pieces (a short pause between them, so that they arrive in separate reads), then closes. The
// heads it received are kept, in order, for received().
class ScriptedServer {
public:
    int port = 0;

    // What arrived on every connection so far, up to and including its empty line.
    std::string received() const {
        std::ifstream in(m_record, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    bool start(TempDir const& dir, std::vector<std::string> const& pieces) {
        std::string const python = findProgram("python3");
        if (python.empty())
            return false;
        std::string script =
            "import os, socket, sys, time\n"
            "record = sys.argv[2]\n"
            "pieces = [bytes.fromhex(p) for p in open(sys.argv[3]).read().split()]\n"
            "server = socket.socket(); server.bind(('127.0.0.1', 0)); server.listen(16)\n"
            "open(sys.argv[1] + '.tmp', 'w').write(str(server.getsockname()[1]))\n"
            "os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n"
            "while True:\n"
            "    peer, _ = server.accept(); peer.settimeout(5); seen = b''\n"
            "    try:\n"
            "        while b'\\r\\n\\r\\n' not in seen:\n"
            "            data = peer.recv(65536)\n"
            "            if not data: break\n"
            "            seen += data\n"
            "        if seen:\n"
            "            with open(record, 'ab') as f: f.write(seen)\n"
            "        for piece in pieces:\n"
            "            peer.sendall(piece); time.sleep(0.05)\n"
            "    except OSError: pass\n"
            "    peer.close()\n";
        static std::atomic<int> servers{0};
        std::string const name = "scripted-" + std::to_string(servers++) + ".py";
        dir.write(name, script);
        m_record = dir.file(name + ".received");
        std::string lines;
        for (auto const& piece : pieces)
            lines += hexOf(piece) + "\n";
        dir.write(name + ".pieces", lines);
        std::string const portFile = dir.file(name + ".port");
        if (!m_process.start({python, dir.file(name), portFile, m_record, dir.file(name + ".pieces")}))
            return false;
        port = m_process.waitForPortFile(portFile);
        return port > 0;
    }

private:
    PeerProcess m_process;
    std::string m_record;
};

}  // namespace peer_test
