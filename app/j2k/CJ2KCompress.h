// The webcam's JPEG 2000 encoder: one captured frame into a raw codestream in memory, never
// longer than the byte budget.
#pragma once

#include <memory>
#include <vector>

#include "app/j2k/CDib.h"
#include "app/j2k/CMemoryTarget.h"
#include "app/j2k/J2KLineFlow.h"
#include "platform/j2k/J2KKit.h"

// The encoder's line flow over the tiles of one tile column: rows of the image go in top to
// bottom, all three components together.
class kdc_flow_control {
public:
    kdc_flow_control(CDib* image, kdu_codestream codestream, int tileColumn, bool allowShorts);
    ~kdc_flow_control();
    kdc_flow_control(kdc_flow_control const&) = delete;
    kdc_flow_control& operator=(kdc_flow_control const&) = delete;

    bool advance_components();
    void process_components();
    bool advance_tile();
    int get_buffer_memory() const;

private:
    struct kdc_component_flow_control {
        CDib* reader = nullptr;
        kdu_line_buf line;
        kdu_sample_allocator allocator;
        kdu_analysis engine;
        int vert_subsampling = 1;
        int ratio_counter = 0;
        int remaining_lines = 0;
        bool reversible = false;
    };

    void openTile();

    J2KTileColumn m_column;
    bool m_allowShorts;
    std::vector<kdc_component_flow_control> m_components;
    std::vector<kdu_int16*> m_rows;
};

class CJ2KCompress {
public:
    CJ2KCompress();
    ~CJ2KCompress();
    CJ2KCompress(CJ2KCompress const&) = delete;
    CJ2KCompress& operator=(CJ2KCompress const&) = delete;

    // Codes the image within the budget (0 or below: no maximum); false, and nothing to send, when
    // that cannot be done.
    bool Compress(CDib* image, int budget, int bytes = 0);
    bool Start(CDib* image, int budget);
    void End();
    char const* GetOutput(int* length) const { return m_target.GetOutput(length); }
    bool WriteOutput(char const* path) const;
    bool IsValid(CDib* image) const;
    static void SetDefaultColourWeights(kdu_params* siz);

    // The step text derived from the budget (recorded by the kit, which keeps its own quantisation).
    char const* StepText() const { return m_stepText; }

private:
    bool CodeOnce(CDib* image, int budget);
    void ApplyBudget(int budget);

    CMemoryTarget m_target;
    int m_iLastBudget = 0;
    kdu_codestream m_codestream;
    std::unique_ptr<kdu_uint16[]> m_layerThresholds;
    std::unique_ptr<kdu_long[]> m_layerBytes;
    char m_stepText[52] = {};
    int m_iPixels = 0;
    int m_iImageBytes = 0;
    int m_iLastBytes = 0;
    int m_iLastSlope = 0;
    int m_iTileColumns = 0;
    bool m_bHasOutput = false;
};
