#pragma once
// nginx on loopback as the games host: the data texts of a few games and their images, started
// once for the test program, with the library started.

#include "http/OrvHTTPClient.h"
#include "testing/HttpPeers.h"

#include <filesystem>
#include <string>

namespace games_test {

inline std::string longText(std::string const& id) { return "12\t" + id + "\t1\t7\tKnights\tbest of three"; }
inline std::string shortText(std::string const& id) { return "12\t" + id + "\t2"; }

// A PNG, JPEG or GIF image of the given size: its signature, then filler.
inline std::string image(std::string const& signature, std::size_t size)
{
    return signature + std::string(size - signature.size(), 'c');
}
inline std::string const s_png = "\x89PNG\r\n\x1a\n";

// chess: form 1 with a 5000-byte PNG image; go: form 3 with the image served without a length;
// huge: an image past its cap; blank: an empty image; ftp: an image URL of another scheme; empty:
// an empty data text; bloated: a data text past its cap; jpeg and gif: images of those kinds;
// fake: an image whose bytes are no image.
struct GamesHost {
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
    std::string skipReason;

    GamesHost()
    {
        OrvHTTPClient::nyxInit();
        if (peer_test::findProgram("nginx").empty() || peer_test::findProgram("python3").empty()) {
            skipReason = "nginx (Debian package nginx-light) or python3 is not installed";
            return;
        }
        std::filesystem::create_directories(dir.path() / "www" / "parlanegames");
        std::filesystem::create_directories(dir.path() / "www" / "img");
        if (!nginx.start(dir, dir.file("www"))) {
            skipReason = "nginx did not start";
            return;
        }
        std::string const images = "http://127.0.0.1:" + std::to_string(nginx.port);
        dir.write("www/img/chess.png", image(s_png, 5000));
        dir.write("www/img/huge.png", image(s_png, 1024 * 1024 + 1));
        dir.write("www/img/photo.jpg", image("\xFF\xD8\xFF\xE0", 3000));
        dir.write("www/img/anim.gif", image("GIF89a", 2000));
        dir.write("www/img/fake.png", std::string(5000, 'c'));
        dir.write("www/img/empty.png", "");
        dataText("chess", "1\nChess\n" + images + "/img/chess.png\nf3\nf4\nA\nB\nD\nC\n");
        dataText("go", "3\nGo\n" + images + "/chunked/img/chess.png\ng3\nA\nB\nC\nD\n");
        dataText("huge", "3\nHuge\n" + images + "/img/huge.png\ng3\nA\nB\nC\nD\n");
        dataText("blank", "3\nBlank\n" + images + "/img/empty.png\ng3\nA\nB\nC\nD\n");
        dataText("ftp", "3\nFtp\nftp://127.0.0.1/img/chess.png\ng3\nA\nB\nC\nD\n");
        dataText("jpeg", "3\nJpeg\n" + images + "/img/photo.jpg\ng3\nA\nB\nC\nD\n");
        dataText("gif", "3\nGif\n" + images + "/img/anim.gif\ng3\nA\nB\nC\nD\n");
        dataText("fake", "3\nFake\n" + images + "/img/fake.png\ng3\nA\nB\nC\nD\n");
        dataText("empty", "");
        dataText("bloated", "3\nBloated\n" + images + "/img/chess.png\ng3\nA\nB\nC\nD\n" + std::string(64 * 1024, 'x'));
    }
    void dataText(std::string const& id, std::string const& body) { dir.write("www/parlanegames/" + id + ".txt", body); }
    std::string host() const { return "127.0.0.1:" + std::to_string(nginx.port); }

    static GamesHost& shared()
    {
        static GamesHost host;
        return host;
    }
};

}  // namespace games_test
