#include "irisk/records/fe_stats_cache.h"

#include "irisk/abi/fe_stats_view.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

void InvalidateStatisticsButAfTiles(vrm::CBuffer& buffer) {
  if (!buffer.IsCached()) {
    return;
  }
  const size_t payload = buffer.Payload();
  uint8_t* const bytes = buffer.Data<uint8_t>();
  if (buffer.PlaneCount() != 1 || bytes == nullptr || payload < sizeof(_FE_3A_Stats_Wexa)) {
    buffer.Invalidate();
    return;
  }
  // The header places the areas, so it must be read from memory before they are.
  vrm::InvalidateDataCacheRange(bytes, sizeof(_FE_3A_Stats_Wexa));
  const CFEStatsReader reader(bytes, payload);
  if (!reader.Valid()) {
    buffer.Invalidate();
    return;
  }
  for (sFEStatsPlace place : reader.AroundAfTiles()) {
    // Of the first, the header's lines are done.
    if (place.offset < sizeof(_FE_3A_Stats_Wexa)) {
      const uint64_t skipped = sizeof(_FE_3A_Stats_Wexa) - place.offset;
      place.bytes = place.bytes > skipped ? static_cast<uint32_t>(place.bytes - skipped) : 0;
      place.offset = sizeof(_FE_3A_Stats_Wexa);
    }
    if (place.bytes != 0) {
      vrm::InvalidateDataCacheRange(bytes + place.offset, place.bytes);
    }
  }
}

}  // namespace irisk
