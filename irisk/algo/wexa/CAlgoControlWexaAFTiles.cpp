// The AF tile grids of the front-end statistics blocks on channels 0 and 1: the dense grid that
// covers an AF region with tiles of at least 8 x 8 pixels (at most 64 columns and 128 rows), and
// the plain grid of 8-pixel tiles. The statistics processing maps the focus regions onto the dense
// grid when its statistics come back; both grids are the channel's CFEStatAFTileGrid of the block.
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/stats/CFEStatAFTileGrid.h"

namespace irisk {

void CAlgoControlWexa::ConfigDenseAFTile(uint64_t channel, uint64_t block, const sBTRegion* region,
                                         uint32_t bottomLimit) {
  if (region == nullptr) {
    return;
  }
  if (CFEStatAFTileGrid* grid = AfGrid(channel, block)) {
    grid->ConfigDenseAFTile(*region, bottomLimit);
  }
}

void CAlgoControlWexa::ConfigAFTile(uint64_t channel, uint64_t block, const sBTRegion* region,
                                    bool integral) {
  if (region == nullptr) {
    return;
  }
  if (CFEStatAFTileGrid* grid = AfGrid(channel, block)) {
    grid->ConfigAFTile(*region, integral);
  }
}

}  // namespace irisk
