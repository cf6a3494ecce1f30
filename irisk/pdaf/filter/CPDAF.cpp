/*
 * Carries a frame from its pin to its result: BufferProcessor finds the channel and sub-input, and
 * Frame builds a FrameInfo from the metadata and has the channel process it. The result then
 * leaves by one of two ways. An update that ends at once is posted from Frame, while one still
 * running is posted from SignalProcessor when its semaphore reports the end. The channels share
 * one frameInfo member as working space, which holds only while the handlers run one after another
 * on the filter's task.
 */
#include "irisk/pdaf/filter/CPDAF.h"

#include <algorithm>
#include <cstring>

#include "irisk/bases/controller_trace.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {
namespace {

using PDAF::FrameInfo;
using PDAF::Rect;
using vrm::CBuffer;
using vrm::CLogger;

constexpr uint32_t kTracePdafCreated = 281;
constexpr uint32_t kLogOut = 0x10;

enum eSubInput : uint64_t {
  kSubFpcAfe = 0,
  kSubAfe = 1,
  kSubShiftMap = 2,
};

bool HasData(uint64_t count, CBuffer* const* buffers, uint64_t i) {
  return i < count && buffers[i] != nullptr && buffers[i]->Data() != nullptr;
}

Rect RectOf(const sCIspRect& r) {
  return Rect{static_cast<int32_t>(r.x), static_cast<int32_t>(r.y), static_cast<int32_t>(r.width),
              static_cast<int32_t>(r.height)};
}
Rect RectOf(const sAFEWindow& r) {
  return Rect{static_cast<int32_t>(r.x), static_cast<int32_t>(r.y), static_cast<int32_t>(r.width),
              static_cast<int32_t>(r.height)};
}

bool NonEmpty(const Rect& r) { return r.width > 0 && r.height > 0; }

// Both rectangles must be non-empty: an empty one at the origin would still stretch the box to (0,
// 0). For example, (10, 10, 20, 20) and (40, 5, 10, 10) give (10, 5, 40, 25).
Rect Bounding(const Rect& a, const Rect& b) {
  const int32_t x0 = std::min(a.x, b.x);
  const int32_t y0 = std::min(a.y, b.y);
  const int32_t x1 = std::max(a.x + a.width, b.x + b.width);
  const int32_t y1 = std::max(a.y + a.height, b.y + b.height);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

/// The region message to the focus-engine processing filter.
struct sRegionMessage {
  int32_t rect[4];  // x, y, width, height
  uint16_t verticalMode;
  uint8_t reserved[2];
};
static_assert(sizeof(sRegionMessage) == 0x14);

FrameInfo::ShiftMap ShiftMapOf(const sMetaPdafInputs& p) {
  // The map's samples are 16-bit: a row holds stride / 2 of them, and the block holds size /
  // stride rows.
  FrameInfo::ShiftMap s{};
  s.stride = static_cast<uint16_t>(p.shiftMapStride);
  s.x = static_cast<int32_t>(p.shiftMapStartX);
  s.y = static_cast<int32_t>(p.shiftMapStartY);
  s.width = static_cast<int32_t>(p.shiftMapEndX - p.shiftMapStartX);
  s.height = static_cast<int32_t>(p.shiftMapEndY - p.shiftMapStartY);
  // For example, a stride of 128 and a size of 6144 give 64 samples in each of 48 rows. A stride
  // of 0 gives no rows instead of a division by zero.
  s.mapWidth = static_cast<int32_t>(p.shiftMapStride / 2);
  s.mapHeight = p.shiftMapStride != 0 ? static_cast<int32_t>(p.shiftMapSize / p.shiftMapStride) : 0;
  s.bias = static_cast<int16_t>(p.shiftMapBias);
  s.scale = static_cast<uint16_t>(p.shiftMapScale);
  return s;
}

}  // namespace

CPDAF::CPDAF(const char* name, vrm::CObject* parent, int priority, uint64_t channelCount)
    : CMultiFilter(name, parent, priority, channelCount, channelCount, 1, 1, kSubInputs,
                   kSubOutputs, 1),
      taskPool(kTasks, PDAF::PixelEngine::kProtocolRemoteNonBlocking) {
  supported = PDAF::PixelEngine::TaskPool::isSupported() ? 1 : 0;
  taskPool.logging = logging;
  taskCount = std::min<uint64_t>(kTasks, kChannels);
  for (uint64_t i = 0; i < taskCount; ++i) {
    taskSemaphores[i] = vrm::SignalAcquire();
  }
  if (vrm::CResourcePool::instance != nullptr) {
    resource = vrm::CResourcePool::instance->Acquire();
  }
  // Comes after the semaphores are acquired, since it is handed their array and count.
  Spawn(kStackBytes, {taskSemaphores, taskCount});
  TraceEventMark(kTracePdafCreated);
}

// The filter's task uses the channels, so it is ended before they are deleted. A resource of 0
// means that none is held.
CPDAF::~CPDAF() {
  CmdTaskDie();
  for (PDAF::Channel*& c : channels) {
    delete c;
    c = nullptr;
  }
  delete trace;
  if (resource != 0 && vrm::CResourcePool::instance != nullptr) {
    vrm::CResourcePool::instance->Return(resource);
  }
}

int CPDAF::DbgLevelSet(int level) { return std::exchange(debugLevel, level); }

CPDAF::sSettings CPDAF::SettingsGet() const {
  sSettings s{};
  s.logging = logging;
  s.multiCamBehavior = multiCamBehavior;
  s.multiCamOverride = multiCamOverride;
  s.recordedROIs = recordedROIs;
  s.histoIIROverride = histoIIROverride;
  std::copy(std::begin(traceFlags), std::end(traceFlags), s.traceFlags);
  std::copy(std::begin(debugFlags), std::end(debugFlags), s.debugFlags);
  s.intent = intent;
  std::copy(std::begin(objectCategoryStates), std::end(objectCategoryStates),
            s.objectCategoryStates);
  s.focusHintActive = focusHintActive;
  std::copy(std::begin(focusHintCount), std::end(focusHintCount), s.focusHintCount);
  std::copy(std::begin(visibleRects), std::end(visibleRects), s.visibleRects);
  std::copy(std::begin(userROIs), std::end(userROIs), s.userROIs);
  std::copy(std::begin(userROITypes), std::end(userROITypes), s.userROITypes);
  return s;
}

// Creates the channel on first use and hands it the current logging and debug flags, so values set
// before it existed are not lost.
PDAF::Channel* CPDAF::ChannelMake(uint64_t c) {
  if (channels[c] == nullptr) {
    channels[c] = new PDAF::Channel(c, &roiManagers[c]);
    channels[c]->setLogging(logging);
    channels[c]->debugFlags = debugFlags[c];
  }
  return channels[c];
}

// Makes only channels 0 and 1; the others stay null until ChannelMake runs for them, which is why
// the handlers test an entry before using it.
void CPDAF::Started() {
  taskPool.init(this, taskSemaphores);
  taskPool.logging = logging;
  ChannelMake(0);
  ChannelMake(1);
}

void CPDAF::Stopped() {
  // The channels' tasks end first (a bounded wait for the host), then the pool.
  for (PDAF::Channel*& c : channels) {
    if (c != nullptr) {
      c->stop();
      delete c;
      c = nullptr;
    }
  }
  taskPool.deinit();
  delete trace;
  trace = nullptr;
}

// Each channel owns one bit of the mask (channel 2 has the value 4). A start sets that bit again
// and restarts the hint count.
void CPDAF::ChannelStarted(uint64_t c) {
  if (c >= kChannels) {
    return;
  }
  focusHintActive |= uint64_t{1} << c;
  focusHintCount[c] = 0;
}

// Forgets the channel's rectangles and ROI type, but keeps the channel object: it is stopped
// first, then reset, and can serve the next start. Stopped is what deletes it.
void CPDAF::ChannelStopped(uint64_t c) {
  if (c >= kChannels) {
    return;
  }
  visibleRects[c] = Rect{};
  userROIs[c] = Rect{};
  userROITypes[c] = PDAF::kRoiDefault;
  if (channels[c] != nullptr) {
    channels[c]->stop();
    channels[c]->reset();
  }
}

bool CPDAF::isEnabled(uint64_t c) const {
  return c < kChannels && channels[c] != nullptr && channels[c]->configured != 0;
}

uint32_t CPDAF::Behavior() const {
  return multiCamOverride != kMultiCamUnset ? multiCamOverride : multiCamBehavior;
}

// Pins are numbered channel by channel, three to each: pin 7 is channel 2, sub-input 1. The base
// handler runs for every pin, also when the channel is missing or not configured.
void CPDAF::BufferProcessor(uint64_t pin, uint64_t count, CBuffer** buffers, uint64_t size,
                            void* payload) {
  const uint64_t c = pin / kSubInputs;
  const uint64_t sub = pin % kSubInputs;
  if (c < kChannels && channels[c] != nullptr && channels[c]->configured != 0) {
    Frame(c, sub, count, buffers);
  }
  CMultiFilter::BufferProcessor(pin, count, buffers, size, payload);
}

// Each sub-input has its own buffer order: the shift map has its metadata at index 2, the other
// two have it at index 0 with the data after it. A frame that lacks the needed buffers leaves
// early with -1 and posts neither outputs nor a region message.
void CPDAF::Frame(uint64_t c, uint64_t sub, uint64_t count, CBuffer** buffers) {
  PDAF::Channel& ch = *channels[c];
  const sMetaData* metadata = nullptr;
  int result = PDAF::kProcessNothing;
  if (sub == kSubShiftMap) {
    if (!HasData(count, buffers, 0) || !HasData(count, buffers, 2)) {
      OutLine(c, -1, HasData(count, buffers, 2) ? buffers[2]->Data<sMetaData>() : nullptr);
      return;
    }
    metadata = buffers[2]->Data<sMetaData>();
    prepareChannel(*metadata, c);
    const FrameInfo::ShiftMap map = ShiftMapOf(metadata->pdaf);
    ch.makeFrameInfo(*metadata, nullptr, nullptr, &map, frameInfo);
    result = ch.process(frameInfo, PDAF::PixelEngine::kInputShiftMap, buffers, taskPool);
    PostRegionMessage(c);
  } else if (sub == kSubAfe) {
    if (!HasData(count, buffers, 0) || !HasData(count, buffers, 1)) {
      OutLine(c, -1, HasData(count, buffers, 0) ? buffers[0]->Data<sMetaData>() : nullptr);
      return;
    }
    metadata = buffers[0]->Data<sMetaData>();
    // Nothing is posted or printed on this path, so the frame does not give a second result beside
    // the one from the shift map's sub-input.
    if (metadata->pdaf.shiftMapPresent != 0 && ch.useShiftMap()) {
      return;  // the shift map decides this frame
    }
    prepareChannel(*metadata, c);
    FrameInfo::AFE afe{};
    afe.windowA = RectOf(metadata->afeProc.windowA);
    afe.windowB = RectOf(metadata->afeProc.windowB);
    // The engine's ROI type word is the vertical-mode word that the focus-engine processing
    // filter wrote for this frame: it chooses the window record and whether the focus map runs.
    afe.roiType = static_cast<int32_t>(metadata->afeProc.verticalMode);
    afe.afRect = afe.windowA;
    afe.statsRect = RectOf(metadata->afeProc.pdpCrop[0]);
    const FrameInfo::FPC fpc{};
    ch.makeFrameInfo(*metadata, &afe, &fpc, nullptr, frameInfo);
    result = ch.process(frameInfo, PDAF::PixelEngine::kInputAfe, buffers + 1, taskPool);
    ch.processFocusMap(frameInfo, PDAF::PixelEngine::kInputAfe, buffers + 1, taskPool);
    PostRegionMessage(c);
  } else {
    const bool pairA = HasData(count, buffers, 1) && HasData(count, buffers, 2);
    const bool pairB = HasData(count, buffers, 3) && HasData(count, buffers, 4);
    if (!HasData(count, buffers, 0) || (!pairA && !pairB)) {
      OutLine(c, -1, HasData(count, buffers, 0) ? buffers[0]->Data<sMetaData>() : nullptr);
      return;
    }
    metadata = buffers[0]->Data<sMetaData>();
    if (metadata->pdaf.shiftMapPresent != 0 && ch.useShiftMap()) {
      return;
    }
    prepareChannel(*metadata, c);
    FrameInfo::AFE afe{};
    afe.windowA = RectOf(metadata->afeProc.windowA);
    afe.windowB = RectOf(metadata->afeProc.windowB);
    afe.roiType = static_cast<int32_t>(metadata->afeProc.verticalMode);
    FrameInfo::FPC fpc{};
    fpc.windowA = RectOf(metadata->pdaf.correctionWindow[0]);
    fpc.windowB = RectOf(metadata->pdaf.correctionWindow[1]);
    const Rect s0 = RectOf(metadata->afeProc.pdpCrop[0]);
    const Rect s1 = RectOf(metadata->afeProc.pdpCrop[1]);
    afe.statsRect = NonEmpty(s0) && NonEmpty(s1) ? Bounding(s0, s1)
                    : NonEmpty(s0)               ? s0
                    : NonEmpty(s1)               ? s1
                                                 : Rect{};
    int type = PDAF::kTypeNone;
    CBuffer* const* list = nullptr;
    bool update = true;
    // The windows choose the job: A alone needs buffers 1 and 2, both windows need all four, and B
    // alone needs 3 and 4. If a needed pair is missing, the channel is not run and the result
    // stays kProcessNothing, so its outputs are still posted below. With no window at all, update
    // stays true and the channel runs with kTypeNone and no list.
    const bool a = NonEmpty(afe.windowA);
    const bool b = NonEmpty(afe.windowB);
    if (a && !b) {
      afe.afRect = afe.windowA;
      type = PDAF::PixelEngine::kInputFpcAfe;
      list = buffers + 1;
      update = pairA;
    } else if (a && b) {
      afe.afRect = Bounding(afe.windowA, afe.windowB);
      type = PDAF::PixelEngine::kInputFpcAfeDual;
      list = buffers + 1;
      update = pairA && pairB;
    } else if (b) {
      afe.afRect = afe.windowB;
      // A job of one plane uses the first window, so B's windows move into A's place, and the list
      // starts at B's buffers to match.
      std::swap(afe.windowA, afe.windowB);
      std::swap(fpc.windowA, fpc.windowB);
      type = PDAF::PixelEngine::kInputFpcAfe;
      list = buffers + 3;
      update = pairB;
    }
    if (update) {
      ch.makeFrameInfo(*metadata, &afe, &fpc, nullptr, frameInfo);
      result = ch.process(frameInfo, type, list, taskPool);
      // Without windows the AF rectangle is empty, so this only drops a map that was kept.
      ch.processFocusMap(frameInfo, type, list, taskPool);
      PostRegionMessage(c);
    }
  }
  if (result != PDAF::kProcessRunning) {
    PostOutputs(c);
  }
  OutLine(c, result, metadata);
}

void CPDAF::PostRegionMessage(uint64_t c) {
  const uint64_t output = OutputIndexGet(c, 0, 1);
  if (Output(output) == nullptr) {
    return;
  }
  const PDAF::Channel& ch = *channels[c];
  const sRegionMessage message{
      {ch.regionRect.x, ch.regionRect.y, ch.regionRect.width, ch.regionRect.height},
      ch.afeVerticalMode(),
      {}};
  // Sent without waiting, so a slow receiver does not hold up the filter's task. The sequence
  // counter is shared by the channels.
  Deliver(output, vrm::vrmMsg::Data(&message, sizeof message, outputSequence++), vrm::kNoWait);
}

// Behaviours 1 to 5 post this channel's own result; 6 and 7 hand over to postOutputMultiCam, which
// takes no channel. Any other value, such as kMultiCamUnset, posts nothing.
void CPDAF::PostOutputs(uint64_t c) {
  const uint32_t behaviour = Behavior();
  if (behaviour >= kMultiCamMasterOnly && behaviour <= kMultiCamAny) {
    PDAF::Channel& ch = *channels[c];
    ch.controller.forced = 0;
    const PDAF::Output out = ch.getOutput();
    postOutputToCAF(c, false, out);
    if (recordedROIs != 0) {
      publishFocusRects(c, static_cast<uint32_t>(out.frame.frameIndex), out.inFocusRoi,
                        recordedROIs);
    }
  } else if (behaviour == kMultiCamAll || behaviour == kMultiCamWideMaster) {
    postOutputMultiCam();
  }
}

// A finished update prints its traces whether or not kLogOut is set; the flag controls only the
// output line. A running update prints nothing yet, because SignalProcessor does so when the
// update ends.
void CPDAF::OutLine(uint64_t c, int result, const sMetaData* metadata) {
  const PDAF::Channel& ch = *channels[c];
  if (result == PDAF::kProcessFinished) {
    if (logging & kLogOut) {
      printOutputLine("OUT", c, ch.getOutput(), false, nullptr);
    }
    printTraces(c, traceFlags[c]);
  } else if (result == PDAF::kProcessRunning) {
    return;
  } else if (logging & kLogOut) {
    // An early exit (-1) or a skipped frame: named from its metadata when there is one.
    printOutputLine("OUT", c, ch.getOutput(), result < 0 && ch.ignoreUpdates != 0, metadata);
  }
}

// Offers the signal to the channels in turn, and the first one to claim it ends the search. A
// claimed signal that does not finish an update posts nothing. The result is 0 once a channel or
// an abandoned task has taken the signal, and -1 when none does.
int CPDAF::SignalProcessor(vrm::Semaphore signal) {
  for (uint64_t c = 0; c < kChannels; ++c) {
    PDAF::Channel* ch = channels[c];
    bool finished = false;
    if (ch == nullptr || !ch->handleSignal(signal, finished)) {
      continue;
    }
    if (finished) {
      PostOutputs(c);
      if (logging & kLogOut) {
        printOutputLine("OUT", c, ch->getOutput(), ch->ignoreUpdates != 0, nullptr);
      }
      printTraces(c, traceFlags[c]);
    }
    return 0;
  }
  // A task that a stop abandoned while the host held its request: its answer releases it.
  for (uint64_t i = 0; i < taskPool.count; ++i) {
    PDAF::PixelEngine::Task& t = taskPool.tasks[i];
    bool ok = false;
    bool released = false;
    if (t.abortRequested != 0 && t.handleSignal(signal, ok, released)) {
      return 0;
    }
  }
  CLogger::Print("PDAF:CH?    %-10s (UNKNOWN)\n", "SIGRECV");
  return -1;
}

}  // namespace irisk
