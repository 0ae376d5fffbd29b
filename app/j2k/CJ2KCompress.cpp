/*
 * Codes one image into a JPEG 2000 codestream in memory that fits a byte budget. Compress picks a
 * rate a little under the budget and calls CodeOnce, which builds the codestream anew through
 * Start, sets the limit in ApplyBudget and sends the rows through one kdc_flow_control per tile
 * column. The flows must be gone before the codestream is flushed, and the flush gives back the
 * size and slope reached. When the result is still too long, Compress lowers the rate and codes
 * the whole image again. A failure closes the target and ends the codec state, so nothing
 * half-made can be sent.
 */
#include "app/j2k/CJ2KCompress.h"

#include <cstdio>
#include <new>

#include "app/j2k/COrvKduError.h"

namespace {
// How many times a frame is coded again when the codec's rate control overshoots the budget; each
// time the rate is lowered by the excess and by the headroom, since the codec's steps are coarser
// than a few bytes.
constexpr int kBudgetRetries = 2;

// What the rate is kept below the budget by: the codec's rate control lands within about a
// hundredth of the rate either way, so a frame asked for the whole budget would mostly be coded
// twice.
int headroom(int budget)
{
    // Integer division: a budget of 5000 gives 50, and anything below 100 gives 0, so very small
    // budgets are tried at their full size first.
    return budget / 100;
}
} // namespace

// ---- line flow

kdc_flow_control::kdc_flow_control(CDib* image, kdu_codestream codestream, int tileColumn, bool allowShorts)
    : m_column(codestream, tileColumn), m_allowShorts(allowShorts)
{
    m_components.resize(std::size_t(codestream.get_num_components()));
    // Stays null until a component's first line is due; advance_components tests for this before
    // it asks the image for a row.
    m_rows.assign(m_components.size(), nullptr);
    for (auto& component : m_components)
        component.reader = image;
    openTile();
}

kdc_flow_control::~kdc_flow_control()
{
    // With no tile open there is nothing to release, which is the state advance_tile leaves behind
    // when it returns false. Otherwise the engines go first, since they work on the tile's
    // components.
    if (m_column.tile.exists()) {
        for (auto& component : m_components)
            component.engine.destroy();
        m_column.tile.close();
    }
}

// Sets up the per-tile state of every component from the tile at m_column.tileIndex. It runs once
// per tile, so whatever must not carry over from the tile before, such as counters, line buffers
// and engines, is set again here.
void kdc_flow_control::openTile()
{
    m_column.tile = m_column.codestream.open_tile(m_column.tileIndex);
    m_column.countDelta = 0;
    for (std::size_t c = 0; c < m_components.size(); ++c) {
        auto& component = m_components[c];
        kdu_tile_comp tileComponent = m_column.tile.access_component(int(c));
        component.reversible = tileComponent.get_reversible();
        kdu_dims dims;
        tileComponent.get_dims(dims);
        component.vert_subsampling = 1;
        // countDelta becomes the smallest vertical subsampling, with 0 standing for "none seen
        // yet". As each component is given 1 just above, it ends at 1.
        if (m_column.countDelta == 0 || component.vert_subsampling < m_column.countDelta)
            m_column.countDelta = component.vert_subsampling;
        component.allocator.restart();
        component.line.create(component.allocator, dims.size.x);
        component.engine = kdu_analysis(tileComponent);
        component.ratio_counter = 0;
        component.remaining_lines = dims.size.y;
    }
    m_column.useYcc = m_column.tile.get_ycc();
}

// Finds the next lines to fill and has the image fill them. Each counter drops by countDelta, and
// a negative one means a line is due: from 0 it goes to -1 here, and process_components adds 1 to
// bring it back to 0. The result is false once no component has lines left in this tile.
bool kdc_flow_control::advance_components()
{
    bool fetched = false;
    while (!fetched) {
        bool anyLeft = false;
        for (std::size_t c = 0; c < m_components.size(); ++c) {
            auto& component = m_components[c];
            if (component.remaining_lines <= 0)
                continue;
            anyLeft = true;
            component.ratio_counter -= m_column.countDelta;
            if (component.ratio_counter < 0) {
                fetched = true;
                m_rows[c] = component.line.get_buf16();
            }
        }
        if (!anyLeft)
            return false;
        // One call fills a row of all three components, so all three pointers must be set, and
        // only the first component's reader is used.
        if (m_components.size() >= 3 && m_components[0].remaining_lines > 0 && m_rows[0] && m_rows[1] && m_rows[2])
            m_components[0].reader->GetComponent(m_rows[0], m_rows[1], m_rows[2]);
    }
    return true;
}

void kdc_flow_control::process_components()
{
    // The conversion works in place on the lines, so it has to come before the loop below pushes
    // them into the engines.
    if (m_column.useYcc && m_components.size() >= 3 && m_components[0].ratio_counter < 0)
        kdu_convert_rgb_to_ycc(m_components[0].line, m_components[1].line, m_components[2].line,
                               m_components[0].reversible);
    for (auto& component : m_components) {
        // The same sign test as in advance_components: a component with no line due, or with none
        // left, is passed over and its old line is not pushed twice.
        if (component.ratio_counter >= 0)
            continue;
        --component.remaining_lines;
        component.ratio_counter += component.vert_subsampling;
        component.engine.push(component.line);
    }
}

// Finishes the current tile and opens the next one of the column. stepDown comes before openTile,
// which reads the tile index from m_column. On false no tile is open any more.
bool kdc_flow_control::advance_tile()
{
    if (!m_column.tile.exists())
        return false;
    for (auto& component : m_components)
        component.engine.destroy();
    m_column.tile.close();
    if (!m_column.stepDown())
        return false;
    openTile();
    return true;
}

int kdc_flow_control::get_buffer_memory() const
{
    int total = 0;
    for (auto const& component : m_components)
        total += component.allocator.get_size();
    return total;
}

// ---- encoder

CJ2KCompress::CJ2KCompress()
{
    End();
}

CJ2KCompress::~CJ2KCompress()
{
    End();
}

// Returns the codec state to that of a new object and can be called repeatedly. It forgets the
// last budget, size and slope as well, but leaves m_target and m_bHasOutput alone; Compress deals
// with those itself.
void CJ2KCompress::End()
{
    if (m_codestream.exists())
        m_codestream.destroy();
    m_layerThresholds.reset();
    m_layerBytes.reset();
    m_iPixels = m_iImageBytes = m_iLastBytes = m_iLastSlope = m_iTileColumns = 0;
    std::snprintf(m_stepText, sizeof m_stepText, "%.4f", double(0.0039f));
    m_iLastBudget = 0;
}

bool CJ2KCompress::Start(CDib* image, int budget)
{
    if (!image || !image->GetOffscreenData())
        return false;
    COrvKduError::Install();
    End();
    m_iImageBytes = image->GetHeight() * image->GetRowBytes();
    m_iPixels = image->GetWidth() * image->GetHeight();
    // Bits per pixel: 4800 bytes for 320 × 240 is 38400 / 76800 = 0.5, which gives the text
    // "0.0750". A budget of 0 or below keeps the text End has just written.
    double const rate = budget * 8.0 / m_iPixels;
    if (rate > 0)
        std::snprintf(m_stepText, sizeof m_stepText, "%.4f", double(float(0.0375 / rate)));

    siz_params siz;
    for (int c = 0; c < 3; ++c) {
        siz.set("Sdims", c, 0, image->GetHeight());
        siz.set("Sdims", c, 1, image->GetWidth());
        siz.set("Ssigned", c, 0, false);
        siz.set("Sprecision", c, 0, 8);
    }
    siz.set("Scomponents", -1, 0, 3);
    siz.finalize_all();
    // The codestream is created from a finalized copy. Later settings go through access_siz(), to
    // the codestream's own parameters.
    siz_params const copy(siz);
    m_target.close();
    m_codestream.create(&copy, &m_target);
    m_codestream.access_siz()->parse_string(m_stepText);
    m_codestream.access_siz()->access_cluster("COD")->set("Clayers", -1, 0, 1);

    // One entry each, to match the single quality layer set above. The nothrow form turns a failed
    // allocation into a false result.
    m_layerBytes.reset(new (std::nothrow) kdu_long[1]{0});
    m_layerThresholds.reset(new (std::nothrow) kdu_uint16[1]{0});
    if (!m_layerBytes || !m_layerThresholds)
        return false;
    SetDefaultColourWeights(m_codestream.access_siz());
    // Finalizing comes after the layer count and the weights, so that both are part of the coding
    // parameters.
    m_codestream.access_siz()->finalize_all();
    kdu_dims tiles;
    m_codestream.get_valid_tiles(tiles);
    m_iTileColumns = tiles.size.x;
    // Needed for the restart call in CodeOnce.
    m_codestream.enable_restart();
    return true;
}

// Adds visual weights for the three components unless the parameters already carry weights of
// their own. They only make sense for luminance and colour difference data, so nothing is set when
// the components differ in precision, sampling or reversibility, or when the colour transform is
// turned off.
void CJ2KCompress::SetDefaultColourWeights(kdu_params* siz)
{
    kdu_params* cod = siz->access_cluster("COD");
    if (!cod || cod->has_text("Clev_weights", -1) || cod->has_text("Cband_weights", -1))
        return;
    struct Form {
        int precision = 0, vertical = 1, horizontal = 1;
        bool reversible = false;
        bool operator==(Form const&) const = default;
    } forms[3];
    for (int c = 0; c < 3; ++c) {
        siz->get("Sprecision", c, 0, forms[c].precision);
        siz->get("Ssampling", c, 0, forms[c].vertical);
        siz->get("Ssampling", c, 1, forms[c].horizontal);
        cod->get("Creversible", c, 0, forms[c].reversible);
    }
    if (!(forms[1] == forms[0]) || !(forms[2] == forms[0]))
        return;
    bool ycc = false;
    // An unset transform is switched on; the assignment inside the call also updates ycc, so the
    // test below lets the weights through.
    if (!cod->get("Cycc", -1, 0, ycc))
        cod->set("Cycc", -1, 0, ycc = true);
    if (!ycc)
        return;
    for (char const* weights :
         {"Cband_weights:C0={0.0901},{0.2758},{0.2758},{0.7018},{0.8378},{0.8378},{1}",
          "Cband_weights:C1={0.0263},{0.0863},{0.0863},{0.1362},{0.2564},{0.2564},{0.3346},{0.4691},{0.4691},"
          "{0.5444},{0.6523},{0.6523},{0.7078},{0.7797},{0.7797},{1}",
          "Cband_weights:C2={0.0773},{0.1835},{0.1835},{0.2598},{0.4130},{0.4130},{0.5040},{0.6464},{0.6464},"
          "{0.7220},{0.8254},{0.8254},{0.8769},{0.9424},{0.9424},{1}"})
        cod->parse_string(weights);
}

// A budget that differs from the last goes in as a byte limit, with 0 for no maximum. Start has
// just cleared m_iLastBudget, so in CodeOnce this holds for any budget but 0. A budget of 0 takes
// the lower path, where size and slope are still 0 and the threshold becomes 0.
void CJ2KCompress::ApplyBudget(int budget)
{
    if (budget != m_iLastBudget) {
        m_iLastBudget = budget;
        m_layerBytes[0] = budget > 0 ? budget : 0;
        m_codestream.set_max_bytes(budget > 0 ? budget : 0, false);
        return;
    }
    // The same budget again: the slope follows the difference between budget and last size.
    if (m_iPixels > 0 && std::abs(budget - m_iLastBytes) > 40)
        m_iLastSlope = budget >= m_iLastBytes ? m_iLastSlope - (budget - m_iLastBytes) * 1000 / m_iPixels
                                              : m_iLastSlope + (m_iLastBytes - budget) * 1000 / m_iPixels;
    m_layerThresholds[0] = kdu_uint16(m_iLastSlope);
    m_codestream.set_min_slope_threshold(kdu_uint16(m_iLastSlope));
}

// One complete coding pass. ApplyBudget must follow Start, which replaces the codestream and the
// layer arrays it writes to.
bool CJ2KCompress::CodeOnce(CDib* image, int budget)
{
    if (!Start(image, budget))
        return false;
    m_target.close();
    // An earlier attempt may have read the image's rows already, so reading is reset for each
    // pass.
    image->ResetGetComponent();
    m_codestream.restart(&m_target);
    ApplyBudget(budget);
    std::vector<std::unique_ptr<kdc_flow_control>> flows;
    for (int c = 0; c < m_iTileColumns; ++c)
        flows.push_back(std::make_unique<kdc_flow_control>(image, m_codestream, c, true));
    RunLineFlows(flows);
    // Destroys the flows, and with them any open engines and tiles, before the flush writes out
    // what they coded.
    flows.clear();
    // The arrays work both ways: they carry the limits in and come back with the bytes and slope
    // actually used.
    m_codestream.flush(m_layerBytes.get(), 1, m_layerThresholds.get(), true, true, 0.0);
    m_iLastSlope = m_layerThresholds[0];
    m_iLastBytes = int(m_layerBytes[0] & 0xffffffff);
    return true;
}

// Makes up to three attempts. For a budget of 5000 the first rate is 4950; if that yields 5100
// bytes, the next is 4950 - (100 + 50) = 4800. Success leaves the codestream in place, while every
// other way out of the loop ends in the clean-up at the bottom.
bool CJ2KCompress::Compress(CDib* image, int budget, int)
{
    if (!image || !image->GetOffscreenData())
        return false;
    try {
        int rate = budget - headroom(budget);
        for (int attempt = 0; attempt <= kBudgetRetries; ++attempt) {
            if (!CodeOnce(image, rate))
                break;
            int length = 0;
            m_target.GetOutput(&length);
            // Without a maximum the first result stands, whatever its length.
            if (budget <= 0 || length <= budget)
                return m_bHasOutput = true;
            rate -= length - budget + headroom(budget);
            if (rate <= 0)
                break;
        }
    } catch (kdu_exception const&) {
        // Already in the log; the frame is not sent.
    } catch (std::bad_alloc const&) {
    }
    m_target.close();
    m_bHasOutput = false;
    End();
    return false;
}

// The image is compared by its total bytes (height × row bytes) as recorded by the last Start, not
// by width and height separately.
bool CJ2KCompress::IsValid(CDib* image) const
{
    return m_iTileColumns > 0 && m_iPixels > 0 && m_layerBytes && m_layerThresholds && image
           && image->GetHeight() * image->GetRowBytes() == m_iImageBytes;
}

bool CJ2KCompress::WriteOutput(char const* path) const
{
    int length = 0;
    char const* bytes = GetOutput(&length);
    if (!m_bHasOutput || !bytes || length <= 0)
        return false;
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    bool const written = std::fwrite(bytes, 1, std::size_t(length), file) == std::size_t(length);
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered bytes may only reach the disk at that point.
    return std::fclose(file) == 0 && written;
}
