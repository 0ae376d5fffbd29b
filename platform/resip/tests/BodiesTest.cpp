/*
 * Checks SDP and multipart bodies in both directions: built in memory, printed and read back, or
 * read from hand-written text. The SDP tests reach the lines of a body through its session and
 * that session's media, whose codecs are worked out from formats, rtpmap and fmtp lines together.
 * The multipart tests carry an SDP body as one part beside raw bytes, and pass through a SIP
 * message whose Content-Type supplies the boundary. Text that cannot be read raises ParseException
 * from a body's own parse, while the generic Contents::parse answers null for it.
 */
#include "platform/resip/BaseException.h"
#include "platform/resip/MultipartMixedContents.h"
#include "platform/resip/SdpContents.h"
#include "platform/resip/SipMessage.h"
#include "platform/resip/tests/Repeated.h"

#include <gtest/gtest.h>

namespace {

using resip::SdpContents;
using Session = SdpContents::Session;

// The expected text also holds "v=0" and "t=0 0", which nothing here sets: the printer supplies
// them. Attributes keep the order in which they were added, and a repeated name such as candidate
// keeps each of its values.
TEST(SdpContents, WritesTheStandardLineOrder)
{
    SdpContents sdp;
    Session& s = sdp.session();
    s.origin = {"-", 42, 42, "IP4", "192.0.2.10"};
    s.name = "Orvane Voice,2.0";
    s.connection = {"IP4", "192.0.2.10", 0};
    s.addBandwidth({"AS", 64});
    Session::Medium audio("audio", 5004, 1, "RTP/AVP");
    audio.addCodec({"PCMU", 8000, 0, "", ""});
    // One codec spreads over three places: 101 joins the "m=" line, name and rate make
    // "a=rtpmap:101 telephone-event/8000", and the parameters make "a=fmtp:101 0-15". PCMU above
    // has empty parameters and so prints no fmtp line.
    audio.addCodec({"telephone-event", 8000, 101, "0-15", ""});
    audio.addAttribute("sendrecv");
    audio.addAttribute("candidate", "1 1 UDP 1 192.0.2.10 5004 typ host");
    audio.addAttribute("candidate", "2 1 UDP 1 192.0.2.11 5004 typ host");
    audio.addAttribute("ptime", "20");
    s.addMedium(audio);
    EXPECT_EQ(sdp.encode(), "v=0\r\n"
                            "o=- 42 42 IN IP4 192.0.2.10\r\n"
                            "s=Orvane Voice,2.0\r\n"
                            "c=IN IP4 192.0.2.10\r\n"
                            "b=AS:64\r\n"
                            "t=0 0\r\n"
                            "m=audio 5004 RTP/AVP 0 101\r\n"
                            "a=rtpmap:0 PCMU/8000\r\n"
                            "a=rtpmap:101 telephone-event/8000\r\n"
                            "a=fmtp:101 0-15\r\n"
                            "a=sendrecv\r\n"
                            "a=candidate:1 1 UDP 1 192.0.2.10 5004 typ host\r\n"
                            "a=candidate:2 1 UDP 1 192.0.2.11 5004 typ host\r\n"
                            "a=ptime:20\r\n");

    auto back = SdpContents::parse(sdp.encode());
    const Session::Medium& medium = back->session().media().front();
    EXPECT_EQ(back->session().connection.address, "192.0.2.10");
    EXPECT_EQ(back->session().bandwidths.at(0).kbs, 64u);
    EXPECT_EQ(medium.port(), 5004u);
    EXPECT_EQ(medium.getValues("candidate").size(), 2u);
    EXPECT_EQ(medium.getValues("candidate").front(), "1 1 UDP 1 192.0.2.10 5004 typ host");
    std::list<Session::Codec> codecs = medium.codecs();
    // Stops the test here on a wrong count, since back() on an empty list is undefined.
    ASSERT_EQ(codecs.size(), 2u);
    EXPECT_EQ(codecs.back().name, "telephone-event");
    EXPECT_EQ(codecs.back().parameters, "0-15");
}

TEST(SdpContents, ResolvesStaticPayloadTypesAndMediumConnections)
{
    // Formats 0, 8 and 18 have no rtpmap and are named by their static payload types, while 97 is
    // named by its own line. 120 has neither, so it yields no codec: five formats give four
    // codecs.
    auto sdp = SdpContents::parse("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nb=CT:128\r\nt=0 0\r\n"
                                  "m=audio 49170 RTP/AVP 0 8 18 97 120\r\nc=IN IP4 192.0.2.2\r\n"
                                  "a=rtpmap:97 iLBC/8000\r\na=fmtp:97 mode=30\r\na=sendonly\r\n"
                                  "m=video 51372 RTP/AVP 34\r\n");
    const auto& media = sdp->session().media();
    ASSERT_EQ(media.size(), 2u);
    std::list<Session::Codec> codecs = media.front().codecs();
    std::vector<std::string> names;
    for (const auto& codec : codecs) {
        names.push_back(codec.name + "/" + std::to_string(codec.rate));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PCMU/8000", "PCMA/8000", "G729/8000", "iLBC/8000"}));
    EXPECT_EQ(codecs.back().parameters, "mode=30");
    EXPECT_EQ(media.front().getConnections().front().address, "192.0.2.2");
    // A "c=" line after an "m=" line belongs to that medium alone. The video medium has none and
    // neither has the session, so there is no address to fall back on.
    EXPECT_TRUE(media.back().getConnections().empty());
    EXPECT_EQ(media.back().codecs().front().name, "H263");
    EXPECT_EQ(sdp->session().bandwidths.at(0).modifier, "CT");
}

TEST(SdpContents, TextThatIsNotSdpIsNoSdp)
{
    for (const char* text : {"", "hello", "v=0\r\n", "m=audio x RTP/AVP 0\r\n", "v=0\r\no=\r\n"}) {
        EXPECT_THROW(SdpContents::parse(text), resip::ParseException) << text;
        // The same text goes through the generic entry point, which picks the reader by type and
        // reports the failure as null, so its callers must test the pointer.
        EXPECT_EQ(resip::Contents::parse(SdpContents::type(), text), nullptr);
    }
}

// before, then item as often as keeps the whole within a message body of the most bytes read,
// then after.
std::string filled(const std::string& before, const std::string& item, const std::string& after = "")
{
    return resip_test::filled(before, item, after, resip::MaxBodyBytes);
}

// oSIP appends each format, line and medium it reads with a walk to the end of its list: a body
// of more in one list than a body is read with is refused before oSIP reads it, and a body full
// of lists at that bound reads at once, its codecs too.
TEST(SdpContents, ReadsListsAtTheirBoundAndRefusesThoseOfMore)
{
    using resip_test::times;
    const size_t bound = resip::MaxSdpListItems;
    const std::string session = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n";
    const std::string medium = "m=audio 1 RTP/AVP 0\r\n";
    std::string atBound = "m=audio 1 RTP/AVP";
    std::string rtpmaps;
    for (size_t i = 0; i < bound; ++i) {
        // Numbers run from 96 to 127 and then start again, while the codec names go on counting.
        // Each number past the first 32 therefore has several rtpmap lines with different names.
        atBound += ' ' + std::to_string(96 + i % 32);
        rtpmaps += "a=rtpmap:" + std::to_string(96 + i % 32) + " c" + std::to_string(i) + "/8000\r\n";
    }
    atBound += "\r\n" + rtpmaps;
    const struct {
        const char* what;
        std::string body;
        const char* refusal;  // empty for a body that reads
    } cases[] = {
        {"formats of a medium", filled(session + "m=audio 1 RTP/AVP", " 0", "\r\n"), "formats in one medium"},
        {"\"a=\" lines of a medium", filled(session + medium, "a=x\r\n"), "\"a=\" lines in one list"},
        {"\"a=\" lines of the session", filled(session, "a=x\r\n", medium), "\"a=\" lines in one list"},
        {"\"c=\" lines of a medium", filled(session + medium, "c=IN IP4 h\r\n"), "\"c=\" lines in one list"},
        {"\"b=\" lines of a medium", filled(session + medium, "b=AS:1\r\n"), "\"b=\" lines in one list"},
        {"\"t=\" lines", filled(session, "t=0 0\r\n", medium), "\"t=\" lines in one list"},
        {"media", filled(session, medium), "\"m=\" lines in one list"},
        {"one format past the bound", session + "m=audio 1 RTP/AVP" + times(" 0", bound + 1) + "\r\n",
         "formats in one medium"},
        {"one medium past the bound", session + times(medium, bound + 1), "\"m=\" lines in one list"},
        {"media at the bound", session + times(medium, bound), ""},
        {"media of formats and lines at the bound", filled(session, atBound), ""},
    };
    for (const auto& c : cases) {
        // Keeps the cases honest: a body over the byte limit could be refused for its size, and
        // the list bound would go untested.
        ASSERT_LE(c.body.size(), resip::MaxBodyBytes) << c.what;
        try {
            auto const sdp = SdpContents::parse(c.body);
            EXPECT_EQ(*c.refusal, '\0') << c.what << " is read";
            for (const Session::Medium& m : sdp->session().media()) {
                // Repeated formats are not merged: each entry of the "m=" line gives a codec of
                // its own.
                ASSERT_EQ(m.codecs().size(), m.getFormats().size()) << c.what;
                // A medium with the single format 0 ends in PCMU. In the full one the last format
                // is 127, whose first rtpmap line is the one at i = 31, so "c31" shows that the
                // first of several lines for a number wins.
                EXPECT_EQ(m.codecs().back().name, m.getFormats().size() == 1 ? "PCMU" : "c31") << c.what;
            }
        } catch (const resip::ParseException& e) {
            EXPECT_NE(e.getMessage().find(c.refusal), std::string::npos) << c.what << ": " << e.getMessage();
            // Needed beside the check above, because find with an empty refusal gives 0 and
            // passes: only this line fails when a body that should read is refused.
            EXPECT_NE(*c.refusal, '\0') << c.what << ": " << e.getMessage();
        }
    }
}

TEST(MultipartMixedContents, KeepsBinaryPartsByteForByte)
{
    resip::MultipartMixedContents body;
    // The length must be given, as the text starts with a zero byte and would otherwise be taken
    // as empty. The 11 bytes include line breaks, "--" and a blank line, the very marks that
    // delimit parts and end their headers.
    std::string binary("\0\r\n--\xff\r\n\r\nz", 11);
    body.addPart(resip::PlainContents(binary, resip::Mime("application", "orv-custom-data")));
    SdpContents sdp = *SdpContents::parse("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\nm=audio 1 RTP/AVP 0\r\n");
    body.addPart(sdp);

    resip::SipMessage message;
    message.setContents(body);
    // The boundary travels in the message's Content-Type, so the body can be split only with the
    // type that was set along with it.
    auto parsed = resip::Contents::parse(*message.contentType(), message.body());
    auto* multipart = dynamic_cast<resip::MultipartMixedContents*>(parsed.get());
    ASSERT_NE(multipart, nullptr);
    ASSERT_EQ(multipart->parts().size(), 2u);
    EXPECT_EQ(multipart->parts()[0]->getType(), resip::Mime("application", "orv-custom-data"));
    EXPECT_EQ(multipart->parts()[0]->encode(), binary);
    EXPECT_NE(dynamic_cast<SdpContents*>(multipart->parts()[1].get()), nullptr);
    // Each new body gets a boundary of its own, so one multipart nested in another would not be
    // cut at the outer one's delimiters.
    EXPECT_NE(resip::MultipartMixedContents().boundary(), body.boundary());
}

TEST(MultipartMixedContents, ReadsAnOutsideBodyAndRefusesBrokenOnes)
{
    resip::Mime type = resip::Mime::parse("multipart/mixed;boundary=\"b1\"");
    // Text before the first delimiter is skipped, and the line break before a delimiter belongs to
    // the delimiter, so the first part is "de" alone. The second part starts with a blank line,
    // has no headers and is read as text/plain.
    auto body = resip::MultipartMixedContents::parse(
        type, "preamble\r\n--b1\r\nContent-Type: text/plain\r\n\r\nde\r\n--b1\r\n\r\nno type\r\n--b1--\r\n");
    ASSERT_EQ(body->parts().size(), 2u);
    EXPECT_EQ(body->parts()[0]->encode(), "de");
    EXPECT_EQ(body->parts()[1]->getType(), resip::Mime("text", "plain"));
    // In turn: nothing at all, a part never closed, a header line without a colon, and delimiters
    // of another boundary.
    for (const char* broken : {"", "--b1\r\n\r\nx", "--b1\r\nContent-Type: text/plain\r\nx\r\n--b1--", "--b2\r\n\r\nx\r\n--b2--"}) {
        EXPECT_THROW(resip::MultipartMixedContents::parse(type, broken), resip::ParseException) << broken;
    }
    // Without a boundary parameter there is nothing to split at, whatever the body holds.
    EXPECT_THROW(resip::MultipartMixedContents::parse(resip::Mime("multipart", "mixed"), "x"), resip::ParseException);
}

} // namespace
