// Data-cache maintenance of a front-end statistics buffer before the processor reads what the
// hardware wrote into it.
#pragma once

namespace vrm {
class CBuffer;
}

namespace irisk {

/// Invalidates the data cache over a statistics buffer's payload but for its dense AF tile area.
/// Exposure and white balance read every other area and never the tiles, which are most of the
/// buffer; a buffer whose header places no tile area inside it is invalidated whole. Does nothing
/// to an uncached buffer. Never blocks.
void InvalidateStatisticsButAfTiles(vrm::CBuffer& buffer);

}  // namespace irisk
