// The finger-occlusion detector's frames: from each frame's statistics to its camera's grids, and
// from a closed pair to the score.

#include "irisk/occlusion/FOD.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/records/colour_block_stats.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Each channel's window starts as this and returns to it in ChannelStopped, so CropCorners has a
// width and height above 0 to divide by even before the first statistics arrive.
constexpr sFloatRect kWholeFrame = {0, 0, 1, 1};
constexpr float kUnitSquare[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
/// The statistics kind that the detector measures, and the parts of the kind word.
constexpr uint32_t kStatsKindMeasured = 2;
// The counter is the low 24 bits of `statsKindWord`; resetCounter_ is compared with this masked
// value.
constexpr uint32_t kStatsCounterMask = 0xFFFFFF;
// Cast to int8_t this is -1, the same "none" that previousTag_ starts with.
constexpr uint8_t kTagNone = 0xFF;
/// Exposure products further apart than this, in percent of the synchronised ratio, are not
/// compared.
constexpr double kRatioTolerancePercent = 3;
constexpr double kScoreScale = 255.0;

// The log encoding of a statistics value v: log2(max((v + 10000) / 65536, 0.0015)) x the gain,
// plus the offset.
constexpr double kLogPedestal = 10000;
// The floor keeps the argument of log2 above 0 when a value lies near or below -10000.
constexpr double kLogFloor = 0.0015;
constexpr double kLogGain = 22465.6520106863;
constexpr double kLogOffset = 60933;

// The score from the measure m: a = m / 16000 on two lines that meet near a = 0.6.
constexpr double kMeasureScale = 16000.0;
// Both lines give about 0.826 at a = 0.6, so the score does not jump where PairClose changes from
// one to the other.
constexpr double kKnee = 0.6;
constexpr double kLowSlope = 2.183;
constexpr double kLowOffset = -0.4836;
constexpr double kHighSlope = 0.4887;
constexpr double kHighOffset = 0.533;

// A value of 0 encodes to about -0.3 and a value of 55536, where x is 1, to 60933. CameraTake
// applies this after the resampling, so cells are averaged as linear values.
float LogEncode(float v) {
  const double x =
      std::max((static_cast<double>(v) + kLogPedestal) * std::ldexp(1.0, -16), kLogFloor);
  return static_cast<float>(std::log2(x) * kLogGain + kLogOffset);
}

// Gives back the references that BufferProcessor was handed. Each of its return paths calls this
// exactly once; null entries are skipped.
void Release(uint64_t count, vrm::CBuffer** buffers) {
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
}

// Null for a missing slot, a null buffer or one too small for the record, so a caller that has
// checked the pointer can read every field. The record lives in the buffer and must not be used
// after Release.
template <typename Record>
const Record* RecordOf(uint64_t count, vrm::CBuffer** buffers, uint64_t index) {
  if (index >= count || buffers[index] == nullptr || buffers[index]->Size() < sizeof(Record)) {
    return nullptr;
  }
  return buffers[index]->Data<Record>();
}

}  // namespace

FOD::FOD(const char* name, vrm::CObject* parent, int priority, uint64_t channels)
    : CMultiFilter(name, parent, priority, channels, channels, 1, 1, 1, 1, 1),
      windowCount_(channels) {
  // The windows are allocated and filled before Spawn, because the filter's task uses them once it
  // runs.
  windows_ = new sFloatRect[channels];
  std::fill_n(windows_, channels, kWholeFrame);
  Spawn(kStackSize);
}

FOD::~FOD() {
  // The task has to end before the array that it reads and writes is freed.
  CmdTaskDie();
  delete[] windows_;
}

void FOD::Info() const {
  CMultiFilter::Info();
  InfoPrint("  enable %u window %ux%u sync ratio %.4f\n", static_cast<unsigned>(enable_),
            static_cast<unsigned>(windowWidth_), static_cast<unsigned>(windowHeight_),
            static_cast<double>(SyncExposureRatio()));
  InfoPrint("  last score %.3f level %u valid %u reset counter %u\n",
            static_cast<double>(lastScore_), static_cast<unsigned>(lastLevel_),
            static_cast<unsigned>(resultValid_), resetCounter_);
}

void FOD::ChannelStopped(uint64_t channel) {
  if (channel < windowCount_) {
    // A stopped channel's last window must not crop the frames of a later run.
    windows_[channel] = kWholeFrame;
  }
  CMultiFilter::ChannelStopped(channel);
}

void FOD::ResultPost(uint64_t channel, const sFODResult& result) {
  Deliver(OutputIndexGet(channel, 0, 0), vrm::vrmMsg::Data(result), vrm::kNoWait);
}

// Stores the window under the input pin's channel, while the mapping is asked for the metadata's
// channel. The result is true on every path.
bool FOD::WindowUpdate(uint64_t channel, const sColourBlockStats& stats, const sMetaData& meta) {
  // The statistics window in the sensor's pixels: undo the binning, and the scaling where the
  // frame's statistics are scaled.
  float scaleX = std::ldexp(1.0f, -static_cast<int>(stats.binningShiftX));
  // The scales are divided by below: a binning shift of 1 gives 0.5, so a coordinate of 100
  // becomes 200.
  float scaleY = std::ldexp(1.0f, -static_cast<int>(stats.binningShiftY));
  eProcWindowDomain from = PROC_WINDOW_DOMAIN_ISP_INPUT;
  if (meta.focus.scaledStatsFlag != 0) {
    // The scale is a 16.16 fixed-point number: 65536 leaves the coordinate as it is, 32768 doubles
    // it.
    scaleX *= static_cast<float>(stats.scaleX) / 65536.0f;
    scaleY *= static_cast<float>(stats.scaleY) / 65536.0f;
    from = PROC_WINDOW_DOMAIN_RAW;
  }
  windowWidth_ = static_cast<uint16_t>(stats.WindowWidth());
  windowHeight_ = static_cast<uint16_t>(stats.WindowHeight());
  CProcWindowService* service = CProcWindowService::instance;
  if (service == nullptr || channel >= windowCount_) {
    return true;  // the window stays as it was
  }
  // A position goes through int32_t so that a negative one keeps its bit pattern in the unsigned
  // field; an extent saturates at 0 instead.
  const auto coordinate = [](float value, float scale) {
    return static_cast<uint32_t>(base::SaturatingCast<int32_t>(value / scale + 0.5f));
  };
  const auto extent = [](float value, float scale) {
    return base::SaturatingCast<uint32_t>(value / scale + 0.5f);
  };
  const sBTRect window = {coordinate(stats.windowX, scaleX), coordinate(stats.windowY, scaleY),
                          extent(static_cast<float>(stats.WindowWidth()), scaleX),
                          extent(static_cast<float>(stats.WindowHeight()), scaleY)};
  sBTRect sensor{};
  service->MapAbsoluteRect(meta.channel, from, PROC_WINDOW_DOMAIN_SENSOR, &window, &sensor,
                           meta.frameCount, false, false, false);
  service->NormalizeRawRect(meta.channel, &sensor, &windows_[channel], meta.frameCount);
  return true;
}

bool FOD::CropCorners(const sMetaData& meta, float corners[4][2]) const {
  // Camera 0 sees more of the scene than camera 1 by the cross-camera scale G; its crop is camera
  // 1's window, scaled about the centre, in fractions of camera 0's own window.
  if (windowCount_ < 2) {
    return false;
  }
  const sFloatRect& w0 = windows_[0];
  const sFloatRect& w1 = windows_[1];
  // Written as a negated comparison so that a NaN size is refused along with 0 and negative ones.
  if (!(w0.width > 0) || !(w0.height > 0)) {
    return false;
  }
  const float g = meta.pdaf.crossCameraScale;
  // The margin on each side of the centred crop. With G = 0.5 and both windows the whole frame, j
  // is 0.25 and the crop runs from 0.25 to 0.75 on both axes.
  const float j = (1 - g) / 2;
  const float left = (j + g * w1.x - w0.x) / w0.width;
  const float top = (j + g * w1.y - w0.y) / w0.height;
  const float right = (g * w1.width + j + g * w1.x - w0.x) / w0.width;
  const float bottom = (g * w1.height + j + g * w1.y - w0.y) / w0.height;
  const float crop[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  std::memcpy(corners, crop, sizeof crop);
  return true;
}

// Every failure returns before `camera` is written, so a refused frame leaves that camera's
// earlier grids and exposure as they were.
bool FOD::CameraTake(const sColourBlockStats& stats, const uint8_t* plane, uint32_t planeLength,
                     const sMetaData& meta, sCamera& camera) {
  float corners[4][2];
  if (meta.channel == 0) {
    if (!CropCorners(meta, corners)) {
      VRM_ERROR("%s: frame %u: camera 0's window is empty\n", Name(), meta.frameCount);
      return false;
    }
  } else {
    // Resize2 clamps the corners in place, so it gets a copy and not the constant.
    std::memcpy(corners, kUnitSquare, sizeof corners);
  }
  if (stats.blockWidth == 0 || stats.blockHeight == 0) {
    VRM_ERROR("%s: frame %u: statistics blocks of size 0\n", Name(), meta.frameCount);
    return false;
  }
  const uint32_t columns = stats.WindowWidth() / stats.blockWidth;
  const uint32_t rows = stats.WindowHeight() / stats.blockHeight;
  // Entries whose four values lie wholly inside the plane, and inside the detector's planes.
  const uint64_t entryBytes = uint64_t{stats.stride} * sizeof(uint16_t);
  uint64_t entries = base::DivideOrZero<uint64_t>(planeLength, entryBytes);
  // Matters when the stride is below four values and entries overlap. With a stride of 2 and 16
  // bytes, the division gives 4 entries, but the fourth would end at byte 20, so 3 remain. A
  // stride of 0 gives no entries.
  while (entries > 0 && (entries - 1) * entryBytes + kChannels * sizeof(uint16_t) > planeLength) {
    --entries;
  }
  entries = std::min<uint64_t>(entries, kPlaneEntries);
  // With 0 rows the product says nothing about the columns, so the range checks are still needed
  // for the uint16_t casts below.
  if (uint64_t{columns} * rows > entries || columns > UINT16_MAX || rows > UINT16_MAX) {
    VRM_ERROR("%s: frame %u: %u x %u blocks, but %llu entries\n", Name(), meta.frameCount, columns,
              rows, static_cast<unsigned long long>(entries));
    return false;
  }
  for (uint64_t k = 0; k < entries; ++k) {
    uint16_t values[kChannels];
    // Copied bytewise, since nothing here ensures that the plane is aligned for uint16_t.
    std::memcpy(values, plane + k * entryBytes, sizeof values);
    for (unsigned c = 0; c < kChannels; ++c) {
      camera.planes[c][k] = values[c];
    }
  }
  for (unsigned c = 0; c < kChannels; ++c) {
    // Resize2 leaves clearing to its caller; without this, the previous frame's encoded cells
    // would still be there.
    std::fill(std::begin(camera.grid[c]), std::end(camera.grid[c]), 0.0f);
    Resize2(camera.planes[c], static_cast<uint16_t>(columns), static_cast<uint16_t>(rows), kGrid,
            kGrid, camera.grid[c], corners);
    for (float& v : camera.grid[c]) {
      v = LogEncode(v);
    }
  }
  // The first factor is widened so that the product is formed in 64 bits. Its unit does not matter
  // as long as both cameras share it, because PairClose uses only their ratio.
  const uint64_t gains = uint64_t{meta.ae.analogGain} * meta.ae.sensorDigitalGain * meta.ae.ispGain;
  camera.gainProduct = static_cast<double>(gains);
  camera.exposure = meta.ae.exposureTimeUs;
  return true;
}

void FOD::GridsClear() {
  for (sCamera* camera : {&first_, &second_}) {
    for (Grid& grid : camera->grid) {
      std::fill(std::begin(grid), std::end(grid), 0.0f);
    }
  }
}

// Runs on the second frame of a pair, with previousTag_ still holding the first frame's tag. Both
// branches post one result on the closing frame's channel and leave no pair open.
void FOD::PairClose(uint64_t channel, const sMetaData& meta, uint32_t counter) {
  if (static_cast<int8_t>(meta.pdaf.pairingTag) == previousTag_) {
    // Two frames of one tag: the detector starts again from here.
    resetCounter_ = counter;
    GridsClear();
    ResultPost(channel, {.level = 0, .score = 0, .valid = 1, .reserved = {}});
  } else {
    const double ratio = (second_.gainProduct * static_cast<double>(second_.exposure)) /
                         (first_.gainProduct * static_cast<double>(first_.exposure));
    const double sync = SyncExposureRatio();
    double b = 0;
    // For a synchronised ratio of 2.8286 this accepts about 2.744 to 2.913. A zero exposure or
    // gain in the first camera makes the ratio infinite or NaN, which fails the comparison; the
    // score is then 0 but still posted as valid.
    if (std::fabs(ratio - sync) / sync * 100 < kRatioTolerancePercent) {
      const unsigned m = OcclusionDetection(first_.grid[0], first_.grid[1], first_.grid[2],
                                            first_.grid[3], second_.grid[0], second_.grid[1],
                                            second_.grid[2], second_.grid[3], kGrid, kGrid);
      const double a = static_cast<float>(m / kMeasureScale);
      // For m = 8000, a is 0.5, the score 0.6079 and the level 155; for m = 12000, a is 0.75 and
      // the score about 0.8995. Below about m = 3545 the result is negative and above about 15290
      // it exceeds 1, hence the clamp.
      b = a < kKnee ? a * kLowSlope + kLowOffset : a * kHighSlope + kHighOffset;
    }
    const float score = static_cast<float>(std::min(1.0, std::max(0.0, b)));
    lastScore_ = score;
    lastLevel_ = static_cast<uint8_t>(base::SaturatingCast<int>(score * kScoreScale));
    resultValid_ = 1;
    ResultPost(channel, {.level = lastLevel_, .score = score, .valid = 1, .reserved = {}});
  }
  pairHalf_ = 0;
  previousTag_ = static_cast<int8_t>(kTagNone);
}

// Expects the statistics in buffer 0 and the metadata in buffer 1. A disabled detector, another
// input or an unusable record is answered with a result marked not valid.
void FOD::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                          uint64_t /*length*/, void* /*payload*/) {
  const uint64_t channel = PinChannelGet(input);
  constexpr sFODResult kNothing = {.level = 0, .score = 0, .valid = 0, .reserved = {}};
  if (input != PinIndexGet(channel, 0, 0) || enable_ == 0) {
    ResultPost(channel, kNothing);
    Release(count, buffers);
    return;
  }
  const auto* stats = RecordOf<sColourBlockStats>(count, buffers, 0);
  const auto* meta = RecordOf<sMetaData>(count, buffers, 1);
  if (stats == nullptr || meta == nullptr) {
    ResultPost(channel, kNothing);
    Release(count, buffers);
    return;
  }
  // Each plane by its address, or else by its offset into the record's own buffer.
  const uint8_t* planes[sColourBlockStats::kPlanes] = {};
  for (unsigned p = 0; p < sColourBlockStats::kPlanes; ++p) {
    const sColourBlockStatsPlane& plane = stats->plane[p];
    if (plane.address != 0) {
      planes[p] = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(plane.address));
    } else if (uint64_t{plane.offset} + plane.length <= buffers[0]->Size()) {
      planes[p] = reinterpret_cast<const uint8_t*>(stats) + plane.offset;
    }
    if (planes[p] != nullptr) {
      // Drops stale cache lines so that the processor reads the statistics from memory.
      vrm::InvalidateDataCacheRange(planes[p], plane.length);
    }
  }
  const uint32_t kind = StatsKindOf(meta->pdaf);
  const uint32_t counter = meta->pdaf.statsKindWord & kStatsCounterMask;
  // These frames are dropped without a result and leave an open pair as it is. As resetCounter_
  // starts at 0, a counter of 0 is dropped too.
  if (kind != kStatsKindMeasured || counter <= resetCounter_) {
    Release(count, buffers);
    return;
  }
  const uint8_t* blocks = planes[sColourBlockStats::kBlockPlane];
  // Has to come before CameraTake, whose crop for camera 0 reads the stored windows.
  WindowUpdate(channel, *stats, *meta);
  sCamera& camera = meta->channel != 0 ? second_ : first_;
  if (blocks == nullptr ||
      !CameraTake(*stats, blocks, stats->plane[sColourBlockStats::kBlockPlane].length, *meta,
                  camera)) {
    // A frame whose statistics cannot be measured takes no part in a pair.
    ResultPost(channel, kNothing);
    Release(count, buffers);
    return;
  }
  // The opening frame posts nothing; its tag is kept for the comparison in PairClose.
  if (pairHalf_ == 0) {
    pairHalf_ = 1;
    previousTag_ = static_cast<int8_t>(meta->pdaf.pairingTag);
  } else {
    PairClose(channel, *meta, counter);
  }
  // Released last, because the statistics and metadata are read in place from these buffers.
  Release(count, buffers);
}

}  // namespace irisk
