// The keypoint filter's life and commands: its channel records, the held configuration buffer, and
// the properties.

#include "irisk/keypoint/CKeypoint.h"

#include <algorithm>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/proxies/algo_commands.h"
#include "irisk/records/keypoint_records.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kMessageAlignment = 8;
using sPropertyRecord = sChannelCommand<sPropertyArgs>;
// The record crosses CmdCall as an untyped pointer, so the build stops if the id or the value
// moves from bytes 16 and 20.
static_assert(offsetof(sPropertyRecord, args.id) == 16 &&
              offsetof(sPropertyRecord, args.value) == 20);

}  // namespace

CKeypoint::CKeypoint(const char* name, vrm::CObject* parent, int priority, uint32_t messages,
                     uint64_t channels)
    : CMultiFilter(name, parent, priority, channels, channels, 1, 1, 1, 1, 1),
      messageCount_(messages),
      messagePool_(static_cast<int>(messages), kMessageBytes, kMessageAlignment),
      channelCount_(channels) {}

CKeypoint::~CKeypoint() { ReleaseOutputBuffer(); }

// Takes a buffer from the channel's pool without waiting. On success heldBuffer_ and heldRecord_
// are both set; on failure both are null. With no pool, a buffer that is already held is used
// again. With a pool, heldBuffer_ is overwritten, so the caller must have let go of the earlier
// buffer.
bool CKeypoint::RequestOutputBuffer(uint64_t channel) {
  if (vrm::CBufferPool* pool = Pool(PoolIndexGet(channel, 0, 0))) {
    heldBuffer_ = pool->Get(vrm::kNoWait);
    heldRecord_ = nullptr;
  }
  if (heldBuffer_ == nullptr) {
    return false;
  }
  heldBuffer_->PayloadSet(sizeof(sKeypointConfigRecord));
  // A buffer too small for the whole record yields no record pointer and is given back just below,
  // so nobody writes past its end.
  heldRecord_ = heldBuffer_->Size() >= sizeof(sKeypointConfigRecord)
                    ? heldBuffer_->Data<sKeypointConfigRecord>()
                    : nullptr;
  if (heldRecord_ == nullptr) {
    ReleaseOutputBuffer();
    return false;
  }
  return true;
}

// Clearing both pointers makes a second call do nothing, which the destructors rely on: the
// derived one calls this and the base one calls it again.
void CKeypoint::ReleaseOutputBuffer() {
  if (heldBuffer_ != nullptr) {
    heldBuffer_->Release();
  }
  heldBuffer_ = nullptr;
  heldRecord_ = nullptr;
}

CKeypointWexa::CKeypointWexa(const char* name, vrm::CObject* parent, int priority,
                             uint32_t messages, uint64_t channels)
    : CKeypoint(name, parent, priority, messages, channels) {
  // The records are allocated and filled before Spawn, since CmdProcessor indexes them.
  records_ = new sChannelRecord[channels];
  std::fill_n(records_, channels, kChannelDefaults);
  Spawn(kStackSize);
}

CKeypointWexa::~CKeypointWexa() {
  // The task has to end before the records are deleted, because a command handled later would
  // reach freed memory.
  CmdTaskDie();
  ReleaseOutputBuffer();
  delete[] records_;
}

void CKeypointWexa::Started() {
  // Every start begins the loops again from the defaults; a fixed threshold lasts until here.
  std::fill_n(records_, channelCount_, kChannelDefaults);
  // A buffer held over from an earlier run goes back, so the new run does not continue with its
  // record.
  ReleaseOutputBuffer();
  CKeypoint::Started();
}

void CKeypointWexa::Stopped() { CKeypoint::Stopped(); }

void CKeypointWexa::ChannelStarted(uint64_t channel) { CKeypoint::ChannelStarted(channel); }

void CKeypointWexa::ChannelStopped(uint64_t channel) { CKeypoint::ChannelStopped(channel); }

// The channel record is not touched here: the arguments travel in a command, and CmdProcessor
// applies them.
int CKeypointWexa::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
  sPropertyRecord record{
      .channel = channel, .applyNow = 1, .reserved = 0, .args = {.id = property, .value = value}};
  return CmdCall(kCmdPropertyWrite, &record);
}

int CKeypointWexa::PropertyRead(uint64_t channel, uint32_t property, uint32_t* value) {
  // The value starts at 0 and CmdProcessor overwrites it in place. For an unknown property or a
  // channel out of range it stays 0, and the caller receives that 0 if the call itself succeeds.
  sPropertyRecord record{
      .channel = channel, .applyNow = 1, .reserved = 0, .args = {.id = property, .value = 0}};
  const int result = CmdCall(kCmdPropertyRead, &record);
  if (result == 0 && value != nullptr) {
    *value = record.args.value;
  }
  return result;
}

void CKeypointWexa::PropertySet(sChannelRecord& record, uint32_t property, uint32_t value) {
  switch (property) {
    case ISP_PROPERTY_KEYPOINT_DUMP:
      record.dumpRequest = value;
      break;
    case ISP_PROPERTY_KEYPOINT_RESET_THRESH:
      vrm::CLogger::Print("ISP_PROPERTY_KEYPOINT_RESET_THRESH\n");
      // The request is raised whatever the value, so writing 0 also asks for a reset.
      record.resetThresholdRequest = 1;
      break;
    case ISP_PROPERTY_KEYPOINT_RESPONSE_SHIFT:
      // The bits are kept as a signed number: 0xFFFFFFFF is stored as -1, and PropertyGet casts it
      // back to 0xFFFFFFFF.
      record.forcedResponseShift = static_cast<int32_t>(value);
      break;
    case ISP_PROPERTY_KEYPOINT_KEYOUT_SHIFT:
      record.forcedKeyOutShift = static_cast<int32_t>(value);
      break;
    case ISP_PROPERTY_KEYPOINT_FIXED_THRESH:
      record.fixedThreshold = value;
      // A separate flag marks the threshold as set, so a fixed threshold of 0 differs from none.
      record.fixedThresholdSet = 1;
      break;
    case ISP_PROPERTY_KEYPOINT_OVERLAY:
      // Stored as 0 or 1, so a write of 5 reads back as 1. The flag belongs to the channel, but
      // the display switch below is given no channel, so the last write from any channel decides
      // it. Without a service only the flag changes.
      record.overlayEnable = value != 0 ? 1 : 0;
      if (CROIService::instance != nullptr) {
        CROIService::instance->DisplayEnable(DISPLAY_ID_KEYPOINTS, value != 0);
      }
      break;
    case ISP_PROPERTY_KEYPOINT_LOW_MAGNITUDE:
      record.lowMagnitude = value;
      break;
    case ISP_PROPERTY_KEYPOINT_HIGH_MAGNITUDE:
      record.highMagnitude = value;
      break;
    case ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH:
      record.adaptiveThresholds = value != 0 ? 1 : 0;
      break;
    case ISP_PROPERTY_KEYPOINT_ADAPTIVE_SHIFT:
      record.adaptiveShift = value != 0 ? 1 : 0;
      break;
    default:
      break;  // not the filter's: ignored
  }
}

// Returns the stored fields, after the changes PropertySet made to them, not the words that were
// written. A new property needs a case in both switches, or its writes are ignored or its reads
// find nothing.
bool CKeypointWexa::PropertyGet(const sChannelRecord& record, uint32_t property,
                                uint32_t* value) const {
  switch (property) {
    case ISP_PROPERTY_KEYPOINT_DUMP:
      *value = record.dumpRequest;
      return true;
    case ISP_PROPERTY_KEYPOINT_RESET_THRESH:
      *value = record.resetThresholdRequest;
      return true;
    case ISP_PROPERTY_KEYPOINT_RESPONSE_SHIFT:
      *value = static_cast<uint32_t>(record.forcedResponseShift);
      return true;
    case ISP_PROPERTY_KEYPOINT_KEYOUT_SHIFT:
      *value = static_cast<uint32_t>(record.forcedKeyOutShift);
      return true;
    case ISP_PROPERTY_KEYPOINT_FIXED_THRESH:
      *value = record.fixedThreshold;
      return true;
    case ISP_PROPERTY_KEYPOINT_OVERLAY:
      *value = record.overlayEnable;
      return true;
    case ISP_PROPERTY_KEYPOINT_LOW_MAGNITUDE:
      *value = record.lowMagnitude;
      return true;
    case ISP_PROPERTY_KEYPOINT_HIGH_MAGNITUDE:
      *value = record.highMagnitude;
      return true;
    case ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH:
      *value = record.adaptiveThresholds;
      return true;
    case ISP_PROPERTY_KEYPOINT_ADAPTIVE_SHIFT:
      *value = record.adaptiveShift;
      return true;
    default:
      return false;  // the value is left as it came
  }
}

int CKeypointWexa::CmdProcessor(uint64_t type, uint64_t /*length*/, uint64_t /*room*/,
                                void* arguments) {
  // Only the two property commands are handled. Any other type is acknowledged with -1 before
  // anything looks at its arguments, whose layout is not known here.
  if (type != kCmdPropertyWrite && type != kCmdPropertyRead) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  }
  auto* record = static_cast<sPropertyRecord*>(arguments);
  // This test must come before records_ is indexed. With two channels, 0 and 1 pass, while 2
  // returns 0 and leaves the arguments unchanged.
  if (record->channel >= channelCount_) {
    return 0;  // another channel's: ignored
  }
  sChannelRecord& channel = records_[record->channel];
  if (type == kCmdPropertyWrite) {
    PropertySet(channel, record->args.id, record->args.value);
  } else {
    // The answer goes straight into the caller's record, where PropertyRead picks it up. The bool
    // is not passed on, so an unknown id still returns 0.
    PropertyGet(channel, record->args.id, &record->args.value);
  }
  return 0;
}

}  // namespace irisk
