// The phase-detection filter on its own task, with every pin on a pipe, a result pool per channel
// and a camera whose module measures a shift map of the optics: a lens at p with the scene in
// focus at p* sees its two pupil images shifted by a disparity linear in p* - p.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/fourcc.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "irisk/records/pdaf_result.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::testing {

inline constexpr int kPriority = 40;
inline constexpr uint64_t kAlignments[] = {64};
inline constexpr uint64_t kResultSizes[] = {kPdafResultBytes};
inline constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
// The metadata's flash states: even ones are pre-flash frames, 6 the strobe, odd ones no flash.
inline constexpr uint8_t kFlashOff = 1;
inline constexpr uint8_t kFlashPreflash = 4;

// The module's optics: disparity (pixels) = offset + (p* - p) / (lens steps per pixel); the map's
// samples carry it in 1/16 pixel below the bias.
inline constexpr float kInFocusDisparity = 0.15f;
inline constexpr float kLensStepsPerPixel = 3.7f * 2.5f;
inline constexpr int16_t kBias = 2048;
inline constexpr uint16_t kScale = 2048;
inline constexpr uint32_t kMapWidth = 132;
inline constexpr uint32_t kMapHeight = 94;
inline constexpr uint32_t kMapStride = 2 * kMapWidth;
inline constexpr uint64_t kMapSizes[] = {kMapStride * kMapHeight};

/// A decoded calibration: the filter needs one to take a sensor, and a zero one changes nothing.
inline const PDAF::SensorUnit& ZeroUnit() {
  static const PDAF::SensorUnit* unit = new PDAF::SensorUnit{};
  return *unit;
}

inline PDAF::Sensor Camera0() {
  return PDAF::Sensor{&PDAF::SENSORDESCR_IG_IMX343_1X1HVC, &ZeroUnit(),
                      PDAF::Rect{0, 0, 4224, 3024}, 1, 1};
}

/// A pool of `kCount` planes of `kBytes` in memory that the host sees, where the planes of remote
/// jobs and those larger than the fixture's own pools live.
template <uint64_t kBytes, uint64_t kCount = 1>
class HostPlanes {
 public:
  static constexpr uint64_t kSizes[] = {kBytes};

  explicit HostPlanes(const char* name)
      : memory_(vrm::CSharedMemory::instance->Malloc(Bytes(), base::FourCc("TEST"))),
        pool_(name, nullptr, memory_, Bytes(), kCount, 1, kSizes, kAlignments) {}
  ~HostPlanes() { vrm::CSharedMemory::instance->Free(memory_); }
  HostPlanes(const HostPlanes&) = delete;
  HostPlanes& operator=(const HostPlanes&) = delete;

  vrm::CBuffer* Get() { return pool_.Get(vrm::kNoWait); }

 private:
  static uint64_t Bytes() {
    return vrm::CBufferPoolStatic::PoolSizeGet(kCount, 1, kSizes, kAlignments);
  }

  void* memory_;
  vrm::CBufferPoolStatic pool_;
};

class PdafFilter : public ::testing::Test {
 protected:
  /// On the host's board `platform`.
  explicit PdafFilter(uint32_t platform = 0) : rig_{{.channels = true, .platformId = platform}} {}

  void SetUp() override {
    filter_.ShowCmdSendWarnMsg(false);
    for (uint64_t c = 0; c < CPDAF::kChannels; ++c) {
      ASSERT_EQ(filter_.BindBufferPool(c, 0, 0, &results_), 0);
    }
    ASSERT_EQ(filter_.ChannelStart(0), 0);
    ASSERT_EQ(filter_.ChannelStart(1), 0);
    vrm::CNativeRig::LogTake();
  }
  void TearDown() override {
    filter_.ChannelStop(0);
    filter_.ChannelStop(1);
  }

  /// The next result of a channel, which must come.
  CPDAFResult Result(uint64_t channel) {
    CPDAFResult r{};
    const vrm::vrmMsg message = harness_.Take(channel, 0, 0);
    if (message.BufferList().empty() || message.BufferList()[0] == nullptr) {
      ADD_FAILURE() << "no result on channel " << channel;
      return r;
    }
    vrm::CBuffer* b = message.BufferList()[0];
    std::memcpy(&r, b->Data(), sizeof r);
    b->Release();
    return r;
  }
  /// Whether a message waits on an output; it is taken and its buffers released.
  bool Waiting(uint64_t channel, uint64_t output) {
    vrm::vrmMsg message;
    if (harness_.Out(channel, 0, output).Pend(&message, 0) != 0) {
      return false;
    }
    for (vrm::CBuffer* b : message.BufferList()) {
      if (b != nullptr) {
        b->Release();
      }
    }
    return true;
  }

  /// The metadata of a master frame of channel `channel` at lens position `lens`.
  sMetaData Metadata(uint64_t channel, int lens) {
    sMetaData m{};
    m.channel = static_cast<uint8_t>(channel);
    m.frameCount = frame_++;
    m.ae.focusPosition = static_cast<int16_t>(lens);
    m.ae.luxLevel = 300;
    m.pdaf.master = 1;
    m.flash.strobePhase = kFlashPhaseNone;
    m.ae.analogGain = m.ae.sensorDigitalGain = 256;
    m.pdaf.activeWindow = {0, 0, 4224, 3024};
    m.pdaf.shiftMapPresent = 1;
    m.pdaf.shiftMapStartX = 0;
    m.pdaf.shiftMapStartY = 0;
    m.pdaf.shiftMapEndX = 4224;
    m.pdaf.shiftMapEndY = 3008;
    m.pdaf.shiftMapStride = kMapStride;
    m.pdaf.shiftMapSize = kMapStride * kMapHeight;
    m.pdaf.shiftMapBias = kBias;
    m.pdaf.shiftMapScale = kScale;
    return m;
  }

  /// The shift map a lens at `p` measures, with the measurement's noise and some empty sites.
  void Expose(uint16_t* samples, int p, float focus) {
    const float disparity =
        kInFocusDisparity + (focus - static_cast<float>(p)) / kLensStepsPerPixel;
    std::normal_distribution<float> noise(0.0f, 0.25f);
    std::uniform_int_distribution<int> missing(0, 19);
    for (uint32_t i = 0; i < kMapWidth * kMapHeight; ++i) {
      const float d = disparity + noise(random_);
      samples[i] = missing(random_) == 0 ? PDAF::PixelEngine::kNoShiftSample
                                         : static_cast<uint16_t>(std::lround(kBias - 16.0f * d));
    }
  }

  /// One shift-map frame of channel `channel` through sub-input 2.
  void ShiftMapFrame(uint64_t channel, const sMetaData& m, int p, float focus) {
    vrm::CBuffer* map = maps_.Get(vrm::kNoWait);
    vrm::CBuffer* meta = metas_.Get(vrm::kNoWait);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(meta, nullptr);
    Expose(map->Data<uint16_t>(), p, focus);
    std::memcpy(meta->Data(), &m, sizeof m);
    vrm::CBuffer* list[] = {map, nullptr, meta};
    ASSERT_EQ(harness_.Post(channel, 0, 2, vrm::vrmMsg::Buffers(list)), 0);
    map->Release();
    meta->Release();
  }

  /// Posts a focus-engine frame of channel 0 at lens position `p`: `plane`, which the caller has
  /// filled, behind metadata whose focus-engine window (and statistics window) is `window` and
  /// whose focus-engine processing ran in `verticalMode`.
  void PostFocusEngineFrame(vrm::CBuffer* plane, int p, const PDAF::Rect& window,
                            uint32_t verticalMode = 0) {
    vrm::CBuffer* meta = metas_.Get(vrm::kNoWait);
    ASSERT_NE(meta, nullptr);
    sMetaData m = Metadata(0, p);
    m.pdaf.shiftMapPresent = 0;
    m.afeProc.verticalMode = verticalMode;
    m.afeProc.windowA = {static_cast<uint32_t>(window.x), static_cast<uint32_t>(window.y),
                         static_cast<uint32_t>(window.width), static_cast<uint32_t>(window.height)};
    m.afeProc.pdpCrop[0] = m.afeProc.windowA;
    std::memcpy(meta->Data(), &m, sizeof m);
    vrm::CBuffer* list[] = {meta, plane};
    ASSERT_EQ(harness_.Post(0, 0, 1, vrm::vrmMsg::Buffers(list)), 0);
    plane->Release();
    meta->Release();
  }

  /// The region message that a processed frame sends to the focus-engine processing filter.
  struct Region {
    int32_t rect[4];
    uint16_t verticalMode;
    uint8_t reserved[2];
  };
  Region RegionMessage(uint64_t channel) { return harness_.Take<Region>(channel, 0, 1); }

  vrm::CNativeRig rig_;
  uint32_t frame_ = 1;
  std::mt19937 random_{7};
  vrm::CBufferPoolStatic results_{"PDAFResults", nullptr, 16, 1, kResultSizes, kAlignments};
  vrm::CBufferPoolStatic metas_{"PDAFMeta", nullptr, 4, 1, kMetaSizes, kAlignments};
  vrm::CBufferPoolStatic maps_{"PDAFMaps", nullptr, 4, 1, kMapSizes, kAlignments};
  CPDAF filter_{"FlowPDAF", nullptr, kPriority, CPDAF::kChannels};
  vrm::CMultiFilterHarness<CPDAF> harness_{
      filter_, {CPDAF::kChannels, 1, CPDAF::kSubInputs, CPDAF::kChannels, 1, CPDAF::kSubOutputs}};
};

}  // namespace irisk::testing
