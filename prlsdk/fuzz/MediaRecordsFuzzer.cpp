// Signalling media records with arbitrary types, counts, lengths and numbers (frame rates as raw
// float bits) through the media connection list and back: the list read from its own records is
// the same list, and the pipeline tables and the public list stay within their bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prlsdk/fuzz/SecondCommonLibrary.h"
#include "prlsdk/prlsdk/media_connection_list.h"

namespace {

// Builds media records from the fuzz bytes, runs them through a media_connection_list and aborts
// when a result breaks a rule. The input class hands out numbers and texts in order, and each
// medium keeps the strings and arrays that its record points to. The entry point fills the
// records, loads them into one list, writes that list out, loads the output into a second list and
// compares the two. It then exports the first list to the public list and the audio and video
// tables and checks their bounds.
class input {
public:
    input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Copies raw bytes, so T must be trivially copyable. A short input is padded with zero bytes:
    // an int32_t with two bytes left takes those two and keeps zeros in the rest, and an exhausted
    // input yields zero.
    template <class T>
    T take()
    {
        T value{};
        const size_t n = std::min(sizeof value, size_ - at_);
        if (n > 0)
            std::memcpy(&value, data_ + at_, n);
        at_ += n;
        return value;
    }
    std::string text()
    {
        // Lengths run from 0 to 79, so a text can exceed the 63-character name limit checked at
        // the end.
        const size_t wanted = take<uint8_t>() % 80;
        const size_t n = std::min(wanted, size_ - at_);
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }

private:
    const uint8_t* data_;
    size_t size_;
    // Never exceeds size_, because each read is clipped to what is left; the subtraction size_ -
    // at_ therefore cannot wrap.
    size_t at_ = 0;
};

// The records of one medium, owning what they point to.
struct medium {
    std::vector<std::string> texts;
    std::vector<tag_st_audio_codec_info> audio;
    std::vector<tag_st_video_codec_info> video;
    std::vector<tag_st_custom_codec_info> custom;
    std::vector<tag_orvane_extension_data> blocks;
};

tag_pod_string pod(std::vector<std::string>& texts, size_t i) { return orvcl::pod::view(texts[i]); }

void check_same(const prlsdk::media_connection_list& a, const prlsdk::media_connection_list& b)
{
    // Sizes are compared before indexing, here and for the codecs below, so the loops stay inside
    // both lists.
    if (a.entries.size() != b.entries.size())
        std::abort();
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const auto& x = *a.entries[i];
        const auto& y = *b.entries[i];
        if (x.media_type != y.media_type || x.mode != y.mode || x.address != y.address || x.port != y.port ||
            x.ptime != y.ptime || x.codecs.codecs.size() != y.codecs.codecs.size() ||
            x.extensions.size() != y.extensions.size())
            std::abort();
        for (size_t c = 0; c < x.codecs.codecs.size(); ++c)
            if (x.codecs.codecs[c]->get_pltype() != y.codecs.codecs[c]->get_pltype() ||
                x.codecs.codecs[c]->get_plname() != y.codecs.codecs[c]->get_plname())
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input in(data, size);
    const size_t count = in.take<uint8_t>() % 14;
    std::vector<medium> media(count);
    std::vector<tag_st_media_info> records(count);
    for (size_t m = 0; m < count; ++m) {
        medium& md = media[m];
        tag_st_media_info& r = records[m];
        // Every value the two enumerations can hold, named or not.
        r.type = static_cast<tag_st_media_type>(in.take<uint8_t>() % 8);
        r.mode = static_cast<tag_st_media_sendrecv_type>(in.take<uint8_t>() % 8 - 4);
        r.port = in.take<int32_t>();
        r.bandwidth = in.take<int32_t>();
        r.ptime = in.take<int32_t>();
        r.maxptime = in.take<int32_t>();
        // Up to 39 codecs, more than the 32 that the exported tables may report.
        const size_t codecs = in.take<uint8_t>() % 40;
        const size_t blocks = in.take<uint8_t>() % 4;
        // Text 0 is the address, then come two per codec and two per block: with 2 codecs and 1
        // block there are 7 texts, codecs using 1 to 4 and the block 5 and 6. All are read before
        // the first view is taken, since growing the vector could move the strings.
        for (size_t t = 0; t < 1 + 2 * codecs + 2 * blocks; ++t)
            md.texts.push_back(in.text());
        r.address = pod(md.texts, 0);
        for (size_t c = 0; c < codecs; ++c) {
            const tag_pod_string name = pod(md.texts, 1 + 2 * c), extra = pod(md.texts, 2 + 2 * c);
            // Separate declarators fix the order in which the numbers are read.
            const int32_t pt = in.take<int32_t>(), rate = in.take<int32_t>(), a = in.take<int32_t>(),
                          b = in.take<int32_t>();
            md.audio.push_back({pt, name, rate, a, extra});
            md.video.push_back({pt, name, rate, a, b});
            md.custom.push_back({pt, name, rate});
        }
        for (size_t k = 0; k < blocks; ++k)
            md.blocks.push_back({pod(md.texts, 1 + 2 * codecs + 2 * k), pod(md.texts, 2 + 2 * codecs + 2 * k)});
        const int32_t n = static_cast<int32_t>(codecs);
        // The element size must match the array chosen by type; types other than audio and video
        // use the custom array. The pointers are taken only after the arrays have stopped growing.
        r.codecs = r.type == ST_MEDIA_TYPE_AUDIO   ? tag_st_list{n, sizeof(tag_st_audio_codec_info), md.audio.data()}
                   : r.type == ST_MEDIA_TYPE_VIDEO ? tag_st_list{n, sizeof(tag_st_video_codec_info), md.video.data()}
                                                   : tag_st_list{n, sizeof(tag_st_custom_codec_info), md.custom.data()};
        r.attributes = {static_cast<int32_t>(blocks), md.blocks.data()};
    }

    prlsdk::media_connection_list list;
    list.set({static_cast<int32_t>(count), sizeof(tag_st_media_info), records.data()});
    tag_st_list written;
    list.get_list(written);
    prlsdk::media_connection_list again;
    again.set(written);
    check_same(list, again);

    tag_prlsdk_media_info_list pub;
    list.get_prlsdk_list(pub);
    if (pub.custom_count < 0 || pub.custom_count > PRLSDK_MAX_CUSTOM_MEDIA)
        std::abort();
    for (const auto& entry : list.entries) {
        flux_audio_codec_list audio;
        entry->codecs.get_flux_audio_list(audio);
        flux_video_codec_list video;
        entry->codecs.get_flux_video_list(video);
        // The count is checked first because it bounds the loop over video.codecs.
        if (audio.count < 0 || audio.count > 32 || video.numCodecs < 0 || video.numCodecs > 32)
            std::abort();
        for (int i = 0; i < video.numCodecs; ++i)
            if (video.codecs[i].configParameterSize < 0 || video.codecs[i].configParameterSize > 64 ||
                std::strlen(video.codecs[i].plname) > 63)
                std::abort();
    }
    uint16_t port = 0;
    list.get_default_ip_port(port);
    list.inverse_sendrecv_type();
    list.compare_media_types_and_modes(again);
    return 0;
}
