// The webcam's JPEG 2000 coders on 320 × 240 frames of the pattern camera at a budget of 2000
// bytes: CJ2KCompress and CJ2KExpand beside bare OpenJPEG coding and decoding the same frames
// from memory with the parameters our kit gives it (raw codestream, one tile, one layer, the
// colour transform, the irreversible wavelet, six resolutions, the budget as the layer's rate).
// Both sides start from and end in interleaved 8-bit RGB. Frames per second of the benchmark
// thread's processor time, the two sides taking turns on each frame.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/j2k/CJ2KCompress.h"
#include "app/j2k/CJ2KExpand.h"
#include "platform/vidbase/VidbaseTesting.h"
#include "testing/BenchPairs.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kBudget = 2000, kFrames = 8;

// Distinct frames of the pattern camera, 30 a second, in R, G, B memory order.
std::vector<std::unique_ptr<CDib>> const& frames()
{
    // Built on the first call and kept, so both benchmarks work on the same eight frames.
    static auto const made = [] {
        std::vector<std::unique_ptr<CDib>> dibs;
        for (int n = 0; n < kFrames; ++n) {
            auto const i420 = vidbase::testing::PatternPicture(kWidth, kHeight, std::uint32_t(n * 7), std::uint64_t(n) * 233'000'000);
            unsigned char const* y = i420.data();
            // The planes lie one after another: 76800 bytes of Y, then 19200 each of U and V,
            // whose rows are 160 bytes long.
            unsigned char const* u = y + kWidth * kHeight;
            unsigned char const* v = u + kWidth * kHeight / 4;
            auto dib = std::make_unique<CDib>();
            dib->Create(kWidth, kHeight, 24, 0, 0);
            libyuv::I420ToRAW(y, kWidth, u, kWidth / 2, v, kWidth / 2, dib->GetPixels(), dib->GetRowBytes(), kWidth, kHeight);
            dibs.push_back(std::move(dib));
        }
        return dibs;
    }();
    return made;
}

// ---- bare OpenJPEG

struct Bytes {
    // An in-memory file for OpenJPEG's stream callbacks. Reading, writing, skipping and seeking
    // all move the one `position`, so a use from the start has to set it back to 0 first.
    std::vector<unsigned char> data;
    std::size_t position = 0;

    opj_stream_t* open(bool input)
    {
        opj_stream_t* stream = opj_stream_create(64 * 1024, input ? OPJ_TRUE : OPJ_FALSE);
        // The stream holds a bare pointer to this object and, with no free function given, does
        // not release it; the object must outlive the stream.
        opj_stream_set_user_data(stream, this, nullptr);
        // Tells OpenJPEG how many bytes there are to read. For output it is 0, because
        // openJpegEncode clears `data` before opening the stream.
        opj_stream_set_user_data_length(stream, data.size());
        opj_stream_set_read_function(stream, [](void* buffer, OPJ_SIZE_T count, void* user) -> OPJ_SIZE_T {
            auto* self = static_cast<Bytes*>(user);
            std::size_t const n = std::min<std::size_t>(count, self->data.size() - self->position);
            // OpenJPEG's sign for the end of the data is -1 cast to its size type, not a count of
            // 0.
            if (n == 0)
                return OPJ_SIZE_T(-1);
            std::memcpy(buffer, self->data.data() + self->position, n);
            self->position += n;
            return n;
        });
        opj_stream_set_write_function(stream, [](void* buffer, OPJ_SIZE_T count, void* user) -> OPJ_SIZE_T {
            auto* self = static_cast<Bytes*>(user);
            auto const* from = static_cast<unsigned char*>(buffer);
            self->data.insert(self->data.begin() + std::ptrdiff_t(self->position), from, from + count);
            self->position += count;
            return count;
        });
        opj_stream_set_skip_function(stream, [](OPJ_OFF_T count, void* user) -> OPJ_OFF_T {
            static_cast<Bytes*>(user)->position += std::size_t(count);
            return count;
        });
        opj_stream_set_seek_function(stream, [](OPJ_OFF_T offset, void* user) -> OPJ_BOOL {
            static_cast<Bytes*>(user)->position = std::size_t(offset);
            return OPJ_TRUE;
        });
        return stream;
    }
};

bool openJpegEncode(CDib const& frame, Bytes& out)
{
    // Zeroing leaves the fields not set below at 0, which means unsigned samples and no offset.
    opj_image_cmptparm_t components[3] = {};
    for (auto& c : components) {
        c.dx = c.dy = 1;
        c.w = kWidth;
        c.h = kHeight;
        c.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, components, OPJ_CLRSPC_SRGB);
    // opj_image_create sizes the components but not the image area, which would stay empty without
    // these two lines.
    image->x1 = kWidth;
    image->y1 = kHeight;
    for (int y = 0; y < kHeight; ++y) {
        // Rows are stepped by the frame's own row size rather than by width * 3, so padding at a
        // row's end does not shift the picture.
        unsigned char const* row = frame.GetPixels() + std::size_t(y) * std::size_t(frame.GetRowBytes());
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                image->comps[c].data[y * kWidth + x] = row[x * 3 + c];
    }
    opj_cparameters_t coding;
    // The defaults fill the whole struct, so they have to come before the fields set below.
    opj_set_default_encoder_parameters(&coding);
    coding.irreversible = 1;
    coding.tcp_numlayers = 1;
    // Makes the encoder distribute bytes by the rates in `tcp_rates`; without it the budget below
    // would have no effect.
    coding.cp_disto_alloc = 1;
    coding.tcp_mct = 1;
    // OpenJPEG takes a layer's size as a compression ratio, not as bytes: 320 * 240 * 3 = 230400
    // raw bytes over 2000 gives 115.2.
    coding.tcp_rates[0] = float(kWidth * kHeight * 3.0 / kBudget);
    std::string comment = "layer bytes " + std::to_string(kBudget);
    // The parameters keep just the pointer, so `comment` has to live until opj_setup_encoder has
    // read it.
    coding.cp_comment = comment.data();
    coding.numresolution = 6;
    out.data.clear();
    out.position = 0;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_stream_t* stream = out.open(false);
    // Each step runs only when the one before it succeeded; the three releases below run either
    // way.
    bool const ok = opj_setup_encoder(codec, &coding, image) && opj_start_compress(codec, image, stream)
                    && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok;
}

bool openJpegDecode(Bytes& in, std::vector<unsigned char>& rgb)
{
    // The same codestream is decoded again and again, and each pass leaves the position where
    // reading stopped.
    in.position = 0;
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_stream_t* stream = in.open(true);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    // The component count is part of success because the loop below reads three planes without a
    // further check.
    bool ok = opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image)
              && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream) && image->numcomps >= 3;
    if (ok) {
        rgb.resize(std::size_t(kWidth) * kHeight * 3);
        // Takes each plane to be 320 by 240, which holds for the streams J2K_Decode makes. Decoded
        // samples are ints, so they are clamped before they are narrowed to a byte.
        for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i)
            for (int c = 0; c < 3; ++c)
                rgb[i * 3 + std::size_t(c)] = static_cast<unsigned char>(std::clamp(image->comps[c].data[i], 0, 255));
    }
    // `image` is still null when the header could not be read, and opj_image_destroy accepts that.
    opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return ok;
}

// ---- the pairs

void J2K_Encode(benchmark::State& state)
{
    CJ2KCompress encoder;
    // Lives across iterations: clearing its vector keeps the capacity, so later frames can reuse
    // the storage.
    Bytes peer;
    // Both coders take frame `next`, so they meet the same picture; the last lambda moves it on,
    // wrapping from 7 to 0.
    std::size_t next = 0;
    benchpairs::takeTurns(state, "JPEG 2000 encode vs OpenJPEG", "frames/s", 1,
        [&] {
            if (!encoder.Compress(frames()[next].get(), kBudget))
                state.SkipWithError("our encoder failed");
        },
        [&] {
            if (!openJpegEncode(*frames()[next], peer))
                state.SkipWithError("OpenJPEG's encoder failed");
        },
        [&] { next = (next + 1) % frames().size(); });
}
BENCHMARK(J2K_Encode)->Unit(benchmark::kMillisecond)->Repetitions(5);

void J2K_Decode(benchmark::State& state)
{
    // Our encoder's codestreams, which both decoders read.
    std::vector<Bytes> streams(frames().size());
    CJ2KCompress encoder;
    for (std::size_t i = 0; i < frames().size(); ++i) {
        int length = 0;
        // Coding happens here, ahead of takeTurns, so that it stays out of the decoding turns.
        // Without every stream there is nothing to compare, hence the early return.
        if (!encoder.Compress(frames()[i].get(), kBudget)) {
            state.SkipWithError("our encoder failed");
            return;
        }
        auto const* bytes = reinterpret_cast<unsigned char const*>(encoder.GetOutput(&length));
        // Copied out because the one encoder goes on to the next frame.
        streams[i].data.assign(bytes, bytes + length);
    }
    CJ2KExpand decoder;
    CDibCocoa bitmap;
    std::vector<unsigned char> rgb;
    std::size_t next = 0;
    benchpairs::takeTurns(state, "JPEG 2000 decode vs OpenJPEG", "frames/s", 1,
        [&] {
            auto const& bytes = streams[next].data;
            if (!decoder.ReadInput(reinterpret_cast<char const*>(bytes.data()), int(bytes.size()))
                || !decoder.Expand(&bitmap))
                state.SkipWithError("our decoder failed");
        },
        [&] {
            if (!openJpegDecode(streams[next], rgb))
                state.SkipWithError("OpenJPEG's decoder failed");
        },
        [&] { next = (next + 1) % streams.size(); });
}
BENCHMARK(J2K_Decode)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
