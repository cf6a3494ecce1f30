// The generation-12 statistics filter's decimation and pre-ISP crop: whenever either changes, every
// window and region is converted again, once for each register bank.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/frame_payload.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/stats/CFEStatWexa.h"

namespace irisk {
namespace {

// Keeps windows and regions in step with the decimation and the pre-ISP crop, which can change
// from frame to frame. DecimationProcess works out the frame's shifts and crop, compares them with
// what is stored, and starts a full update when the frame's bank is out of date. Each of the two
// register banks has its own pending flags, so one change is programmed twice, by a frame of
// either parity. The update first puts the new shifts in use, then converts the stored,
// unconverted rectangles again.
bool SameRect(const sBTRect& a, const sBTRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The AE/AWB windows that a decimation change places again; 2 and 3 follow the faces per frame.
constexpr unsigned kReappliedAeAwb[] = {0, 1, 4, 5, 6, 7};

}  // namespace

// Both banks are marked changed, so the next frame of either one programs everything again.
// Pending shifts and those in use are cleared together; otherwise the next update would bring the
// old ones back.
void CFEStatWexa::DecimationReset() {
  shiftPending_[0] = shiftPending_[1] = 0;
  geometry_.horizontal.shift = geometry_.vertical.shift = 0;
  decimationChanged_[0] = decimationChanged_[1] = true;
  cropPendingBank_[0] = cropPendingBank_[1] = false;
  std::fill(std::begin(crops_), std::end(crops_), sBTRect{});
  geometry_.crop = crops_[0];
}

void CFEStatWexa::SetDefaultPreISPCrop(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  crops_[0] = crops_[1] = {x, y, width, height};
  // The flags are needed because the crop is already stored: a frame that arrives with this same
  // rectangle would compare equal and would not program its bank.
  cropPendingBank_[0] = cropPendingBank_[1] = true;
  defaultFrame_ = {width, height};
}

void CFEStatWexa::DecimationProcess(sProcessingFrameDescr* descr) {
  const sMetaData* metadata = MetaDataOf(descr);
  if (metadata == nullptr) {
    return;
  }
  const CTuningParamService* tuning = CTuningParamService::instance;
  if (CSensorTuningParam* sensor =
          tuning != nullptr ? tuning->TuningParamsByID(metadata->sensorId) : nullptr) {
    // Starts from the shifts in use, so values the sensor's tuning leaves alone count as
    // unchanged.
    uint8_t x = geometry_.horizontal.shift, y = geometry_.vertical.shift;
    sensor->StatDecimationGet(static_cast<uint16_t>(metadata->modeValue),
                              static_cast<uint16_t>(metadata->statsGen12.statDecimationWord), &x,
                              &y, false);
    if (x != geometry_.horizontal.shift || y != geometry_.vertical.shift) {
      shiftPending_[0] = x;
      shiftPending_[1] = y;
      // Both banks are marked although this frame serves one. If the shift goes from 0 to 1 on a
      // frame of parity 0, bank 0 is programmed and its flag cleared. On the next frame, of parity
      // 1, the shifts already match, and it is the flag that still gets bank 1 programmed.
      decimationChanged_[0] = decimationChanged_[1] = true;
    }
  }
  const sMetaStatsGen12Inputs& in = metadata->statsGen12;
  sBTRect crop{};
  if (in.binning != 0) {
    crop = {uint32_t{in.binnedCrop[0]} + in.cropOffset[0],
            uint32_t{in.binnedCrop[1]} + in.cropOffset[1], in.binnedCrop[2], in.binnedCrop[3]};
  } else {
    const int32_t* sensorCrop = metadata->pdaf.sensorCrop;
    crop = {in.cropOffset[0] + static_cast<uint32_t>(sensorCrop[0]),
            in.cropOffset[1] + static_cast<uint32_t>(sensorCrop[1]),
            static_cast<uint32_t>(sensorCrop[2]), static_cast<uint32_t>(sensorCrop[3])};
  }
  // The length is checked before the payload is read as a capture request. A frame without one is
  // treated as bank 0.
  const sCaptureRequest* request =
      descr->entry != nullptr && descr->entry->length >= sizeof(sCaptureRequest)
          ? static_cast<const sCaptureRequest*>(descr->entry->Payload())
          : nullptr;
  const uint32_t bank = request != nullptr ? request->parity : 0;
  if (bank >= kCropBanks) {
    return;  // no bank has such a crop: nothing is stored or programmed
  }
  const bool changed = !SameRect(crops_[bank], crop);
  if (changed) {
    crops_[bank] = crop;
  }
  // Set even when the crop has not changed: geometry_ is shared by the banks and may still hold
  // the crop of the other one.
  geometry_.crop = crops_[bank];
  // Parity 2 has a stored crop but no register bank, so it gets this far and programs nothing.
  if (bank < 2 && (decimationChanged_[bank] || cropPendingBank_[bank] || changed)) {
    DecimationAndCropUpdate();
    decimationChanged_[bank] = false;
    cropPendingBank_[bank] = false;
  }
}

void CFEStatWexa::DecimationAndCropUpdate() {
  if (statsDrv_ == nullptr) {
    return;
  }
  // Must come before any conversion below, because the axes passed to the scaling carry these
  // shifts.
  geometry_.horizontal.shift = shiftPending_[0];
  geometry_.vertical.shift = shiftPending_[1];
  _FE_3A_Stats_Wexa& h = *header_;
  // An axis limit is in undecimated pixels, so it is shifted too: a limit of 4000 with shift 1
  // caps the result at 2000. A limit of 0 means no cap.
  const auto limited = [](uint32_t scaled, const sFEStatAxis& axis) {
    return axis.limit != 0
               ? std::min<uint32_t>(scaled, base::ShiftRight(uint32_t{axis.limit}, axis.shift))
               : scaled;
  };
  h.cropScaleWidth = static_cast<uint16_t>(
      limited(StatisticsScale(defaultFrame_.width, geometry_.horizontal), geometry_.horizontal));
  h.cropScaleHeight = static_cast<uint16_t>(
      limited(StatisticsScale(defaultFrame_.height, geometry_.vertical), geometry_.vertical));
  h.hShift = geometry_.horizontal.shift;
  h.vShift = geometry_.vertical.shift;
  h.scaleX = geometry_.horizontal.scale;
  h.scaleY = geometry_.vertical.scale;
  statsDrv_->DecimationConfig(geometry_.horizontal.shift, geometry_.vertical.shift);

  for (const unsigned i : kReappliedAeAwb) {
    // A rectangle with a zero side is passed over, so windows that were not placed stay that way.
    if (aeAwbRect_[i].width != 0 && aeAwbRect_[i].height != 0) {
      ConfigAWBWindow(i, aeAwbRect_[i]);
    }
  }
  for (uint32_t i = 0; i < kFEStatAfWindows; ++i) {
    if (afRect_[i].width != 0 && afRect_[i].height != 0) {
      ConfigAFWindow(i, afRect_[i]);
    }
  }
  for (uint32_t k = 1; k < kFEStatComponentCount; ++k) {
    const sBTRect& rect = componentRect_[k];
    if (rect.width != 0 && rect.height != 0) {
      ComponentReprogram(k, rect);
    }
  }
  if (lscConfig_.intervalX != 0 && lscConfig_.intervalY != 0 && lsc_ != nullptr) {
    const sCLSCConfig& c = lscConfig_;
    ShadingGridProgram(c.intervalX, c.intervalY, c.originX, c.originY, c.spacingX, c.spacingY,
                       eFEFirstPixelType{c.firstPixel});
  }
  // Scaled in a copy, so fpnsConfig_ keeps its unscaled positions. Scaling it in place would
  // shrink the points further with every update.
  sCFEStatFPNSConfig fpns = fpnsConfig_;
  for (unsigned i = 0; i < 4; ++i) {
    fpns.x[i] = StatisticsScale(fpns.x[i], geometry_.horizontal);
    fpns.y[i] = StatisticsScale(fpns.y[i], geometry_.vertical);
  }
  statsDrv_->FPNSConfigSet(&fpns);
  StatHdrBufferFill();
  // An axis without a limit takes the size of the current crop.
  const auto extent = [](uint16_t limit, uint32_t crop) { return limit != 0 ? limit : crop; };
  statsDrv_->SDECRegionSet(0, 0, extent(geometry_.horizontal.limit, geometry_.crop.width),
                           extent(geometry_.vertical.limit, geometry_.crop.height));
}

void CFEStatWexa::ComponentReprogram(uint32_t component, const sBTRect& rect) {
  const sBTRegion r = RegionConvert(rect);
  // An empty or reversed region counts as size 0; the plain unsigned difference would wrap to a
  // huge number.
  const uint32_t w = r.x1 > r.x0 ? r.x1 - r.x0 : 0;
  const uint32_t h = r.y1 > r.y0 ? r.y1 - r.y0 : 0;
  _FE_3A_Stats_Wexa& header = *header_;
  switch (component) {
    case kFEStatTiles: {
      if (tileInterval_[0] == 0 || tileInterval_[1] == 0) {
        return;
      }
      // The tile count comes from the unconverted rectangle, so it stays the same when decimation
      // changes and just the tile size follows. A width of 4000 with an interval of 100 gives 40
      // columns. If the region converts to 2000, each tile is 50, rounded down to a multiple of 4
      // as 48, and the region ends at x0 + 1920.
      const uint32_t columns = rect.width / tileInterval_[0];
      const uint32_t rows = rect.height / tileInterval_[1];
      if (columns == 0 || rows == 0) {
        return;  // no whole tile: nothing to divide the region by
      }
      const uint32_t tileWidth = (w / columns) & ~3u;
      const uint32_t tileHeight = (h / rows) & ~3u;
      statsDrv_->TileRegisonSet(r.x0, r.y0, r.x0 + columns * tileWidth, r.y0 + rows * tileHeight);
      // Height goes first here, while tileInterval_ holds width first.
      statsDrv_->TileIntervalSet(static_cast<uint16_t>(tileHeight),
                                 static_cast<uint16_t>(tileWidth));
      StatHdrTileOffsetUpdate();
      return;
    }
    case kFEStatThumbnails:
      // The region again in blocks of the stored size, as the zoom update places it.
      if (thumbnailFactor_[0] != 0 && thumbnailFactor_[1] != 0) {
        ThumbnailZoomStep(rect, thumbnailFactor_[0], thumbnailFactor_[1]);
      }
      return;
    case kFEStatLocalHistogram: {
      if (localHistBlock_[0] == 0 || localHistBlock_[1] == 0) {
        return;
      }
      // As with the tiles, the block count is kept and the size follows, but without rounding to
      // 4. A width of 3000 in blocks of 200 gives 15 across; a converted 1504 gives blocks of 100,
      // and the region is trimmed to 1500.
      const uint32_t across = rect.width / localHistBlock_[0];
      const uint32_t down = rect.height / localHistBlock_[1];
      if (across == 0 || down == 0) {
        return;
      }
      const uint32_t bw = w / across;
      const uint32_t bh = h / down;
      statsDrv_->LocalHistRegionSet(r.x0, r.y0, r.x0 + across * bw, r.y0 + down * bh);
      statsDrv_->LocalHistogramBlockSizeSet(static_cast<uint16_t>(bw), static_cast<uint16_t>(bh));
      // Width in the upper half, height in the lower. It is the trimmed size, matching the region
      // just programmed.
      header.localHistSize = ((across * bw) & 0xFFFF) << 16 | ((down * bh) & 0xFFFF);
      header.localHistBlockW = static_cast<uint16_t>(bw);
      header.localHistBlockH = static_cast<uint16_t>(bh);
      return;
    }
    case kFEStatAfTiles: {
      if (DenseAFSuppressed()) {
        // Counts and valid flags are zeroed together, so the header does not go on describing the
        // grid of an earlier frame.
        header.afTileColumns = header.afTileRows = 0;
        header.denseAFValid = header.denseAFFaceValid = header.afGridValid =
            header.denseAFOtherValid = 0;
        return;
      }
      // The centre box is the middle half of the region on both axes. For a region at 0, 0 of 1600
      // x 1200 it runs from 400, 300 to 1200, 900, and 900 is also the y limit given to the dense
      // tiles.
      const uint32_t quarterX = r.x0 + w / 4;
      const uint32_t quarterY = r.y0 + h / 4;
      ConfigDenseAFTile(r, h / 2 + quarterY);
      header.denseAFCentre[0] = quarterX;
      header.denseAFCentre[1] = quarterY;
      header.denseAFCentre[2] = w / 2 + quarterX;
      header.denseAFCentre[3] = h / 2 + quarterY;
      header.denseAFValid = 1;
      header.denseAFFaceValid = header.afGridValid = header.denseAFOtherValid = 0;
      return;
    }
    case kFEStatDecimation:
    case kFEStatLinearisation:
      return;
    default:
      // The others convert as their commands do.
      ComponentRegionApply(component, rect);
      return;
  }
}

}  // namespace irisk
