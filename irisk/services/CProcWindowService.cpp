/*
 * Records the geometry of each channel's frames and answers queries about them from the matching
 * record. ProcWindowSet and GdcCfgSet look a frame up with Find and, when the ring has no entry
 * for it, take one with Claim, fill it, and then advance the write index themselves. The small
 * setters for the scalers, the still mode and the input crop change the current settings, which
 * CommonFieldsSet copies into a frame's entry when that entry is written. Getters go through
 * Lookup, which falls back to a neighbouring entry for a frame the ring does not hold. The
 * channel's lock covers the search as well as the copy, because both helpers hand out references
 * into the shared ring.
 */
#include "irisk/services/CProcWindowService.h"

#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/services/proc_window_geometry.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

// Under SBS the FSCL scales on every chip but this one.
constexpr uint32_t kChipWithoutSbsFsclScale = 9;

bool Bit(uint32_t mask, unsigned index) { return ((mask >> index) & 1u) != 0; }

}  // namespace

// Flushing every channel with clearCurrent gives the records a defined start: plain mode, zeroed
// current settings and ring entries marked empty. A null chipId selects ChipIDGet.
CProcWindowService::CProcWindowService(const char* name, vrm::CObject* parent, uint8_t channels,
                                       uint32_t (*chipId)())
    : CObject(name, parent),
      channelCount_(channels),
      chipId_(chipId != nullptr ? chipId : &ChipIDGet),
      channels_(channels, "processing-window records"),
      locks_(channels, "processing-window locks") {
  VRM_ASSERT(channels <= kMaxChannels);
  instance = this;
  for (uint8_t channel = 0; channel < channels; ++channel) {
    FlushData(channel, true);
  }
}

CProcWindowService::~CProcWindowService() { instance = nullptr; }

// The bound is the count given at construction, which may be lower than kMaxChannels. Methods that
// lock call this before they index locks_, so the assertion covers that array too.
CProcWindowService::sProcWindowChannel& CProcWindowService::ChannelOf(uint8_t channel) const {
  VRM_ASSERT(channel < channelCount_);
  return channels_[channel];
}

const CProcWindowService::sProcWindowChannel& CProcWindowService::Channel(uint8_t channel) const {
  return ChannelOf(channel);
}

// With clearCurrent false the current settings survive and seed the next frame that is claimed.
// The distortion configuration, the lens type and the sensor's extent and binning are kept in
// either case.
void CProcWindowService::FlushData(uint8_t channel, bool clearCurrent) {
  sProcWindowChannel& record = ChannelOf(channel);
  for (sProcWindowRectDatabase& entry : record.history) {
    entry = {};
    // Zeroing alone would leave frame number 0, and Find would then take an empty entry for the
    // record of frame 0.
    entry.frameNumber = kProcWindowEmptyFrame;
  }
  record.historyOn = false;
  record.writeIndex = 0;
  record.lastBesVirtualCropEnable = false;
  if (clearCurrent) {
    record.current = {};
  }
}

// Searches from the newest entry backwards, so a recent frame is found in few steps. Adding the
// depth before subtracting keeps the index from going negative: with writeIndex 0 and back 1 it
// gives 31, the last slot.
sProcWindowRectDatabase* CProcWindowService::Find(sProcWindowChannel& record, uint32_t frame) {
  for (uint16_t back = 1; back <= kHistoryDepth; ++back) {
    sProcWindowRectDatabase& entry =
        record.history[(record.writeIndex + kHistoryDepth - back) % kHistoryDepth];
    if (entry.frameNumber == frame) {
      return &entry;
    }
  }
  return nullptr;
}

// The result is a reference into the channel's record, not a copy, and it is never null. A frame
// that was not recorded gets a stand-by answer, so a caller cannot tell from the result whether
// its own frame was found.
sProcWindowRectDatabase& CProcWindowService::Lookup(sProcWindowChannel& record,
                                                    uint32_t frame) const {
  if (!record.historyOn) {
    return record.current;
  }
  if (sProcWindowRectDatabase* entry = Find(record, frame)) {
    return *entry;
  }
  sProcWindowRectDatabase& newest =
      record.history[(record.writeIndex + kHistoryDepth - 1) % kHistoryDepth];
  // Frame numbers wrap, so "older by 32 or more" is a signed comparison.
  const int32_t horizon = static_cast<int32_t>(base::WrappingSubtract(newest.frameNumber, 32u));
  // With 100 as the newest frame the horizon is 68: a missing frame 70 is answered by the newest
  // entry, while 68 or 60 gets the slot at the write index. Across the wrap, newest 5 gives -27,
  // and frame 0xFFFFFFF0 reads as -16, so it still counts as recent.
  if (horizon < static_cast<int32_t>(frame)) {
    return newest;
  }
  // The next slot to be filled is the oldest one once the ring has gone round; before that it is
  // still an empty entry.
  return record.history[record.writeIndex];
}

// Leaves writeIndex alone: the caller must advance it once the entry is filled, or the next new
// frame would overwrite this one. The caller must also have checked with Find that the frame has
// no entry yet, since a second one would hide the first.
sProcWindowRectDatabase& CProcWindowService::Claim(sProcWindowChannel& record, uint32_t frame) {
  sProcWindowRectDatabase& target = record.history[record.writeIndex];
  const sProcWindowRectDatabase& previous =
      record.history[(record.writeIndex + kHistoryDepth - 1) % kHistoryDepth];
  // The slot still holds the frame of 32 frames ago: whatever a caller does not give comes from
  // the frame before, or from the current settings when there is none.
  const bool fromCurrent = frame == 0 || previous.frameNumber == kProcWindowEmptyFrame;
  target = fromCurrent ? record.current : previous;
  target.frameNumber = frame;
  return target;
}

// In history mode this is how values from the small setters reach a frame. In plain mode the
// target is the current record itself, so those copies change nothing and just sbs, fhs and the
// chip-dependent scale flag take effect.
void CProcWindowService::CommonFieldsSet(const sProcWindowChannel& record,
                                         sProcWindowRectDatabase& target, bool sbs,
                                         bool fhs) const {
  target.sbsEnable = sbs;
  target.fhsEnable = fhs;
  target.sbsStillEnable = record.current.sbsStillEnable;
  target.fsclEnable[0] = record.current.fsclEnable[0];
  target.fsclEnable[1] = record.current.fsclEnable[1];
  target.auxSclCascadeEnable = record.current.auxSclCascadeEnable;
  target.ispInputCrop = record.current.ispInputCrop;
  target.sbsFsclScale = chipId_() != kChipWithoutSbsFsclScale;
}

// Several calls may build up one frame: the first claims an entry, later ones find it and replace
// the crops and sizes their masks name. Crops are handled before sizes, so a size given explicitly
// wins over one derived from a YCC crop.
void CProcWindowService::ProcWindowSet(uint8_t channel, uint32_t frame,
                                       const sProcWindowRect* crops, const sProcWindowSize* sizes,
                                       bool useHistory, uint32_t cropMask, uint32_t sizeMask,
                                       eVisionPipe0Config vision, ePDEPipelineConfig pde, bool sbs,
                                       bool fhs, bool setVision, bool setPde) {
  sProcWindowChannel& record = ChannelOf(channel);
  // Once a channel keeps history, only the frames' own geometry changes it.
  if (record.historyOn && !useHistory) {
    return;
  }
  vrm::CScopedLock hold(locks_[channel]);
  sProcWindowRectDatabase* target = &record.current;
  bool fresh = false;
  if (useHistory) {
    record.historyOn = true;
    target = Find(record, frame);
    if (target == nullptr) {
      target = &Claim(record, frame);
      fresh = true;
    }
  }
  target->frameNumber = frame;
  if (setVision) {
    target->visionPipe0Config = vision;
  }
  if (setPde) {
    target->pdePipelineConfig = pde;
  }
  // Must come before the crop loop, which adds the input crop's offset that is copied here.
  CommonFieldsSet(record, *target, sbs, fhs);
  target->besVirtualCropEnable = record.lastBesVirtualCropEnable;

  // A new entry already holds the source's crops and sizes; the caller's replace those it names.
  for (unsigned i = 0; i < kProcWindowCrops; ++i) {
    if (!Bit(cropMask, i)) {
      continue;
    }
    sProcWindowRect& crop = target->crops[i];
    crop = crops[i];
    // This crop arrives relative to the input crop and is stored with that offset added: x = 16
    // with an input crop at x = 100 is kept as 116.
    if (i == PROC_WINDOW_CROP_ISP_INPUT) {
      crop.x = base::WrappingAdd(crop.x, target->ispInputCrop.x);
      crop.y = base::WrappingAdd(crop.y, target->ispInputCrop.y);
    } else if (i == PROC_WINDOW_CROP_YCC0) {
      target->sizes[PROC_WINDOW_SIZE_YCC0] = {crop.width, crop.height};
    } else if (i == PROC_WINDOW_CROP_YCC1) {
      target->sizes[PROC_WINDOW_SIZE_YCC1] = {crop.width, crop.height};
    }
  }
  for (unsigned i = 0; i < kProcWindowSizes; ++i) {
    if (Bit(sizeMask, i)) {
      target->sizes[i] = sizes[i];
    }
  }
  // Comes after both loops so that it works on the record's final crops and sizes.
  UpdateNormalizedCropDatabase(*target, cropMask);
  // An entry that was found already lies behind the write index; advancing for it would skip a
  // slot and leave a gap in the ring.
  if (fresh) {
    record.writeIndex = (record.writeIndex + 1) % kHistoryDepth;
  }
}

// A null cfg keeps the stored configuration. Recording a frame here does not switch history mode
// on, so Lookup goes on answering from the current settings until ProcWindowSet asks for history;
// that call then finds this entry by its frame number and completes it.
void CProcWindowService::GdcCfgSet(uint8_t channel, const sGdcCfg* cfg, uint32_t frame, bool sbs,
                                   bool fhs, bool gdcEnable, bool record) {
  sProcWindowChannel& state = ChannelOf(channel);
  vrm::CScopedLock hold(locks_[channel]);
  if (cfg != nullptr) {
    state.gdcCfg = *cfg;
  }
  if (!record) {
    return;
  }
  // An existing entry takes the flag alone, so geometry already stored for the frame stays as it
  // was.
  if (sProcWindowRectDatabase* entry = Find(state, frame)) {
    entry->gdcEnable = gdcEnable;
    return;
  }
  sProcWindowRectDatabase& entry = Claim(state, frame);
  CommonFieldsSet(state, entry, sbs, fhs);
  entry.besVirtualCropEnable = state.current.besVirtualCropEnable;
  entry.gdcEnable = gdcEnable;
  state.writeIndex = (state.writeIndex + 1) % kHistoryDepth;
}

// In history mode a frame without an entry is ignored entirely, and the value is not remembered
// either. When it is accepted, the value also goes into the records that later ProcWindowSet calls
// write.
void CProcWindowService::BESVirtualCropEn(uint8_t channel, bool enable, uint32_t frame) {
  sProcWindowChannel& record = ChannelOf(channel);
  vrm::CScopedLock hold(locks_[channel]);
  sProcWindowRectDatabase* target = &record.current;
  if (record.historyOn) {
    target = Find(record, frame);
    if (target == nullptr) {
      return;
    }
  }
  target->besVirtualCropEnable = enable;
  record.lastBesVirtualCropEnable = enable;
}

// Writes the current settings even in history mode. Entries already in the ring keep their old
// crop until they are written again through ProcWindowSet.
void CProcWindowService::ISPInputCropSet(uint8_t channel, const sBTRect* crop) {
  sProcWindowChannel& record = ChannelOf(channel);
  vrm::CScopedLock hold(locks_[channel]);
  record.current.ispInputCrop = *crop;
}

void CProcWindowService::FsclEnableSet(uint8_t channel, bool video, bool still) {
  sProcWindowChannel& record = ChannelOf(channel);
  vrm::CScopedLock hold(locks_[channel]);
  record.current.fsclEnable[0] = video;
  record.current.fsclEnable[1] = still;
}

void CProcWindowService::SbsStillEnableSet(uint8_t channel, bool enable) {
  sProcWindowChannel& record = ChannelOf(channel);
  vrm::CScopedLock hold(locks_[channel]);
  record.current.sbsStillEnable = enable;
}

void CProcWindowService::AuxSclCascadeEn(uint8_t channel, bool enable) {
  sProcWindowChannel& record = ChannelOf(channel);
  vrm::CScopedLock hold(locks_[channel]);
  record.current.auxSclCascadeEnable = enable;
}

// MapAbsoluteRects passes these values to the distortion model, where binning in a direction
// doubles the pixel pitch along it.
void CProcWindowService::SensorCfgSet(uint8_t channel, eLensType lensType, uint32_t sensorWidth,
                                      uint32_t sensorHeight, bool horizontalBinning,
                                      bool verticalBinning) {
  sProcWindowChannel& record = ChannelOf(channel);
  record.lensType = lensType;
  record.sensorWidth = sensorWidth;
  record.sensorHeight = sensorHeight;
  record.horizontalBinning = horizontalBinning;
  record.verticalBinning = verticalBinning;
}

void CProcWindowService::ProcWindowOutputSizeGet(uint8_t channel, eProcWindowSize size,
                                                 sRectSize* out, uint32_t frame) {
  VRM_ASSERT(size < kProcWindowSizes);
  sProcWindowChannel& record = ChannelOf(channel);
  // Lookup returns a reference into the ring, so the lock has to last until the value has been
  // copied out.
  vrm::CScopedLock hold(locks_[channel]);
  *out = Lookup(record, frame).sizes[size];
  // A frame's entry holds no extent for a window that its writer did not know (the back end
  // publishes window 9 as the pyramid's size, which is 0 without a pyramid): it is answered as a
  // mapping of the frame repairs it, from the current settings, whether or not a mapping ran yet.
  if (record.historyOn && !HasExtent(*out)) {
    *out = record.current.sizes[size];
  }
}

void CProcWindowService::ProcWindowAbsoluteCropGet(uint8_t channel, eProcWindowCrop crop,
                                                   sBTRect* out, uint32_t frame) {
  VRM_ASSERT(crop < kProcWindowCrops);
  sProcWindowChannel& record = ChannelOf(channel);
  vrm::CScopedLock hold(locks_[channel]);
  *out = Lookup(record, frame).crops[crop];
}

void CProcWindowService::ProcWindowNormalizedCropGet(uint8_t channel, eProcWindowCrop crop,
                                                     sFloatRect* out, uint32_t frame) {
  VRM_ASSERT(crop < kProcWindowCrops);
  sProcWindowChannel& record = ChannelOf(channel);
  vrm::CScopedLock hold(locks_[channel]);
  *out = Lookup(record, frame).normalizedCrops[crop];
}

void CProcWindowService::NormalizeRawRect(uint8_t channel, const sBTRect* rect, sFloatRect* out,
                                          uint32_t frame) {
  sProcWindowChannel& record = ChannelOf(channel);
  vrm::CScopedLock hold(locks_[channel]);
  *out = NormalizeToSensor(Lookup(record, frame).sizes[PROC_WINDOW_SIZE_SENSOR], ToFloat(*rect));
}

// Each getter takes and releases its own channel's lock, so two locks are never held at once and
// channelA may equal channelB.
void CProcWindowService::GetRelativeFOV(uint8_t channelA, uint8_t channelB, eProcWindowCrop crop,
                                        uint32_t frameA, uint32_t frameB, float zoom,
                                        float out[4][2]) {
  sFloatRect a;
  sFloatRect b;
  ProcWindowNormalizedCropGet(channelA, crop, &a, frameA);
  ProcWindowNormalizedCropGet(channelB, crop, &b, frameB);
  // The offset keeps the point 0.5 in place, so the zoom is about the middle of the normalised
  // frame. With zoom 0.5, t is 0.25: a full crop A shrinks to 0.25..0.75, and against a B with x
  // 0.25 and width 0.5 its left and right become 0 and 1.
  const float t = (1.0f - zoom) / 2.0f;
  // A crop that was never set has no extent; its corners are then all 0.
  const float left = Quotient(t + zoom * a.x - b.x, b.width);
  const float top = Quotient(t + zoom * a.y - b.y, b.height);
  const float right = Quotient(t + zoom * (a.x + a.width) - b.x, b.width);
  const float bottom = Quotient(t + zoom * (a.y + a.height) - b.y, b.height);
  const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  std::memcpy(out, corners, sizeof(corners));
}

// The factor is the visible share of the frame, so 0.5 magnifies twofold: a is 0.5 and b is 0.25.
// An input with x 0 and width 500 then spans -0.5 to 0.5 and comes out as x 0, width 500.
void CProcWindowService::MapRawNormalizedRect(float zoom, const sCIspRectNormalized* in,
                                              sCIspRectNormalized* out) {
  // No zoom at all is taken as none.
  const float a = zoom != 0.0f ? zoom : 1.0f;
  const float b = (1.0f - a) / 2.0f;
  const float left = (static_cast<float>(in->x) / 1000.0f - b) / a;
  const float right = left + (static_cast<float>(in->width) / 1000.0f) / a;
  const float top = (static_cast<float>(in->y) / 1000.0f - b) / a;
  const float bottom = top + (static_cast<float>(in->height) / 1000.0f) / a;
  // The comparisons are strict, so a rectangle that just touches the frame's edge is not zeroed as
  // outside; it keeps its position and gets an extent of 0.
  if (left > 1.0f || right < 0.0f || top > 1.0f || bottom < 0.0f) {
    *out = {};
    return;
  }
  // The edges are clipped first and the extent is taken from them, so a rectangle cut on one side
  // gets narrower instead of being shifted.
  const float x = left > 0.0f ? left : 0.0f;
  const float y = top > 0.0f ? top : 0.0f;
  const float r = right < 1.0f ? right : 1.0f;
  const float d = bottom < 1.0f ? bottom : 1.0f;
  *out = {base::SaturatingCast<uint16_t>(x * 1000.0f), base::SaturatingCast<uint16_t>(y * 1000.0f),
          base::SaturatingCast<uint16_t>((r - x) * 1000.0f),
          base::SaturatingCast<uint16_t>((d - y) * 1000.0f)};
}

// With a zoom below 1 the result may start below 0 or extend past 1; a caller that needs it inside
// the frame has to clip it.
void CProcWindowService::MapRawNormalizedRect(float zoom, const sFloatRect* in, sFloatRect* out) {
  const float a = zoom != 0.0f ? zoom : 1.0f;
  const float b = (1.0f - a) / 2.0f;
  *out = {(in->x - b) / a, (in->y - b) / a, in->width / a, in->height / a};
}

}  // namespace irisk
