#pragma once
// Signed content feeds for tests: a signing key pair of the test's own (its public record goes
// into a bundle overlay as "ContentSigningKey.bin"), elements signed by an independent signer
// (testing/contentfeed/content_feed.py with the openssl program), and that script as a content-feed
// server on loopback, over HTTP or HTTPS with the test authority, whose answers the test sets per
// path and which logs every request with its Cookie header.

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "testing/LoopbackPeer.h"

namespace peer_test {

inline std::string contentFeedScript()
{
    return std::string(PARLANE_SOURCE_ROOT) + "/testing/contentfeed/content_feed.py";
}

inline std::string readFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ContentSigner {
public:
    // Makes the key pair; false without python3 or openssl.
    bool start()
    {
        return !findProgram("python3").empty() && !findProgram("openssl").empty() &&
               runToEnd({findProgram("python3"), contentFeedScript(), "keygen", m_dir.path().string()}) == 0;
    }
    // The folder that holds "ContentSigningKey.bin", for a bundle overlay.
    std::string keyFolder() const { return m_dir.path().string(); }
    std::string keyRecord() const { return readFile(m_dir.file("ContentSigningKey.bin")); }

    // The element (JSON, as the script takes it) written with its signature; empty on failure.
    std::string sign(std::string const& elementJson) const { return run("sign", elementJson); }
    // The same for an element given as XML text.
    std::string signXml(std::string const& element) const { return run("sign-xml", element); }

private:
    std::string run(std::string const& mode, std::string const& input) const
    {
        m_dir.write("element.json", input);
        std::string const out = m_dir.file("signed.xml");
        std::string const command = "'" + findProgram("python3") + "' '" + contentFeedScript() + "' " + mode + " '" +
                                    m_dir.file("key.pem") + "' < '" + m_dir.file("element.json") + "' > '" + out + "'";
        return runToEnd({"/bin/sh", "-c", command}) == 0 ? readFile(out) : std::string();
    }

    TempDir m_dir;
};

class ContentFeedServer {
public:
    struct Route {
        Route(std::string path, int status, std::string body, std::string location = {}, int declaredLength = -1)
            : path(std::move(path)), status(status), body(std::move(body)), location(std::move(location)),
              declaredLength(declaredLength)
        {
        }
        std::string path;  // a prefix of the request's path and query
        int status;
        std::string body;
        std::string location;  // a Location header
        int declaredLength;    // more than the body: the connection closes early
    };

    // Serves HTTP, or HTTPS with a certificate of the test authority when `secure`.
    bool start(bool secure = false)
    {
        if (findProgram("python3").empty() || (secure && !certificates.make(m_dir)))
            return false;
        setRoutes({});
        port = freeLoopbackPort();
        std::vector<std::string> arguments{findProgram("python3"), contentFeedScript(), "serve", m_dir.path().string(),
                                           std::to_string(port)};
        if (secure)
            arguments.insert(arguments.end(), {certificates.serverCertificate, certificates.serverKey});
        m_secure = secure;
        return m_process.start(arguments) && m_process.waitForPort(port);
    }

    void setRoutes(std::vector<Route> const& routes) const
    {
        std::ostringstream json;
        json << "{";
        char const* comma = "";
        for (Route const& route : routes) {
            json << comma << quote(route.path) << ": {\"status\": " << route.status << ", \"body\": " << quote(route.body);
            if (!route.location.empty())
                json << ", \"headers\": {\"Location\": " << quote(route.location) << "}";
            if (route.declaredLength >= 0)
                json << ", \"length\": " << route.declaredLength;
            json << "}";
            comma = ", ";
        }
        json << "}";
        m_dir.write("routes.json", json.str());
    }

    // The host and port as the client's preference holds them.
    std::string host() const { return (m_secure ? "localhost:" : "127.0.0.1:") + std::to_string(port); }

    // One line per request: the path and query, then " cookie=" and the Cookie header or "-".
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::istringstream log(readFile(m_dir.file("requests.log")));
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }
    void clearRequests() const { m_dir.write("requests.log", ""); }
    // One JSON object per POST, in order: "path", "cookie", "body", and the body parsed as XML:
    // "root", "attributes", "children" (each "name" and "attributes"), "attribute_order" (the
    // children's attribute names as written), or "error".
    std::vector<std::string> posts() const
    {
        std::vector<std::string> lines;
        std::istringstream log(readFile(m_dir.file("posts.log")));
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    TestCertificates certificates;
    int port = 0;

private:
    static std::string quote(std::string const& text)
    {
        std::string out = "\"";
        for (char c : text) {
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    }

    TempDir m_dir;
    PeerProcess m_process;
    bool m_secure = false;
};

} // namespace peer_test
