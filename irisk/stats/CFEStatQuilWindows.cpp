// The statistics filter's windows: AE, AWB and AF windows, the face-driven and floating windows,
// the bracket-capture set, and the components' regions with the zoom update.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "irisk/stats/CFEStatQuil.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Compares bytes, which is the same as comparing the fields as long as the struct has no padding.
bool SameRect(const sBTRect& a, const sBTRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// The size word of a per-mille or input-pixel extent, scaled: width high, height low.
uint32_t ScaledSizeWord(uint32_t width, uint32_t height, const sFEStatGeometry& g) {
  // Both halves are masked to 16 bits; an unmasked height would spill into the width.
  return (StatisticsScale(width, g.horizontal) & 0xFFFF) << 16 |
         (StatisticsScale(height, g.vertical) & 0xFFFF);
}

// The value of afWindowsMode_ in which the last AF window completes the grid box in
// UpdateAFWindow.
constexpr uint32_t kAFWindowsModeWindow15 = 120;
constexpr unsigned kFaceAwbWindow40 = 2;
constexpr unsigned kFaceAwbWindow60 = 3;

}  // namespace

// The test against 32 comes before the shift, so a high channel number is not used to shift the
// mask.
bool CFEStatQuil::SyncedChannel() const {
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return configurator != nullptr && Channel() < 32 &&
         (configurator->SysConfigGet()->syncChannelMask >> Channel() & 1) != 0;
}

// Gives the window as the driver holds it, converted back to input pixels. It can differ from the
// rectangle that was asked for, because placing and scaling round it.
sBTRect CFEStatQuil::ReadBackAF(uint32_t index) const {
  sBTRect window{};
  if (statsDrv_ != nullptr) {
    statsDrv_->AFWindowGet(static_cast<uint16_t>(index), &window);
  }
  return StatisticsToInput(window, geometry_);
}

sBTRect CFEStatQuil::ReadBackAWBAE(uint32_t index) const {
  sBTRect window{};
  if (statsDrv_ != nullptr) {
    statsDrv_->AWBAEWindowGet(static_cast<uint16_t>(index), &window);
  }
  return StatisticsToInput(window, geometry_);
}

// Places a rectangle of input pixels on the statistics grid, writes its corners to the driver and
// notes size and origin in the header. Callers read these header fields straight afterwards. The
// window's enable is not changed here; that is left to AFWindowEnableApply.
void CFEStatQuil::ConfigAFWindow(uint32_t index, const sBTRect& rect) {
  if (index >= kFEStatAfWindows || statsDrv_ == nullptr) {
    return;
  }
  const sFEStatWindow w = AFWindowPlace(rect, geometry_);
  statsDrv_->AFWindowCongfig(static_cast<uint16_t>(index), w.x, w.y, w.x + w.width, w.y + w.height);
  header_->afWindowSize[index] = w.SizeWord();
  header_->afWindowX[index] = static_cast<int32_t>(w.x);
  header_->afWindowY[index] = static_cast<int32_t>(w.y);
}

// Gives the AF tile region in statistics pixels. On false the outputs are untouched. On true the
// width or height can still be zero, if the region collapses when converted, so callers that need
// an area test for that as well.
bool CFEStatQuil::GetAdjustedPreISPCropInput(uint32_t* x, uint32_t* y, uint32_t* w,
                                             uint32_t* h) const {
  if (afTileRegion_.width == 0 || afTileRegion_.height == 0) {
    return false;
  }
  const sBTRegion r = StatisticsRegion(afTileRegion_, geometry_);
  *x = r.x0;
  *y = r.y0;
  *w = r.x1 > r.x0 ? r.x1 - r.x0 : 0;
  *h = r.y1 > r.y0 ? r.y1 - r.y0 : 0;
  return true;
}

void CFEStatQuil::DenseAFFieldsClear() {
  header_->denseAFValid = 0;
  header_->denseAFFaceValid = 0;
  header_->afGridValid = 0;
  header_->denseAFOtherValid = 0;
  header_->afTileColumns = 0;
  header_->afTileRows = 0;
  std::fill(std::begin(header_->denseAFCentre), std::end(header_->denseAFCentre), 0);
  std::fill(std::begin(header_->denseAFFace), std::end(header_->denseAFFace), 0);
  std::fill(std::begin(header_->afGridExtent), std::end(header_->afGridExtent), 0);
}

// Records the middle half of the region as left, top, right and bottom. For x = 100 and w = 400 it
// runs from 200 to 400.
void CFEStatQuil::DenseAFCentreRecord(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  header_->denseAFCentre[0] = x + w / 4;
  header_->denseAFCentre[1] = y + h / 4;
  header_->denseAFCentre[2] = x + w / 4 + w / 2;
  header_->denseAFCentre[3] = y + h / 4 + h / 2;
  header_->denseAFValid = 1;
}

bool CFEStatQuil::DenseAFSuppressed() const { return video60_ || Channel() > 1; }

// Sets one AF window and whatever hangs on it. Window 0 places the dense tiles, the last window
// closes the grid box, and the face and floating windows refresh their stored rectangles. The grid
// box uses window 0's header origin, so window 0 must be set before the last one.
void CFEStatQuil::UpdateAFWindow(const sBTRect& rect, uint32_t index) {
  if (index >= kFEStatAfWindows) {
    return;
  }
  // Must be read before defaultFaceWindow_ is replaced below; afterwards there is no telling
  // whether the current window was the default.
  const bool faceWasDefault = SameRect(currentFaceWindow_, defaultFaceWindow_);
  afRect_[index] = rect;
  ConfigAFWindow(index, rect);
  uint32_t x = 0, y = 0, w = 0, h = 0;
  if (DenseAFSuppressed()) {
    DenseAFFieldsClear();
  } else if (index == 0) {
    // The tiles reach down to the bottom of the region. Window 0 starts a new set, so an earlier
    // grid box no longer counts.
    if (GetAdjustedPreISPCropInput(&x, &y, &w, &h) && w != 0 && h != 0) {
      ConfigDenseAFTile({x, y, x + w, y + h}, y + h);
      DenseAFCentreRecord(x, y, w, h);
      header_->afGridValid = 0;
      header_->denseAFOtherValid = 0;
    }
  } else if (index == kFEStatAfWindows - 1 && rect.width != 0 && rect.height != 0 &&
             afWindowsMode_ == kAFWindowsModeWindow15) {
    // The box runs from window 0's origin to the far corner of window 15, in statistics pixels as
    // placed by ConfigAFWindow.
    const auto x0 = static_cast<uint32_t>(header_->afWindowX[0]);
    const auto y0 = static_cast<uint32_t>(header_->afWindowY[0]);
    const uint32_t x15 =
        static_cast<uint32_t>(header_->afWindowX[15]) + (header_->afWindowSize[15] >> 16);
    const uint32_t y15 =
        static_cast<uint32_t>(header_->afWindowY[15]) + (header_->afWindowSize[15] & 0xFFFF);
    // A box with no area is not recorded, and the header keeps what it had.
    if (x15 > x0 && y15 > y0) {
      header_->afGridExtent[0] = static_cast<int32_t>(x0);
      header_->afGridExtent[1] = static_cast<int32_t>(y0);
      header_->afGridExtent[2] = static_cast<int32_t>(x15);
      header_->afGridExtent[3] = static_cast<int32_t>(y15);
      header_->denseAFValid = 1;
      header_->afGridValid = 1;
      // The tiles must reach down to the box: a centre that ends above it is placed again.
      if (header_->denseAFCentre[3] < y15 && GetAdjustedPreISPCropInput(&x, &y, &w, &h) && w != 0 &&
          h != 0) {
        // The larger of the two bottoms is used. With a region from 0 to 400 the centre ends at
        // 300; a box ending at 350 gives max(400, 350) = 400.
        ConfigDenseAFTile({x, y, x + w, y + h}, std::max(y + h, y15));
        DenseAFCentreRecord(x, y, w, h);
      }
    }
  }
  if (index == faceAfIndex_) {
    defaultFaceWindow_ = ReadBackAF(index);
    // The current window follows the new default only if no face had moved it; a window on a face
    // is kept.
    if (faceWasDefault) {
      currentFaceWindow_ = defaultFaceWindow_;
    }
  }
  if (index == floatIndex_) {
    // Read back and not copied from rect, so the stored rectangle is the placed one.
    floatRect_ = ReadBackAF(index);
    floatRectSaved_ = floatRect_;
  }
}

// An index of 0xFFFF means that no window is set aside for floating, which the header then shows
// as well. A rectangle without area switches the window off.
void CFEStatQuil::ConfigAF4Floating(const sBTRect& rect) {
  if (floatIndex_ == 0xFFFF || statsDrv_ == nullptr) {
    header_->floatAfWindowIndex = 0xFFFF;
    header_->floatAfWindowSize = 0;
    return;
  }
  ConfigAFWindow(floatIndex_, rect);
  header_->floatAfWindowIndex = floatIndex_;
  // The size asked for, scaled; the placed size is in afWindowSize.
  header_->floatAfWindowSize = ScaledSizeWord(rect.width, rect.height, geometry_);
  AFWindowEnableApply(floatIndex_, rect.width != 0 && rect.height != 0);
}

// Chooses the floating window of a frame, in sensor pixels. A synced channel takes the first
// rectangle of the metadata; others take the second if both switches are set, and else the stored
// floatRect_.
sBTRect CFEStatQuil::FloatingRectOfFrame(const sMetaData* metadata) const {
  const auto scaled = [&](const sCIspRectNormalized& pm) {
    sRectSize size{};
    if (CProcWindowService* windows = CProcWindowService::instance) {
      windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(Channel()), PROC_WINDOW_SIZE_SENSOR,
                                       &size, metadata->frameCount);
    }
    // Per mille to pixels: 250 on a width of 4000 is 1000. Without the window service the size is
    // zero and so is the rectangle.
    return sBTRect{static_cast<uint32_t>(uint64_t{pm.x} * size.width / 1000),
                   static_cast<uint32_t>(uint64_t{pm.y} * size.height / 1000),
                   static_cast<uint32_t>(uint64_t{pm.width} * size.width / 1000),
                   static_cast<uint32_t>(uint64_t{pm.height} * size.height / 1000)};
  };
  if (SyncedChannel()) {
    return scaled(metadata->stats.floatingWindow[0]);
  }
  if (metadata->stats.floatingWindowSwitch[0] != 0 &&
      metadata->stats.floatingWindowSwitch[1] != 0) {
    return scaled(metadata->stats.floatingWindow[1]);
  }
  return floatRect_;
}

// Looks up the selected face at the frame's timestamp. False means that there is no record; true
// with an empty rectangle means that the record has no usable face. Callers rely on the
// difference: they keep their state in the first case and clear it in the second.
bool CFEStatQuil::MainFace(uint64_t channel, const sMetaData* metadata, sFloatRect* face) {
  CROIService* roi = CROIService::instance;
  if (roi == nullptr) {
    return false;
  }
  uint64_t lower = 0, upper = 0;
  bool extrapolate = false;
  const auto slot = static_cast<uint32_t>(channel);
  if (roi->GetIndexByTs(ROI_INDEX_FD, metadata->timestamp, lower, upper, extrapolate, slot) != 0 ||
      roi->GetByIndex(ROI_INDEX_FD, lower, &roiNode_, slot, false) != 0) {
    return false;
  }
  faceLookupFound_ = true;
  const int32_t selected = roiNode_.selectedItem;
  // The selected index comes from the record, so it is checked against the item array before use.
  if (roiNode_.itemCount == 0 || selected < 0 || static_cast<uint32_t>(selected) >= kROIItems) {
    *face = {};
    return true;
  }
  *face = roiNode_.items[selected].rect;
  return true;
}

// Decides where the face-driven AF window goes, but writes nothing to the driver.
// ConfigAFWindow4FD does that from currentFaceWindow_ and facePerMille_, so it needs to run after
// this.
void CFEStatQuil::UpdateAFFD(const sMetaData* metadata) {
  // The faces come from the override, from the group's master, or from this camera.
  uint64_t source = Channel();
  if (faceSourceOverride_) {
    source = faceSourceChannel_;
  } else if (SyncedChannel()) {
    source = static_cast<uint64_t>(CSystemConfigurator::MasterChannelGet(Channel()));
  }
  sFloatRect face{};
  faceLookupFound_ = false;
  if (!MainFace(source, metadata, &face)) {
    return;  // nothing on record for this frame: keep everything
  }
  // A record without a face sends the window back to its default and clears the face's state.
  if (face.width <= 0 || face.height <= 0) {
    currentFaceWindow_ = defaultFaceWindow_;
    facePerMille_ = {};
    faceDiagonal_ = 0;
    faceSizeFlag_ = false;
    faceEnableChanged_ = false;
    return;
  }
  sCIspRectNormalized pm{static_cast<uint16_t>(face.x * 1000), static_cast<uint16_t>(face.y * 1000),
                         static_cast<uint16_t>(face.width * 1000),
                         static_cast<uint16_t>(face.height * 1000)};
  if (SyncedChannel()) {
    // The face may have been found by another camera of the group, so its rectangle is mapped to
    // this camera's field of view. A factor of 1 needs no mapping.
    const float factor = FieldOfViewFactor(source, Channel(), metadata);
    if (factor != 1.0f) {
      sCIspRectNormalized mapped{};
      CProcWindowService::MapRawNormalizedRect(factor, &pm, &mapped);
      pm = mapped;
    }
  }
  sRectSize size{};
  if (CProcWindowService* windows = CProcWindowService::instance) {
    windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(Channel()), PROC_WINDOW_SIZE_SENSOR,
                                     &size, metadata->frameCount);
  }
  // Converts per mille to pixels, rounded down to a multiple of 4: 333 on a width of 1920 is
  // 639360 / 4000 = 159, times 4 = 636.
  const auto part = [](uint32_t perMille, uint32_t extent) {
    return static_cast<uint32_t>(uint64_t{perMille} * extent / 4000) * 4;
  };
  // Width and height are at least 4, so a tiny face does not round away to an empty window.
  const sBTRect window{part(pm.x, size.width), part(pm.y, size.height),
                       std::max<uint32_t>(part(pm.width, size.width), 4),
                       std::max<uint32_t>(part(pm.height, size.height), 4)};
  faceDiagonal_ = std::sqrt(static_cast<float>(window.width) * static_cast<float>(window.width) +
                            static_cast<float>(window.height) * static_cast<float>(window.height));
  // The previous flag is passed in along with the new diagonal, so the outcome can depend on the
  // state before this frame.
  faceSizeFlag_ = FaceSizeFlag(faceSizeFlag_, faceDiagonal_, metadata->stats.captureModeWord);
  // The face must overlap the AF tiles, both taken in statistics pixels. The comparisons are
  // strict, so a window that merely touches the tiles' edge does not count and the flag is
  // dropped.
  if (metadata->stats.faceInTileCheck != 0) {
    const sFEStatWindow placed = AFWindowPlace(window, geometry_);
    const sBTRegion tiles = StatisticsRegion(afTileRegion_, geometry_);
    const bool overlaps = placed.x < tiles.x1 && placed.x + placed.width > tiles.x0 &&
                          placed.y < tiles.y1 && placed.y + placed.height > tiles.y0;
    if (!overlaps || placed.width == 0 || placed.height == 0) {
      faceSizeFlag_ = false;
    }
  }
  // The face is followed only if a window is set aside and enabled for it, the crop and scale are
  // known and the size flag holds. Otherwise the empty facePerMille_ tells ConfigAFWindow4FD that
  // there is no face.
  if (faceAfIndex_ != 0xFFFF && faceAfEnable_ && cropScaleConfigured_ && faceSizeFlag_) {
    facePerMille_ = pm;
    currentFaceWindow_ = window;
  } else {
    facePerMille_ = {};
    currentFaceWindow_ = defaultFaceWindow_;
  }
  faceEnableChanged_ = false;
}

// Gives the scale from the source camera's view to this camera's. Steps between tele and
// super-wide go by way of the wide camera, so their factor is a product: 4 to 1 is a * b, that is
// 4 to 0, then 0 to 1. The same camera, or a pair not listed, gives 1.
float CFEStatQuil::FieldOfViewFactor(uint64_t source, uint64_t own, const sMetaData* metadata) {
  // The metadata's factors between the wide (0), tele (1) and super-wide (4) cameras.
  const float a = metadata->exposure.fovScale[0];
  const float b = metadata->exposure.fovScale[1];
  const float c = metadata->exposure.fovScale[2];
  const float d = metadata->exposure.fovScale[3];
  struct sPair {
    uint64_t source;
    uint64_t own;
    float factor;
  };
  const sPair pairs[] = {{4, 1, a * b}, {4, 0, a}, {1, 4, c * d}, {1, 0, c}, {0, 4, d}, {0, 1, b}};
  for (const sPair& pair : pairs) {
    if (pair.source == source && pair.own == own) {
      return pair.factor;
    }
  }
  return 1.0f;
}

// Writes the window chosen by UpdateAFFD to the driver and describes it in the header, then fits
// the dense tiles to the face.
void CFEStatQuil::ConfigAFWindow4FD(const sMetaData*) {
  if (faceAfIndex_ == 0xFFFF || faceAfIndex_ >= kFEStatAfWindows) {
    header_->faceAfWindowIndex = 0xFFFF;
    return;
  }
  const uint16_t index = faceAfIndex_;
  // Comes before the header reads below, which take the placed size and origin from afWindowSize,
  // afWindowX and afWindowY.
  ConfigAFWindow(index, currentFaceWindow_);
  const bool hasFace = facePerMille_.width != 0 && facePerMille_.height != 0;
  header_->faceAfWindowIndex = index;
  header_->faceAfWindowSize = ScaledSizeWord(facePerMille_.width, facePerMille_.height, geometry_);
  header_->faceAfWindowX =
      static_cast<uint16_t>(StatisticsScale(facePerMille_.x, geometry_.horizontal));
  header_->faceAfWindowY =
      static_cast<uint16_t>(StatisticsScale(facePerMille_.y, geometry_.vertical));
  // Zero without a face, although the default window is still set and has a size.
  header_->faceAfWindowStatSize = hasFace ? header_->afWindowSize[index] : 0;
  header_->faceAfWindowHwX = static_cast<uint16_t>(header_->afWindowX[index]);
  header_->faceAfWindowHwY = static_cast<uint16_t>(header_->afWindowY[index]);
  if (DenseAFSuppressed()) {
    DenseAFFieldsClear();
    denseFace_ = false;
    return;
  }
  uint32_t x = 0, y = 0, w = 0, h = 0;
  const bool isDefault = SameRect(currentFaceWindow_, defaultFaceWindow_);
  const uint32_t fx = static_cast<uint32_t>(header_->afWindowX[index]);
  const uint32_t fy = static_cast<uint32_t>(header_->afWindowY[index]);
  const uint32_t fw = header_->afWindowSize[index] >> 16;
  const uint32_t fh = header_->afWindowSize[index] & 0xFFFF;
  if (!isDefault && currentFaceWindow_.width != 0 && currentFaceWindow_.height != 0 &&
      GetAdjustedPreISPCropInput(&x, &y, &w, &h)) {
    // The tiles go down to the centre's bottom, or to the face's if that is lower. With y = 0 and
    // h = 800, a face ending at 500 gives 600 and one ending at 700 gives 700.
    ConfigDenseAFTile({x, y, x + w, y + h}, std::max(y + 3 * h / 4, fy + fh));
    DenseAFCentreRecord(x, y, w, h);
    header_->denseAFFace[0] = fx;
    header_->denseAFFace[1] = fy;
    header_->denseAFFace[2] = fx + fw;
    header_->denseAFFace[3] = fy + fh;
    header_->denseAFFaceValid = 1;
    denseFace_ = true;
  } else if (isDefault && denseFace_) {
    if (GetAdjustedPreISPCropInput(&x, &y, &w, &h)) {
      DenseAFCentreRecord(x, y, w, h);
    }
    denseFace_ = false;
  }
}

// Swaps all AF windows for the bracket set and puts the saved ones back later. True means that the
// bracket windows are in place. Nothing happens until bracketConfigured_ is set, and the restore
// clears it again.
bool CFEStatQuil::ConfigAFWindow4BracketCapture(const sMetaData* metadata) {
  if (!bracketConfigured_ || statsDrv_ == nullptr) {
    return false;
  }
  const bool on = metadata->stats.bracketCaptureOn != 0;
  // Enables and rectangles are saved before the loop below overwrites them.
  if (on && metadata->stats.bracketCaptureSaved == 0) {
    for (uint32_t i = 0; i < kFEStatAfWindows; ++i) {
      savedAF_[i] = {statsDrv_->IsAFWindowEnable(static_cast<uint16_t>(i)), ReadBackAF(i)};
    }
  }
  if (bracketRestorePending_) {
    std::fill(std::begin(bracketRect_), std::end(bracketRect_), sBTRect{});
    const auto restore = [&] {
      for (uint32_t i = 0; i < kFEStatAfWindows; ++i) {
        ConfigAFWindow(i, savedAF_[i].rect);
        AFWindowEnableApply(i, savedAF_[i].enable);
      }
    };
    restore();
    // In this mode the restore is written to the other register bank too: bank ^ 1 swaps 0 and 1.
    // The bank that was in use is selected again afterwards, or later writes would go to the wrong
    // one.
    if (bankOpMode == 1) {
      const eRegisterBankSelection bank = statsDrv_->BankInUse();
      statsDrv_->RegisterBankSelect(eRegisterBankSelection{bank ^ 1u});
      restore();
      statsDrv_->RegisterBankSelect(bank);
    }
    bracketConfigured_ = false;
    bracketRestorePending_ = false;
    return false;
  }
  if (on) {
    for (uint32_t i = 0; i < kFEStatAfWindows; ++i) {
      const sBTRect& r = bracketRect_[i];
      ConfigAFWindow(i, r);
      AFWindowEnableApply(i, r.width != 0 && r.height != 0);
    }
    // Only noted here and carried out by the next call, so the bracket windows stay in place until
    // then.
    if (metadata->stats.bracketCaptureRestore != 0) {
      bracketRestorePending_ = true;
    }
  }
  return on;
}

// Pulls every enabled AE/AWB and AF window back inside the scaled frame. Works directly on the
// driver's rectangles, which are in statistics pixels, so there is no conversion.
void CFEStatQuil::ValidateFloatingWindow() {
  if (statsDrv_ == nullptr) {
    return;
  }
  const sRectSize frame = StatisticsFrame(geometry_);
  // The frame's extent after scaling, rounded down to a multiple of 4.
  const uint32_t ws = base::ShiftRight(frame.width, geometry_.horizontal.shift) & ~3u;
  const uint32_t hs = base::ShiftRight(frame.height, geometry_.vertical.shift) & ~3u;
  const auto fit = [&](sBTRect& r) {
    const sBTRect before = r;
    // The origin is moved first, which leaves at least 4 pixels for the window. With ws = 640, a
    // window at 700 with width 100 moves to 636 and is then cut to a width of 4.
    r.x = std::min(r.x, ws > 4 ? ws - 4 : 0);
    r.y = std::min(r.y, hs > 4 ? hs - 4 : 0);
    if (r.x + r.width > ws) {
      r.width = ws - r.x;
    }
    if (r.y + r.height > hs) {
      r.height = hs - r.y;
    }
    return !SameRect(before, r);
  };
  for (uint16_t i = 0; i < kFEStatAeAwbWindows; ++i) {
    sBTRect r{};
    // A window is written back only if it is enabled, was read successfully and had to be changed.
    if (statsDrv_->IsAWBAEWindowEnable(i) && statsDrv_->AWBAEWindowGet(i, &r) == 0 && fit(r)) {
      statsDrv_->AWBAEWindowCongfig(i, r.x, r.y, r.x + r.width, r.y + r.height);
    }
  }
  for (uint16_t i = 0; i < kFEStatAfWindows; ++i) {
    sBTRect r{};
    if (statsDrv_->IsAFWindowEnable(i) && statsDrv_->AFWindowGet(i, &r) == 0 && fit(r)) {
      statsDrv_->AFWindowCongfig(i, r.x, r.y, r.x + r.width, r.y + r.height);
    }
  }
}

// A window without area once placed is ignored, and the earlier one stays. index must be below
// kFEStatAeAwbWindows, the size of the header's window arrays.
void CFEStatQuil::ConfigAWBWindow(uint32_t index, const sBTRect& rect) {
  const sFEStatWindow w = FaceAWBWindowPlace(rect, geometry_);
  if (w.width == 0 || w.height == 0 || statsDrv_ == nullptr) {
    return;
  }
  statsDrv_->AWBAEWindowCongfig(static_cast<uint16_t>(index), w.x, w.y, w.x + w.width,
                                w.y + w.height);
  statsDrv_->AWBAECongfig(static_cast<uint16_t>(index), true);
  header_->awbWindowSize[index] = w.SizeWord();
}

// Sets two AWB windows on the middle of the face in faceAwbRect_, at 40% and 60% of its size. A
// face at x = 100 with width 400 has its centre at 300, so the smaller window runs from 220 to
// 380.
void CFEStatQuil::ConfigAWBWindow4FD() {
  if (statsDrv_ == nullptr) {
    return;
  }
  const sBTRect& face = faceAwbRect_;
  if (face.width != 0 && face.height != 0) {
    const uint32_t cx = face.x + face.width / 2;
    const uint32_t cy = face.y + face.height / 2;
    const auto centred = [&](float part) {
      const auto w = static_cast<uint32_t>(part * static_cast<float>(face.width));
      const auto h = static_cast<uint32_t>(part * static_cast<float>(face.height));
      return sBTRect{cx - w / 2, cy - h / 2, w, h};
    };
    for (const auto& [index, part] :
         {std::pair{kFaceAwbWindow40, 0.4f}, {kFaceAwbWindow60, 0.6f}}) {
      const sBTRect r = centred(part);
      if (r.width != 0 && r.height != 0) {
        ConfigAWBWindow(index, r);
      }
    }
    return;
  }
  // No face: both windows are switched off and set to a plain 100 x 100 rectangle, and the header
  // shows them with size zero.
  for (const unsigned index : {kFaceAwbWindow40, kFaceAwbWindow60}) {
    statsDrv_->AWBAECongfig(static_cast<uint16_t>(index), false);
    statsDrv_->AWBAEWindowCongfig(static_cast<uint16_t>(index), 0, 0, 100, 100);
    header_->awbWindowSize[index] = 0;
  }
}

// Prepares faceAwbRect_ for ConfigAWBWindow4FD. With no record, or with coordinates above 1, the
// previous rectangle is kept; a record without a face clears it.
void CFEStatQuil::ProcessAWBFDInput(const sMetaData* metadata) {
  sFloatRect face{};
  if (!MainFace(Channel(), metadata, &face)) {
    return;
  }
  if (face.width <= 0 || face.height <= 0 || !cropScaleConfigured_) {
    faceAwbRect_ = {};
    return;
  }
  if (face.x > 1 || face.y > 1 || face.width > 1 || face.height > 1) {
    VRM_ERROR("Invalid window from ROI service x %f y %f w %f h %f", static_cast<double>(face.x),
              static_cast<double>(face.y), static_cast<double>(face.width),
              static_cast<double>(face.height));
    return;
  }
  sRectSize size{};
  if (CProcWindowService* windows = CProcWindowService::instance) {
    windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(Channel()), PROC_WINDOW_SIZE_SENSOR,
                                     &size, metadata->frameCount);
  }
  const auto w = static_cast<uint32_t>(face.width * static_cast<float>(size.width));
  const auto h = static_cast<uint32_t>(face.height * static_cast<float>(size.height));
  // faceScale_ is in units of 1/4096: 6144 makes a width of 400 into 600.
  uint32_t fw = static_cast<uint32_t>(uint64_t{w} * faceScale_ >> 12);
  uint32_t fh = static_cast<uint32_t>(uint64_t{h} * faceScale_ >> 12);
  // Moves the origin back by half of the growth, so the face stays in the middle: 400 grown to 600
  // starts 100 pixels earlier. Signed arithmetic lets the start go below zero before it is
  // clamped.
  const auto origin = [](float at, uint32_t extent, uint32_t grown, uint32_t size) {
    const int64_t start = static_cast<int64_t>(at * static_cast<float>(extent)) -
                          (static_cast<int64_t>(grown) - size) / 2;
    return static_cast<uint32_t>(std::clamp<int64_t>(start, 0, 0xFFFF));
  };
  const uint32_t fx = origin(face.x, size.width, fw, w);
  const uint32_t fy = origin(face.y, size.height, fh, h);
  // Cuts the grown size at the sensor's right and bottom edges; an origin beyond the edge leaves
  // zero.
  fw = std::min(fw, size.width > fx ? size.width - fx : 0);
  fh = std::min(fh, size.height > fy ? size.height - fy : 0);
  faceAwbRect_ = {fx, fy, fw, fh};
}

// Publishes the AF windows for display, as fractions of the chosen output's size. It works only
// while the display bit for these windows is set in the service's enableMask.
void CFEStatQuil::DrawAFWindows(const sMetaData* metadata) {
  CROIService* roi = CROIService::instance;
  CProcWindowService* windows = CProcWindowService::instance;
  constexpr uint32_t kDisplayEnableShift = 8;
  if (roi == nullptr || windows == nullptr ||
      (roi->enableMask >> (kDisplayEnableShift + DISPLAY_ID_AF_WINDOWS) & 1) == 0) {
    return;
  }
  struct sDisplay {
    eProcWindowDomain domain;
    eProcWindowSize size;
  };
  const sDisplay display = metadata->stats.displaySelector == 0
                               ? sDisplay{PROC_WINDOW_DOMAIN_SCL0, PROC_WINDOW_SIZE_SCL0}
                           : metadata->stats.displaySelector == 1
                               ? sDisplay{PROC_WINDOW_DOMAIN_SCL1, PROC_WINDOW_SIZE_SCL1}
                               : sDisplay{PROC_WINDOW_DOMAIN_YCC0, PROC_WINDOW_SIZE_YCC0};
  const auto channel = static_cast<uint8_t>(Channel());
  sRectSize size{};
  windows->ProcWindowOutputSizeGet(channel, display.size, &size, metadata->frameCount);
  sROIDisplayNode& node = displayNode_;
  node = {};
  node.timeStamp = metadata->timestamp;
  node.count = kFEStatAfWindows;
  for (uint32_t i = 0; i < kFEStatAfWindows; ++i) {
    // Read back from the driver, so the drawing shows the windows as placed, whoever set them.
    const sBTRect window = ReadBackAF(i);
    sBTRect mapped{};
    windows->MapAbsoluteRect(channel, PROC_WINDOW_DOMAIN_SENSOR, display.domain, &window, &mapped,
                             metadata->frameCount, false, false, false);
    // Goes through whole per mille: 480 of 1920 is 250, drawn as 0.25. An output size of zero
    // gives zero.
    const auto perMille = [](uint32_t value, uint32_t extent) {
      return static_cast<uint32_t>(base::DivideOrZero(uint64_t{value} * 1000, uint64_t{extent}));
    };
    const uint32_t pw = perMille(mapped.width, size.width);
    const uint32_t ph = perMille(mapped.height, size.height);
    sROIDisplayItem& item = node.items[i];
    // A window that maps to nothing keeps the zero rectangle from the reset of the node, but it
    // still gets a colour.
    if (pw != 0 && ph != 0) {
      item.x = static_cast<float>(perMille(mapped.x, size.width)) / 1000.0f;
      item.y = static_cast<float>(perMille(mapped.y, size.height)) / 1000.0f;
      item.width = static_cast<float>(pw) / 1000.0f;
      item.height = static_cast<float>(ph) / 1000.0f;
    }
    if (!statsDrv_->IsAFWindowEnable(static_cast<uint16_t>(i))) {
      item.colour = 3;
    } else {
      // Among enabled windows the first and the last have colours of their own; disabled ones all
      // share colour 3.
      item.colour = i == 0 ? 4 : i == kFEStatAfWindows - 1 ? 1 : 5;
    }
  }
  roi->DisplaySetNode(channel, DISPLAY_ID_AF_WINDOWS, node);
}

// Components.

sBTRegion CFEStatQuil::RegionConvert(const sBTRect& rect) const {
  return StatisticsRegion(rect, geometry_);
}

// Switches one component on or off in its block. Where the header has a matching enable it is set
// too, because UpdateMiscStatDMASize and StatHdrBufferFill size the buffer from those fields.
void CFEStatQuil::ComponentEnableApply(uint32_t component, bool enable) {
  if (statsDrv_ == nullptr) {
    return;
  }
  const uint16_t flag = enable;
  switch (component) {
    case kFEStatDefectivePixels:
      statsDrv_->DPREnable(enable);
      break;
    case kFEStatBlackLevel:
      if (blc_ != nullptr) {
        blc_->Enable(enable);
      }
      break;
    // Two blocks belong to this component, and they are switched together; either may be absent.
    case kFEStatInverseBlackLevel:
      if (iblc_ != nullptr) {
        iblc_->Enable(enable);
      }
      if (afIblc_ != nullptr) {
        afIblc_->Enable(enable);
      }
      break;
    case kFEStatColorHistogram:
      statsDrv_->ColorHistogramEnable(enable);
      header_->colorHistEnable = flag;
      if (!enable) {
        ColorHistCaptureCancel();  // no later frame measures one
      }
      break;
    case kFEStatLumaRowSums:
      statsDrv_->LumaRowSumEnable(enable);
      header_->lumaRowSumEnable = flag;
      break;
    case kFEStatHistogram:
      statsDrv_->HistogramEnable(enable);
      header_->histEnable = flag;
      break;
    case kFEStatHistogram1:
      statsDrv_->Histogram1Enable(enable);
      header_->hist1Enable = flag;
      break;
    case kFEStatLensShading:
      if (lsc_ != nullptr) {
        lsc_->Enable(enable);
      }
      break;
    case kFEStatLocalHistogram:
      statsDrv_->LocalHistogramEnable(enable);
      header_->localHistEnable = flag;
      break;
    case kFEStatFixedPatternNoise:
      statsDrv_->FPNSEnable(enable);
      header_->fpnsEnable = flag;
      break;
    case kFEStatLinearisation:
      statsDrv_->SlinEnable(enable);
      break;
    case kFEStatHistogram0B:
      statsDrv_->Histogram0BEnable(enable);
      header_->hist0BEnable = flag;
      break;
    default:  // tiles, thumbnails, decimation and AF tiles have no enable of their own
      break;
  }
}

// Takes a region in input pixels, keeps it in componentRect_ and gives the component its converted
// form. Sizes and origins that the buffer layout or a reader needs go into the header as well.
void CFEStatQuil::ComponentRegionApply(uint32_t component, const sBTRect& rect) {
  if (component >= kFEStatComponentCount || statsDrv_ == nullptr) {
    return;
  }
  componentRect_[component] = rect;
  const sBTRegion r = RegionConvert(rect);
  // A region that collapses when converted gets size zero instead of wrapping round to a huge one.
  const auto w = static_cast<uint16_t>(r.x1 > r.x0 ? r.x1 - r.x0 : 0);
  const auto h = static_cast<uint16_t>(r.y1 > r.y0 ? r.y1 - r.y0 : 0);
  const auto x0 = static_cast<uint16_t>(r.x0), y0 = static_cast<uint16_t>(r.y0);
  const auto x1 = static_cast<uint16_t>(r.x1), y1 = static_cast<uint16_t>(r.y1);
  switch (component) {
    case kFEStatBlackLevel:
      if (blc_ != nullptr) {
        blc_->RegionSet(x0, y0, x1, y1);
      }
      break;
    case kFEStatInverseBlackLevel:
      if (iblc_ != nullptr) {
        iblc_->RegionSet(x0, y0, x1, y1);
      }
      if (afIblc_ != nullptr) {
        afIblc_->RegionSet(x0, y0, x1, y1);
      }
      break;
    case kFEStatColorHistogram:
      statsDrv_->ColorHistogramRegionSet(r.x0, r.y0, r.x1, r.y1);
      break;
    case kFEStatLumaRowSums:
      statsDrv_->LumaRowSumRegionSet(r.x0, r.y0, r.x1, r.y1);
      // UpdateMiscStatDMASize reads these two, so a change of this region changes the size of the
      // main area.
      header_->lumaRowSumHeight = h;
      header_->lumaColSumWidth = w;
      break;
    case kFEStatHistogram:
      statsDrv_->HistogramRegionSet(r.x0, r.y0, r.x1, r.y1);
      break;
    case kFEStatHistogram1:
      statsDrv_->Histogram1RegionSet(r.x0, r.y0, r.x1, r.y1);
      break;
    case kFEStatTiles:
      statsDrv_->TileRegisonSet(r.x0, r.y0, r.x1, r.y1);
      // After the driver call, because it reads the tile origin back.
      StatHdrTileOffsetUpdate();
      break;
    case kFEStatLensShading:
      if (lsc_ != nullptr) {
        lsc_->RegionSet(x0, y0, x1, y1);
      }
      break;
    case kFEStatThumbnails:
      statsDrv_->ThumbnailRegionSet(r.x0, r.y0, r.x1, r.y1);
      header_->thumbnailX = x0;
      header_->thumbnailY = y0;
      // StatHdrBufferFill divides this size by the down-sampling factors to get the thumbnails'
      // bytes.
      header_->thumbnailSize = uint32_t{w} << 16 | h;
      break;
    case kFEStatLocalHistogram:
      statsDrv_->LocalHistRegionSet(r.x0, r.y0, r.x1, r.y1);
      header_->localHistSize = uint32_t{w} << 16 | h;
      break;
    case kFEStatFixedPatternNoise:
      statsDrv_->FPNSRegionSet(r.x0, r.y0, r.x1, r.y1);
      header_->fpnsSize = uint32_t{w} << 16 | h;
      break;
    case kFEStatDecimation:
      // This block takes the rectangle as given, in input pixels, not converted to statistics
      // pixels.
      statsDrv_->SDECRegionSet(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
      break;
    case kFEStatHistogram0B:
      statsDrv_->Histogram0BRegionSet(r.x0, r.y0, r.x1, r.y1);
      break;
    case kFEStatAfTiles:
      // Stored before the step below, which works from afTileRegion_.
      afTileRegion_ = rect;
      DenseAFZoomStep();
      break;
    default:
      break;
  }
}

// Places the dense tiles anew over the current AF tile region. The grid box was built on the
// earlier placement, so it is marked invalid until UpdateAFWindow sets the last window again.
void CFEStatQuil::DenseAFZoomStep() {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  if (DenseAFSuppressed()) {
    DenseAFFieldsClear();
  } else if (GetAdjustedPreISPCropInput(&x, &y, &w, &h)) {
    ConfigDenseAFTile({x, y, x + w, y + h}, y + h);
    DenseAFCentreRecord(x, y, w, h);
  }
  header_->afGridValid = 0;
}

// Applies a zoom change to the crop, tiles, AF tiles, histograms and thumbnails in one go. payload
// must point to an sZoomUpdate. Without a driver it returns -1 and changes nothing.
int CFEStatQuil::CmdStatZoomUpdate(void* payload) {
  const auto& p = *static_cast<const fe_stat_cmd::sZoomUpdate*>(payload);
  const auto rect = [](const sCFEStatZoomRect& r) { return sBTRect{r.x, r.y, r.width, r.height}; };
  if (statsDrv_ == nullptr) {
    return -1;
  }
  // Comes first: the scaling and region conversions below use geometry_, so they must see the
  // state this call leaves.
  CropScaleWindowApply(p.cropFirst, p.cropSecond, rect(p.crop));
  // The block takes the rows' interval first; each interval is scaled along its own direction.
  tileInterval_[0] = p.tileIntervalX;
  tileInterval_[1] = p.tileIntervalY;
  statsDrv_->TileIntervalSet(
      static_cast<uint16_t>(StatisticsScale(p.tileIntervalY, geometry_.vertical)),
      static_cast<uint16_t>(StatisticsScale(p.tileIntervalX, geometry_.horizontal)));
  ComponentRegionApply(kFEStatTiles, rect(p.tiles));
  afTileRegion_ = rect(p.afTiles);
  componentRect_[kFEStatAfTiles] = afTileRegion_;
  DenseAFZoomStep();
  // Both histograms measure the same region, so it is converted once and set in both.
  const sBTRect histogram = rect(p.histogram);
  componentRect_[kFEStatHistogram] = histogram;
  componentRect_[kFEStatHistogram0B] = histogram;
  const sBTRegion hr = RegionConvert(histogram);
  statsDrv_->HistogramRegionSet(hr.x0, hr.y0, hr.x1, hr.y1);
  statsDrv_->Histogram0BRegionSet(hr.x0, hr.y0, hr.x1, hr.y1);
  ThumbnailZoomStep(rect(p.thumbnail), p.thumbnailBlockX, p.thumbnailBlockY);
  decimationChanged_[0] = decimationChanged_[1] = true;
  return 0;
}

// Fits the thumbnails to a new region and keeps their number of columns and rows. The region and
// blocks are stored even if the step then stops for want of a column or row.
void CFEStatQuil::ThumbnailZoomStep(const sBTRect& region, uint16_t blockX, uint16_t blockY) {
  componentRect_[kFEStatThumbnails] = region;
  thumbnailFactor_[0] = blockX;
  thumbnailFactor_[1] = blockY;
  // The thumbnails' columns and rows: the region over the blocks it is given in, input pixels.
  const uint32_t columns = base::DivideOrZero(region.width, uint32_t{blockX});
  const uint32_t rows = base::DivideOrZero(region.height, uint32_t{blockY});
  if (columns == 0 || rows == 0) {
    return;  // no thumbnail column or row: nothing to divide the region by
  }
  // The block's down-sampling in statistics pixels, even, at least 16 across and 2 down.
  const sBTRegion r = RegionConvert(region);
  // With 40 columns, a converted width of 1000 gives 25, made even as 24; a width of 400 gives 10,
  // raised to 16. The raised factor can make the area wider than the region, which is why fit
  // follows.
  const uint32_t fx = std::max<uint32_t>(((r.x1 > r.x0 ? r.x1 - r.x0 : 0) / columns) & ~1u, 16);
  const uint32_t fy = std::max<uint32_t>(((r.y1 > r.y0 ? r.y1 - r.y0 : 0) / rows) & ~1u, 2);
  // Slides an area that passes the limit back by the excess. An origin of 1100 with length 960 and
  // limit 2000 ends 60 too far, so it moves to 1040 and ends at 2000. The origin stops at 0.
  const auto fit = [](uint32_t origin, uint32_t length, uint32_t limit, uint32_t* end) {
    *end = origin + length;
    if (*end > limit) {
      const uint32_t over = *end - limit;
      *end = limit;
      origin = over < origin ? origin - over : 0;
    }
    return origin;
  };
  // An axis limit of zero means that none is set, and the input's own extent is used.
  const auto limit = [&](uint16_t axisLimit, uint32_t extent, uint8_t shift) {
    return base::ShiftRight(axisLimit != 0 ? uint32_t{axisLimit} : extent, shift);
  };
  uint32_t endX = 0, endY = 0;
  const uint32_t x0 = fit(
      r.x0, fx * columns,
      limit(geometry_.horizontal.limit, geometry_.input.width, geometry_.horizontal.shift), &endX);
  const uint32_t y0 =
      fit(r.y0, fy * rows,
          limit(geometry_.vertical.limit, geometry_.input.height, geometry_.vertical.shift), &endY);
  // The block averages fx x fy statistics pixels into one sample, so that the buffers' layout,
  // which divides the region by the down-sampling, gives each thumbnail its columns x rows.
  statsDrv_->ThumbnailRegionSet(x0, y0, endX, endY);
  statsDrv_->ThumbnailDownsampleFactorSet(static_cast<uint16_t>(fx), static_cast<uint16_t>(fy));
  header_->thumbnailX = static_cast<uint16_t>(x0);
  header_->thumbnailY = static_cast<uint16_t>(y0);
  header_->thumbnailDsX = static_cast<uint16_t>(fx);
  header_->thumbnailDsY = static_cast<uint16_t>(fy);
  // Stores exact multiples of the factors, so the divisions in StatHdrBufferFill give back columns
  // and rows without a remainder.
  header_->thumbnailSize = ((fx * columns) & 0xFFFF) << 16 | ((fy * rows) & 0xFFFF);
}

}  // namespace irisk
