// The JPEG 2000 kit that the image wrappers code and decode with: message handlers, parameter
// clusters, compressed-data sources and targets, codestreams with their tiles and tile-components,
// line buffers and the engines that push rows into a codestream or pull them out of it.
//
// The coding is OpenJPEG's. A codestream is a raw J2K codestream (no JP2 wrapper) of one tile
// equal to the image and one quality layer, with the irreversible wavelet; "Cycc" switches the
// component transform on. OpenJPEG applies that transform inside its own coding pass, so rows are
// exchanged in RGB form and a tile reports no transform for its caller to apply (`get_ycc`).
// Parameters OpenJPEG has no use for (band weights, texts that are not name=value records) are
// recorded and otherwise left alone.
//
// An error of the codec goes to the error handler (put_text, then flush(true)); the operation then
// ends with a `kdu_exception`, which the handler may throw itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using kdu_byte = std::uint8_t;
using kdu_int16 = std::int16_t;
using kdu_uint16 = std::uint16_t;
using kdu_int32 = std::int32_t;
using kdu_long = std::int64_t;

// Samples are exchanged in 16-bit fixed point with this many fractional bits; the nominal range
// -0.5 .. 0.5 covers a component's unsigned range after the level shift.
constexpr int KDU_FIX_POINT = 13;

struct kdu_coords {
    int y = 0;
    int x = 0;
};

struct kdu_dims {
    kdu_coords pos;
    kdu_coords size;
    long area() const { return long(size.x) * size.y; }
};

// The failure that ends a codec operation after an error message.
class kdu_exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class kdu_message {
public:
    virtual ~kdu_message() = default;
    virtual void put_text(char const* text) = 0;
    virtual void flush(bool end_of_message = false) { (void)end_of_message; }
};

// Process-wide handlers of warnings and errors; null restores the default (warnings dropped).
void kdu_customize_warnings(kdu_message* handler);
void kdu_customize_errors(kdu_message* handler);

// A cluster of coding parameters ("SIZ", "COD", ...): values by name, component (-1 for all)
// and field index. The SIZ cluster owns the others, reached through `access_cluster`.
class kdu_params {
public:
    explicit kdu_params(std::string name) : m_name(std::move(name)) {}
    kdu_params(kdu_params const& other);
    kdu_params& operator=(kdu_params const&) = delete;
    virtual ~kdu_params() = default;

    std::string const& name() const { return m_name; }
    kdu_params* access_cluster(char const* name);

    void set(char const* name, int component, int field, double value);
    bool get(char const* name, int component, int field, double& value) const;
    bool get(char const* name, int component, int field, int& value) const;
    bool get(char const* name, int component, int field, bool& value) const;

    // A record "Name[:Cn]=value" sets a number or keeps the value's text; anything else is recorded
    // as not understood and answers false.
    bool parse_string(char const* text);
    std::vector<std::string> const& unparsed() const { return m_unparsed; }
    bool has_text(char const* name, int component) const;

    void finalize_all() { m_finalized = true; }
    bool finalized() const { return m_finalized; }

protected:
    std::map<std::string, std::unique_ptr<kdu_params>> m_clusters;

private:
    using Key = std::tuple<std::string, int, int>;
    std::string m_name;
    std::map<Key, double> m_values;
    std::map<std::pair<std::string, int>, std::string> m_texts;
    std::vector<std::string> m_unparsed;
    bool m_finalized = false;
};

// The image's size parameters: Sdims {rows, columns}, Ssigned, Sprecision per component,
// Scomponents; owns the "COD" cluster.
class siz_params : public kdu_params {
public:
    siz_params();
};

class kdu_compressed_target {
public:
    virtual ~kdu_compressed_target() = default;
    virtual bool close() { return true; }
    virtual bool start_rewrite(kdu_long backtrack) { (void)backtrack; return false; }
    virtual bool end_rewrite() { return false; }
    virtual bool write(kdu_byte const* buf, int num_bytes) = 0;
    virtual void set_target_size(kdu_long num_bytes) { (void)num_bytes; }
};

constexpr int KDU_SOURCE_CAP_SEQUENTIAL = 1;
constexpr int KDU_SOURCE_CAP_SEEKABLE = 2;

class kdu_compressed_source {
public:
    virtual ~kdu_compressed_source() = default;
    virtual bool close() { return true; }
    virtual int get_capabilities() { return KDU_SOURCE_CAP_SEQUENTIAL; }
    virtual int read(kdu_byte* buf, int num_bytes) = 0;
    virtual bool seek(kdu_long offset) { (void)offset; return false; }
    virtual kdu_long get_pos() { return -1; }
    virtual bool set_tileheader_scope(int tnum, int num_tiles) { (void)tnum; (void)num_tiles; return false; }
    virtual bool set_precinct_scope(std::uint64_t unique_id) { (void)unique_id; return false; }
};

struct kdu_codestream_state;

class kdu_tile_comp {
public:
    kdu_tile_comp() = default;
    kdu_tile_comp(kdu_codestream_state* state, int component) : m_state(state), m_component(component) {}
    bool get_reversible() const;
    void get_dims(kdu_dims& dims) const;
    int get_bit_depth() const;
    bool get_signed() const;
    int get_component() const { return m_component; }
    kdu_codestream_state* state() const { return m_state; }

private:
    kdu_codestream_state* m_state = nullptr;
    int m_component = 0;
};

class kdu_tile {
public:
    kdu_tile() = default;
    explicit kdu_tile(kdu_codestream_state* state) : m_state(state) {}
    bool exists() const { return m_state != nullptr; }
    void close() { m_state = nullptr; }
    int get_num_components() const;
    bool get_ycc() const { return false; }
    kdu_tile_comp access_component(int component) const { return {m_state, component}; }

private:
    kdu_codestream_state* m_state = nullptr;
};

// Counts the sample memory of the line buffers made with it.
class kdu_sample_allocator {
public:
    void reserve(std::size_t bytes) { m_bytes += bytes; }
    int get_size() const { return int(m_bytes); }
    void restart() { m_bytes = 0; }

private:
    std::size_t m_bytes = 0;
};

// One row of 16-bit fixed-point samples.
class kdu_line_buf {
public:
    void create(kdu_sample_allocator& allocator, int width);
    void destroy() { m_samples.clear(); }
    bool exists() const { return !m_samples.empty(); }
    int get_width() const { return int(m_samples.size()); }
    kdu_int16* get_buf16() { return m_samples.data(); }

private:
    std::vector<kdu_int16> m_samples;
};

// Pushes a tile-component's rows, top to bottom, into its codestream.
class kdu_analysis {
public:
    kdu_analysis() = default;
    explicit kdu_analysis(kdu_tile_comp component) : m_component(component) {}
    bool exists() const { return m_component.state() != nullptr; }
    void push(kdu_line_buf& line);
    void destroy() { m_component = {}; m_row = 0; }

private:
    kdu_tile_comp m_component;
    int m_row = 0;
};

// Pulls a tile-component's decoded rows, top to bottom.
class kdu_synthesis {
public:
    kdu_synthesis() = default;
    explicit kdu_synthesis(kdu_tile_comp component) : m_component(component) {}
    bool exists() const { return m_component.state() != nullptr; }
    void pull(kdu_line_buf& line);
    void destroy() { m_component = {}; m_row = 0; }

private:
    kdu_tile_comp m_component;
    int m_row = 0;
};

// The component transform on three rows, in place (irreversible form; the reversible one when
// asked), for callers whose tile reports it.
void kdu_convert_rgb_to_ycc(kdu_line_buf& c1, kdu_line_buf& c2, kdu_line_buf& c3, bool reversible);
void kdu_convert_ycc_to_rgb(kdu_line_buf& c1, kdu_line_buf& c2, kdu_line_buf& c3, bool reversible);

// A handle on one codestream, empty until created; `destroy` ends it.
class kdu_codestream {
public:
    bool exists() const { return m_state != nullptr; }
    // Output: the codestream is written into the target at `flush`.
    void create(siz_params const* siz, kdu_compressed_target* target);
    // Input: the main header is read from the source at once.
    void create(kdu_compressed_source* source);
    void destroy();

    void enable_restart();
    void restart(kdu_compressed_target* target);
    void restart(kdu_compressed_source* source);

    siz_params* access_siz();
    void set_max_bytes(kdu_long max_bytes, bool simulate_parsing = false);
    void set_min_slope_threshold(kdu_uint16 threshold);
    void set_fast();

    int get_num_components() const;
    void get_dims(int component, kdu_dims& dims) const;
    int get_bit_depth(int component) const;
    bool get_signed(int component) const;
    void get_valid_tiles(kdu_dims& tiles) const;
    // Opens the one tile; an input codestream decodes it here.
    kdu_tile open_tile(kdu_coords index);

    // Codes the pushed rows into the target, one layer cut to the maximum byte count (or to
    // layer_bytes[0] when that is smaller and positive); the bytes written and the threshold used
    // are reported back through layer_bytes and thresholds.
    void flush(kdu_long* layer_bytes, int num_layer_specs, kdu_uint16* thresholds = nullptr,
               bool trim_to_rate = true, bool record_in_comseg = true, double tolerance = 0.0);

private:
    kdu_codestream_state* m_state = nullptr;
};
