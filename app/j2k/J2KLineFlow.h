// What the encoder's and the decoder's line flows share: the walk down one tile column, and the
// loop that drives one flow per tile column until every row of every tile has passed.
#pragma once

#include <memory>
#include <vector>

#include "platform/j2k/J2KKit.h"

struct J2KTileColumn {
    J2KTileColumn(kdu_codestream stream, int tileColumn) : codestream(stream)
    {
        codestream.get_valid_tiles(validTiles);
        tileIndex = {validTiles.pos.y, validTiles.pos.x + tileColumn};
    }
    // The next tile down the column: false when the column is done.
    bool stepDown()
    {
        ++tileIndex.y;
        return tileIndex.y < validTiles.pos.y + validTiles.size.y;
    }

    kdu_codestream codestream;
    kdu_dims validTiles;
    kdu_coords tileIndex;
    kdu_tile tile;
    int countDelta = 1;
    bool useYcc = false;
};

template <class Flow>
void RunLineFlows(std::vector<std::unique_ptr<Flow>>& flows)
{
    for (bool more = true; more;) {
        for (bool anyRows = true; anyRows;) {
            anyRows = false;
            for (auto& flow : flows)
                if (flow->advance_components()) {
                    flow->process_components();
                    anyRows = true;
                }
        }
        more = false;
        for (auto& flow : flows)
            more = flow->advance_tile() || more;
    }
}
