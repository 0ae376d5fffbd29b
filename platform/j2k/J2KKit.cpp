/*
 * Implements the kit's codestream interface on top of OpenJPEG by holding whole images in memory.
 * For output, `create` sizes zeroed sample arrays from the SIZ parameters, `kdu_analysis::push`
 * fills them row by row, and `flush` codes them and hands the finished codestream to the target.
 * For input, `create` reads the source to its end and parses the main header, `open_tile` decodes
 * the body when that has not been done yet, and `kdu_synthesis::pull` copies rows out. Tiles,
 * tile-components and engines share one `kdu_codestream_state` through raw pointers, so none of
 * them may be used after the codestream's `destroy`. Failures leave through `fail`, which throws.
 */
#include "platform/j2k/J2KKit.h"

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// An input codestream is read whole; no source makes it take more than this.
constexpr std::size_t kMaxInputBytes = 64u << 20;

// The handlers are borrowed and must outlive their registration. The atomics cover just the
// pointers: codec calls on several threads may enter the same handler at once.
std::atomic<kdu_message*> warningHandler{nullptr};
std::atomic<kdu_message*> errorHandler{nullptr};

void warn(std::string const& text)
{
    // Loaded once into a local, so a handler being unset on another thread cannot turn the pointer
    // null between the test and the calls.
    if (kdu_message* handler = warningHandler.load()) {
        handler->put_text(text.c_str());
        handler->flush(true);
    }
}

[[noreturn]] void fail(std::string const& text)
{
    if (kdu_message* handler = errorHandler.load()) {
        handler->put_text(text.c_str());
        handler->flush(true);
    }
    throw kdu_exception(text);
}

// A codestream's bytes in memory, as OpenJPEG's stream reads or writes them.
struct MemoryStream {
    std::vector<kdu_byte> bytes;
    // May lie beyond the end of `bytes`, since `skip` and `seek` only refuse negative targets;
    // `read` and `write` each cope with that case.
    std::size_t position = 0;

    static OPJ_SIZE_T read(void* buffer, OPJ_SIZE_T count, void* data)
    {
        auto* self = static_cast<MemoryStream*>(data);
        // The inner `min` keeps the unsigned subtraction from wrapping when the position is past
        // the end: with 100 bytes and position 120 it gives 100 - 100 = 0.
        std::size_t const available = self->bytes.size() - std::min(self->position, self->bytes.size());
        std::size_t const n = std::min<std::size_t>(count, available);
        // OpenJPEG expects -1, not 0, from a read callback at the end of the data.
        if (n == 0)
            return OPJ_SIZE_T(-1);
        std::memcpy(buffer, self->bytes.data() + self->position, n);
        self->position += n;
        return n;
    }
    static OPJ_SIZE_T write(void* buffer, OPJ_SIZE_T count, void* data)
    {
        auto* self = static_cast<MemoryStream*>(data);
        // Grows the buffer only when the write passes its end, so a write after seeking back
        // overwrites in place. With 10 bytes held, writing 4 at position 12 resizes to 16 and
        // leaves bytes 10 and 11 zero.
        if (self->position + count > self->bytes.size())
            self->bytes.resize(self->position + count);
        std::memcpy(self->bytes.data() + self->position, buffer, count);
        self->position += count;
        return count;
    }
    static OPJ_OFF_T skip(OPJ_OFF_T count, void* data)
    {
        auto* self = static_cast<MemoryStream*>(data);
        auto const target = OPJ_OFF_T(self->position) + count;
        if (target < 0)
            return -1;
        self->position = std::size_t(target);
        return count;
    }
    static OPJ_BOOL seek(OPJ_OFF_T offset, void* data)
    {
        auto* self = static_cast<MemoryStream*>(data);
        if (offset < 0)
            return OPJ_FALSE;
        self->position = std::size_t(offset);
        return OPJ_TRUE;
    }

    // The stream keeps a pointer to this object and does not own it (the free function is null),
    // so the object must stay at its address until the stream is destroyed. For input, `bytes`
    // must be filled before the call because its length is passed on here.
    opj_stream_t* open(bool input)
    {
        opj_stream_t* stream = opj_stream_create(64 * 1024, input ? OPJ_TRUE : OPJ_FALSE);
        opj_stream_set_user_data(stream, this, nullptr);
        opj_stream_set_user_data_length(stream, bytes.size());
        opj_stream_set_read_function(stream, read);
        opj_stream_set_write_function(stream, write);
        opj_stream_set_skip_function(stream, skip);
        opj_stream_set_seek_function(stream, seek);
        return stream;
    }
};

// The texts of OpenJPEG's messages during one call: warnings are passed on afterwards, errors
// make the call's failure.
struct Messages {
    std::string errors;
    std::vector<std::string> warnings;

    static void onError(char const* text, void* data) { static_cast<Messages*>(data)->errors += text; }
    static void onWarning(char const* text, void* data) { static_cast<Messages*>(data)->warnings.emplace_back(text); }
    static void onInfo(char const*, void*) {}

    // The codec keeps `this` as its callback data, so this object must stay in place for as long
    // as the codec is used.
    void attach(opj_codec_t* codec)
    {
        opj_set_error_handler(codec, onError, this);
        opj_set_warning_handler(codec, onWarning, this);
        opj_set_info_handler(codec, onInfo, this);
    }
    // Passes the warnings on; a failed call becomes an error.
    void deliver(bool succeeded, char const* what)
    {
        // Warnings go out before the failure test because `fail` throws, and they would otherwise
        // be lost with a failed call. Error texts of a call that succeeded nevertheless are
        // dropped below.
        for (auto const& text : warnings)
            warn(text);
        warnings.clear();
        if (!succeeded)
            fail(std::string(what) + (errors.empty() ? std::string() : ": " + errors));
        errors.clear();
    }
};

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// Limits a value to the unsigned range of `precision` bits: for 8 bits, 300 becomes 255 and -5
// becomes 0.
int clampSample(long value, int precision)
{
    return int(std::clamp<long>(value, 0, (1L << precision) - 1));
}

} // namespace

void kdu_customize_warnings(kdu_message* handler) { warningHandler = handler; }
void kdu_customize_errors(kdu_message* handler) { errorHandler = handler; }

// ---- parameters

kdu_params* kdu_params::access_cluster(char const* name)
{
    // Looks at this cluster itself and then at its direct children, not deeper. The result stays
    // owned by this object and is null for an unknown name.
    if (m_name == name)
        return this;
    auto found = m_clusters.find(name);
    return found == m_clusters.end() ? nullptr : found->second.get();
}

void kdu_params::set(char const* name, int component, int field, double value)
{
    m_values[{name, component, field}] = value;
}

// A value set for the component wins over one set for -1, which serves as the default for
// components without their own. When neither exists `value` is left untouched, and `setUpOutput`
// relies on that to keep its defaults.
bool kdu_params::get(char const* name, int component, int field, double& value) const
{
    for (int c : {component, -1}) {
        auto found = m_values.find({name, c, field});
        if (found != m_values.end()) {
            value = found->second;
            return true;
        }
    }
    return false;
}

bool kdu_params::get(char const* name, int component, int field, int& value) const
{
    double number = 0;
    if (!get(name, component, field, number))
        return false;
    // Truncates toward zero, so 7.9 reads as 7.
    value = int(number);
    return true;
}

bool kdu_params::get(char const* name, int component, int field, bool& value) const
{
    double number = 0;
    if (!get(name, component, field, number))
        return false;
    value = number != 0;
    return true;
}

// Matches the component exactly; unlike `get` it does not fall back to -1.
bool kdu_params::has_text(char const* name, int component) const
{
    return m_texts.count({name, component}) != 0;
}

// Stores into this very cluster, as field 0, whatever the name: `encode` looks for "Cycc" in the
// COD cluster, so a "Cycc=yes" record has to be parsed there to take effect. "Name:C1=0.5" sets
// 0.5 for component 1; without ":C" the component is -1. A null text counts as an empty record.
bool kdu_params::parse_string(char const* text)
{
    std::string const record = text ? text : "";
    std::size_t const equals = record.find('=');
    std::string name = record.substr(0, equals);
    int component = -1;
    // Searched in the part before '=' only, so a ":C" inside the value is left alone.
    if (std::size_t const colon = name.find(":C"); colon != std::string::npos) {
        component = std::atoi(name.c_str() + colon + 2);
        name.resize(colon);
    }
    // A record without '=', with an empty name or with an empty value is kept whole in the
    // unparsed list.
    if (equals == std::string::npos || name.empty() || equals + 1 == record.size()) {
        m_unparsed.push_back(record);
        return false;
    }
    std::string const value = record.substr(equals + 1);
    char* end = nullptr;
    double const number = std::strtod(value.c_str(), &end);
    // Counts as a number only if `strtod` consumed the whole value: "0.5" does, "0.5x" is kept as
    // text. "yes" and "no" are stored as 1 and 0, which the bool `get` reads back.
    if (end && *end == '\0')
        set(name.c_str(), component, 0, number);
    else if (value == "yes" || value == "no")
        set(name.c_str(), component, 0, value == "yes");
    else
        m_texts[{name, component}] = value;
    return true;
}

siz_params::siz_params() : kdu_params("SIZ")
{
    // Created here and carried along by the copy constructor, so `encode` can dereference
    // `access_cluster("COD")` without a null test.
    m_clusters["COD"] = std::make_unique<kdu_params>("COD");
}

// A deep copy: the clusters are cloned one by one, so a codestream's parameters are independent of
// the object its caller passed in.
kdu_params::kdu_params(kdu_params const& other)
    : m_name(other.m_name), m_values(other.m_values), m_texts(other.m_texts), m_unparsed(other.m_unparsed),
      m_finalized(other.m_finalized)
{
    for (auto const& [name, cluster] : other.m_clusters)
        m_clusters[name] = std::make_unique<kdu_params>(*cluster);
}

// ---- codestreams

struct kdu_codestream_state {
    struct Component {
        int width = 0;
        int height = 0;
        int precision = 8;
        bool is_signed = false;
        // Empty for an input codestream until `decode` fills it; zeroed at full size for an output
        // one.
        std::vector<int> samples; // width × height, in the component's own range
    };

    kdu_codestream_state() = default;
    kdu_codestream_state(siz_params const& parameters, kdu_compressed_target* output)
        : siz(parameters), target(output)
    {
    }

    siz_params siz;
    kdu_compressed_target* target = nullptr;
    kdu_compressed_source* source = nullptr;
    // Zero or less means no limit.
    kdu_long max_bytes = 0;
    kdu_uint16 min_slope = 0;
    bool fast = false;
    // Set as the last step of a successful `decode` and cleared by `readHeader`, so reopening the
    // tile reuses the samples instead of decoding again.
    bool decoded = false;
    bool transformed = false; // the codestream declares the component transform
    std::vector<Component> components;
    // OpenJPEG holds raw pointers to `input` and `messages`, so a state must not be moved once its
    // header is read. `input` is declared before `stream` so that it is destroyed after it.
    MemoryStream input;
    std::unique_ptr<opj_codec_t, CodecDeleter> codec;
    std::unique_ptr<opj_stream_t, StreamDeleter> stream;
    std::unique_ptr<opj_image_t, ImageDeleter> header; // what the codec read of the held codestream
    Messages messages;

    Component& component(int index)
    {
        if (index < 0 || index >= int(components.size()))
            fail("no such image component");
        return components[std::size_t(index)];
    }

    // Takes the sizes from the parameters once, at creation; changing them in the SIZ cluster
    // later does not resize the sample arrays.
    void setUpOutput()
    {
        components.clear();
        int count = 0;
        siz.get("Scomponents", -1, 0, count);
        if (count < 1 || count > 4)
            fail("an output codestream takes 1 to 4 components");
        for (int c = 0; c < count; ++c) {
            Component component;
            // Field 0 is the height and field 1 the width. Both may be given once for component
            // -1, and then serve each component through the fallback in `get`.
            if (!siz.get("Sdims", c, 0, component.height) || !siz.get("Sdims", c, 1, component.width)
                || component.width < 1 || component.height < 1)
                fail("the image's dimensions are missing");
            // Without a value in the parameters, 8 unsigned bits remain from the defaults of
            // `Component`.
            siz.get("Sprecision", c, 0, component.precision);
            siz.get("Ssigned", c, 0, component.is_signed);
            if (component.precision < 1 || component.precision > 16 || component.is_signed)
                fail("an output component takes 1 to 16 unsigned bits");
            // Rows that are never pushed are therefore coded as zero samples.
            component.samples.assign(std::size_t(component.width) * std::size_t(component.height), 0);
            components.push_back(std::move(component));
        }
    }

    void readHeader()
    {
        input.bytes.clear();
        input.position = 0;
        kdu_byte chunk[4096];
        // Zero or a negative count from the source ends the input.
        for (int n; (n = source->read(chunk, int(sizeof chunk))) > 0;) {
            input.bytes.insert(input.bytes.end(), chunk, chunk + n);
            // Checked after each chunk, so the buffer overshoots the limit by at most 4096 bytes
            // before the call fails.
            if (input.bytes.size() > kMaxInputBytes)
                fail("the codestream is longer than the kit reads");
        }
        decoded = false;
        components.clear();
        codec.reset(opj_create_decompress(OPJ_CODEC_J2K));
        messages.attach(codec.get());
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        bool ok = opj_setup_decoder(codec.get(), &parameters);
        stream.reset(input.open(true));
        opj_image_t* read = nullptr;
        ok = ok && opj_read_header(stream.get(), codec.get(), &read);
        // Ownership is taken before `deliver`, which throws on failure, so an image the codec did
        // hand back is freed on that path too.
        header.reset(read);
        messages.deliver(ok, "the codestream's main header cannot be read");
        opj_image_t const* image = header.get();
        for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
            opj_image_comp_t const& comp = image->comps[c];
            // Only the geometry is known at this point, so callers can ask for dimensions and bit
            // depth before any decoding.
            components.push_back({int(comp.w), int(comp.h), int(comp.prec), comp.sgnd != 0, {}});
        }
        opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
        transformed = info && info->m_default_tile_info.mct != 0;
        opj_destroy_cstr_info(&info);
    }

    // Decodes the body with the codec that read the header, going on from where it stopped.
    void decode()
    {
        if (!header)
            fail("the codestream has no header to decode from");
        // The header image is used up by the attempt, whether it succeeds or not. After a failure
        // a further `decode` stops at the test above until `restart` has read a header again.
        std::unique_ptr<opj_image_t, ImageDeleter> image(std::move(header));
        bool const ok = opj_decode(codec.get(), stream.get(), image.get()) && opj_end_decompress(codec.get(), stream.get());
        messages.deliver(ok, "the codestream cannot be decoded");
        if (image->numcomps != components.size())
            fail("the decoded image has another number of components than its header");
        for (std::size_t c = 0; c < components.size(); ++c) {
            opj_image_comp_t const& comp = image->comps[c];
            Component& component = components[c];
            // Callers may already have sized their buffers from the header, and `pull` computes
            // row offsets from the component's stored width and height, so the decoded planes must
            // match them exactly.
            if (!comp.data || int(comp.w) != component.width || int(comp.h) != component.height)
                fail("a decoded component differs in size from the codestream's header");
            component.samples.assign(comp.data, comp.data + std::size_t(comp.w) * comp.h);
        }
        decoded = true;
    }

    // Codes the held samples in one pass. They are not consumed, so the same image can be flushed
    // again, for instance with another byte limit.
    void encode(kdu_long* layer_bytes, kdu_uint16* thresholds)
    {
        std::vector<opj_image_cmptparm_t> parameters(components.size());
        for (std::size_t c = 0; c < components.size(); ++c) {
            parameters[c] = {};
            parameters[c].dx = parameters[c].dy = 1;
            parameters[c].w = OPJ_UINT32(components[c].width);
            parameters[c].h = OPJ_UINT32(components[c].height);
            parameters[c].prec = OPJ_UINT32(components[c].precision);
        }
        OPJ_COLOR_SPACE const space = components.size() >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
        std::unique_ptr<opj_image_t, ImageDeleter> image(
            opj_image_create(OPJ_UINT32(parameters.size()), parameters.data(), space));
        if (!image)
            fail("no memory for the image to code");
        // `opj_image_create` sets up the components but not the image area, which the encoder
        // needs in order to lay out its tile.
        image->x1 = OPJ_UINT32(components[0].width);
        image->y1 = OPJ_UINT32(components[0].height);
        for (std::size_t c = 0; c < components.size(); ++c)
            std::copy(components[c].samples.begin(), components[c].samples.end(), image->comps[c].data);

        opj_cparameters_t coding;
        opj_set_default_encoder_parameters(&coding);
        coding.irreversible = 1;
        coding.tcp_numlayers = 1;
        // Makes the encoder allocate its layer by the ratio in `tcp_rates`.
        coding.cp_disto_alloc = 1;
        bool ycc = false;
        // The transform needs three components, so with fewer "Cycc" is ignored; when it is not
        // set, `ycc` stays false.
        coding.tcp_mct = components.size() >= 3 && siz.access_cluster("COD")->get("Cycc", -1, 0, ycc) && ycc;
        kdu_long budget = max_bytes;
        // The smaller positive limit wins: a maximum of 50000 with 20000 in `layer_bytes[0]` gives
        // 20000, and so does no maximum with 20000. A zero in `layer_bytes[0]` leaves the maximum
        // in force.
        if (layer_bytes && layer_bytes[0] > 0 && (budget <= 0 || layer_bytes[0] < budget))
            budget = layer_bytes[0];
        // Computed in double from the first factor on, so large images do not overflow 32 bits.
        // Three components of 640 × 480 give 921600; a budget of 92160 then yields the ratio 10.
        double const rawBytes = double(image->x1) * image->y1 * double(components.size());
        // OpenJPEG's rate is a compression ratio; a budget beyond the raw size leaves it unlimited.
        coding.tcp_rates[0] = budget > 0 && budget < rawBytes ? float(rawBytes / double(budget)) : 0.0f;
        // `cp_comment` only points into this string, so it has to stay alive until the encoder has
        // been set up.
        std::string comment = "layer bytes " + std::to_string(budget);
        coding.cp_comment = comment.data();
        coding.numresolution = 6;
        // Drops resolutions until the first component's shorter side still has a sample at the
        // lowest one. A side of 20 gives 20 >> 5 = 0 with six resolutions and 20 >> 4 = 1 with
        // five, so five are used.
        while (coding.numresolution > 1
               && (std::min(components[0].width, components[0].height) >> (coding.numresolution - 1)) < 1)
            --coding.numresolution;

        // Declared before `outStream`, which points to it, so that it is destroyed after the
        // stream.
        MemoryStream output;
        std::unique_ptr<opj_codec_t, CodecDeleter> encoder(opj_create_compress(OPJ_CODEC_J2K));
        Messages encodeMessages;
        encodeMessages.attach(encoder.get());
        std::unique_ptr<opj_stream_t, StreamDeleter> outStream(output.open(false));
        // The steps must run in this order, and the chain stops at the first failure. The
        // codestream is complete only after `opj_end_compress`.
        bool const ok = opj_setup_encoder(encoder.get(), &coding, image.get())
                        && opj_start_compress(encoder.get(), image.get(), outStream.get())
                        && opj_encode(encoder.get(), outStream.get())
                        && opj_end_compress(encoder.get(), outStream.get());
        encodeMessages.deliver(ok, "the image cannot be coded");
        // The target gets the whole codestream in one write, and nothing at all if coding failed.
        if (!target->write(output.bytes.data(), int(output.bytes.size())))
            fail("the codestream's target refused its bytes");
        // Replaces the requested limit with the size reached. A caller that flushes again with the
        // same array must reset it, or that size becomes the new budget.
        if (layer_bytes)
            layer_bytes[0] = kdu_long(output.bytes.size());
        if (thresholds)
            thresholds[0] = min_slope;
    }
};

void kdu_codestream::create(siz_params const* siz, kdu_compressed_target* target)
{
    auto state = std::make_unique<kdu_codestream_state>(*siz, target);
    state->setUpOutput();
    // Handed over last, so a failure while setting up frees the new state and leaves the handle as
    // it was.
    m_state = state.release();
}

void kdu_codestream::create(kdu_compressed_source* source)
{
    auto state = std::make_unique<kdu_codestream_state>();
    state->source = source;
    state->readHeader();
    m_state = state.release();
}

void kdu_codestream::destroy()
{
    // Copies of this handle, and tiles or engines made from it, still hold the old pointer and
    // must not be used any more.
    delete m_state;
    m_state = nullptr;
}

// Nothing to prepare: both forms of `restart` work on the state as it is.
void kdu_codestream::enable_restart() {}

// Keeps the parameters, sizes and byte limit and clears only the samples. Engines count their own
// rows, so a new pass needs new ones starting at row 0.
void kdu_codestream::restart(kdu_compressed_target* target)
{
    m_state->target = target;
    for (auto& component : m_state->components)
        std::fill(component.samples.begin(), component.samples.end(), 0);
}

void kdu_codestream::restart(kdu_compressed_source* source)
{
    m_state->source = source;
    // Replaces the geometry and drops the decoded samples; `open_tile` has to be called again
    // before rows are pulled.
    m_state->readHeader();
}

// The codestream's own copy. For output, "Cycc" set here still counts until `flush`; for input,
// `readHeader` puts nothing into it, so sizes come from `get_dims` instead.
siz_params* kdu_codestream::access_siz() { return &m_state->siz; }
void kdu_codestream::set_max_bytes(kdu_long max_bytes, bool) { m_state->max_bytes = max_bytes; }
void kdu_codestream::set_min_slope_threshold(kdu_uint16 threshold) { m_state->min_slope = threshold; }
void kdu_codestream::set_fast() { m_state->fast = true; }
int kdu_codestream::get_num_components() const { return int(m_state->components.size()); }

void kdu_codestream::get_dims(int component, kdu_dims& dims) const
{
    auto const& c = m_state->component(component);
    // `kdu_coords` holds y before x, hence the height first.
    dims = {{0, 0}, {c.height, c.width}};
}

int kdu_codestream::get_bit_depth(int component) const { return m_state->component(component).precision; }
bool kdu_codestream::get_signed(int component) const { return m_state->component(component).is_signed; }

void kdu_codestream::get_valid_tiles(kdu_dims& tiles) const
{
    // A position and a count in tiles, not samples: one tile at index (0, 0), or none when there
    // are no components.
    tiles = {{0, 0}, {1, 1}};
    if (m_state->components.empty())
        tiles.size = {0, 0};
}

kdu_tile kdu_codestream::open_tile(kdu_coords index)
{
    if (index.x != 0 || index.y != 0 || m_state->components.empty())
        fail("no such tile");
    // Only input codestreams have a source, and only the first opening after a header is read
    // decodes; an output tile just exposes the arrays to be filled.
    if (m_state->source && !m_state->decoded)
        m_state->decode();
    return kdu_tile(m_state);
}

void kdu_codestream::flush(kdu_long* layer_bytes, int num_layer_specs, kdu_uint16* thresholds, bool, bool, double)
{
    if (!m_state->target)
        fail("the codestream has no target");
    if (num_layer_specs != 1)
        fail("the codestream takes one quality layer");
    m_state->encode(layer_bytes, thresholds);
}

// ---- tiles and line flow

int kdu_tile::get_num_components() const { return int(m_state->components.size()); }

// A fixed answer, not read from the codestream; it matches the irreversible coding chosen in
// `encode`.
bool kdu_tile_comp::get_reversible() const { return false; }

void kdu_tile_comp::get_dims(kdu_dims& dims) const
{
    auto const& c = m_state->component(m_component);
    dims = {{0, 0}, {c.height, c.width}};
}

int kdu_tile_comp::get_bit_depth() const { return m_state->component(m_component).precision; }
bool kdu_tile_comp::get_signed() const { return m_state->component(m_component).is_signed; }

void kdu_line_buf::create(kdu_sample_allocator& allocator, int width)
{
    // A zero or negative width gives an empty buffer, for which `exists` is false. The allocator
    // merely adds up sizes, 200 bytes for 100 samples, while the memory belongs to the vector.
    m_samples.assign(std::size_t(std::max(width, 0)), 0);
    allocator.reserve(m_samples.size() * sizeof(kdu_int16));
}

namespace {

// Between a component's own sample range and the 16-bit fixed-point form.
int fromFixed(kdu_int16 value, int precision, bool is_signed)
{
    // With 8 bits the shift is 5, and half a step (16) is added to round. Value 0 becomes 0 + 128
    // = 128, and 4096 becomes 128 + 128 = 256, which is clamped to 255. Above 13 bits the shift is
    // negative and the value is scaled up instead.
    int const shift = KDU_FIX_POINT - precision;
    long const v = shift >= 0 ? (long(value) + (shift > 0 ? 1L << (shift - 1) : 0)) >> shift : long(value) << -shift;
    long const offset = is_signed ? 0 : 1L << (precision - 1);
    return is_signed ? int(std::clamp<long>(v, -(1L << (precision - 1)), (1L << (precision - 1)) - 1))
                     : clampSample(v + offset, precision);
}

// The inverse of `fromFixed`: at 8 bits, 0 becomes -128 × 32 = -4096 and 255 becomes 127 × 32 =
// 4064. Up to 13 bits the round trip is exact for samples in range; at 16 bits the lowest three
// bits are lost.
kdu_int16 toFixed(int sample, int precision, bool is_signed)
{
    long const v = is_signed ? sample : long(sample) - (1L << (precision - 1));
    int const shift = KDU_FIX_POINT - precision;
    long const fixed = shift >= 0 ? v * (1L << shift) : v >> -shift;
    return kdu_int16(std::clamp<long>(fixed, INT16_MIN, INT16_MAX));
}

} // namespace

void kdu_analysis::push(kdu_line_buf& line)
{
    auto& c = m_component.state()->component(m_component.get_component());
    if (m_row >= c.height)
        fail("more rows pushed than the component has");
    // A shorter line leaves the rest of the row as it was, and the surplus of a longer one is
    // ignored.
    int const width = std::min(c.width, line.get_width());
    int* row = c.samples.data() + std::size_t(m_row) * std::size_t(c.width);
    kdu_int16 const* samples = line.get_buf16();
    for (int x = 0; x < width; ++x)
        row[x] = fromFixed(samples[x], c.precision, c.is_signed);
    ++m_row;
}

// Needs the samples that `open_tile` decodes. The row counter belongs to this engine, so a second
// engine on the same component starts again at the top.
void kdu_synthesis::pull(kdu_line_buf& line)
{
    auto& c = m_component.state()->component(m_component.get_component());
    if (m_row >= c.height)
        fail("more rows pulled than the component has");
    int const width = std::min(c.width, line.get_width());
    int const* row = c.samples.data() + std::size_t(m_row) * std::size_t(c.width);
    kdu_int16* samples = line.get_buf16();
    for (int x = 0; x < width; ++x)
        samples[x] = toFixed(row[x], c.precision, c.is_signed);
    ++m_row;
}

void kdu_convert_rgb_to_ycc(kdu_line_buf& c1, kdu_line_buf& c2, kdu_line_buf& c3, bool reversible)
{
    int const width = std::min({c1.get_width(), c2.get_width(), c3.get_width()});
    kdu_int16 *a = c1.get_buf16(), *b = c2.get_buf16(), *c = c3.get_buf16();
    for (int x = 0; x < width; ++x) {
        // The three inputs are read before any is written, since the results replace them in
        // place.
        int const r = a[x], g = b[x], bl = c[x];
        if (reversible) {
            a[x] = kdu_int16((r + 2 * g + bl) >> 2);
            b[x] = kdu_int16(bl - g);
            c[x] = kdu_int16(r - g);
        } else {
            // The samples are centred on zero, so chroma takes no offset: a grey of 1000 in each
            // row gives 1000, 0, 0.
            a[x] = kdu_int16(std::lround(0.299 * r + 0.587 * g + 0.114 * bl));
            b[x] = kdu_int16(std::lround(-0.16875 * r - 0.33126 * g + 0.5 * bl));
            c[x] = kdu_int16(std::lround(0.5 * r - 0.41869 * g - 0.08131 * bl));
        }
    }
}

void kdu_convert_ycc_to_rgb(kdu_line_buf& c1, kdu_line_buf& c2, kdu_line_buf& c3, bool reversible)
{
    int const width = std::min({c1.get_width(), c2.get_width(), c3.get_width()});
    kdu_int16 *a = c1.get_buf16(), *b = c2.get_buf16(), *c = c3.get_buf16();
    for (int x = 0; x < width; ++x) {
        int const y = a[x], cb = b[x], cr = c[x];
        if (reversible) {
            // Undoes the forward step exactly, as both shifts round down. RGB 100, 50, 20 is
            // stored as 55, -30, 50; here g = 55 - (20 >> 2) = 50, then r = 50 + 50 = 100 and b =
            // -30 + 50 = 20.
            int const g = y - ((cb + cr) >> 2);
            a[x] = kdu_int16(cr + g);
            b[x] = kdu_int16(g);
            c[x] = kdu_int16(cb + g);
        } else {
            // Sums can leave the 16-bit range, and clamping keeps them from wrapping: y = 32000
            // with cr = 1000 gives 33402, stored as 32767.
            a[x] = kdu_int16(std::clamp<long>(std::lround(y + 1.402 * cr), INT16_MIN, INT16_MAX));
            b[x] = kdu_int16(std::clamp<long>(std::lround(y - 0.34413 * cb - 0.71414 * cr), INT16_MIN, INT16_MAX));
            c[x] = kdu_int16(std::clamp<long>(std::lround(y + 1.772 * cb), INT16_MIN, INT16_MAX));
        }
    }
}
