// The capture core's commands: which are answered at once, which are acknowledged with no
// effect, and the deferred executions of the sensor-facing settings, which run at once or wait
// for the trigger so that a group of settings reaches the sensor as one update.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/containers/CMsgQueue.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using Kind = CImageCaptureCore::eCmdKind;

constexpr uint64_t kFirstTabled = 2;
constexpr uint64_t kLastTabled = 222;
constexpr size_t kArgsOffset = sizeof(sChannelCommand<sNoArguments>);
constexpr size_t kApplyNowOffset = 8;
constexpr int kReady = 0;
constexpr int kHeld = 1;

// The manual exposure records.
constexpr uint16_t kGainUnity = 256;
constexpr uint32_t kProjectorExposureWord = 0xCA1B;  // asks for the projector's own exposure
constexpr float kSecondExposureUs = 16085.0f;        // the split readout's second exposure
constexpr uint32_t kPassThroughUnset = 0xDEADBEEF;
constexpr uint16_t kAEFlagsManualExposureGain = 0x3E;  // exposure, gains and frame length
constexpr uint16_t kAEFlagsFrameRate = 0x1E;           // exposure, two gains and frame length
constexpr uint64_t kFrameLengthGuardLines = 4;

// Acknowledged with no effect.
constexpr uint8_t kNoEffect[] = {14,  15,  38,  44,  82,  83,  100, 106, 108, 109, 111, 112, 113,
                                 114, 115, 116, 122, 128, 129, 135, 155, 166, 169, 184, 222};
// Deferred executions, or refused as unknown by the deferral.
constexpr uint8_t kDeferred[] = {4,   5,   6,   10,  16,  18,  20,  21,  22,  23,  24,
                                 25,  30,  43,  45,  46,  63,  89,  93,  94,  97,  102,
                                 103, 104, 107, 118, 119, 120, 121, 134, 153, 154, 164,
                                 165, 167, 168, 172, 179, 197, 209, 213, 215, 218};

struct sKindTable {
  Kind kinds[kLastTabled - kFirstTabled + 1] = {};
  constexpr sKindTable() {
    for (Kind& kind : kinds) {
      kind = Kind::kCmdImmediate;
    }
    for (uint8_t number : kNoEffect) {
      kinds[number - kFirstTabled] = Kind::kCmdNone;
    }
    for (uint8_t number : kDeferred) {
      kinds[number - kFirstTabled] = Kind::kCmdDeferred;
    }
  }
};
constexpr sKindTable kKinds;

/// The arguments of a command record, when the record holds them whole.
template <typename Command>
const typename Command::Arguments* ArgsIn(uint64_t length, const uint8_t* record) {
  if (length < kArgsOffset + sizeof(typename Command::Arguments)) {
    return nullptr;
  }
  return &reinterpret_cast<const tChannelRecord<Command>*>(record)->args;
}

struct sHandlerRow {
  uint8_t number;
  CImageCaptureCore::CmdHandler handler;
};

}  // namespace

CImageCaptureCore::eCmdKind CImageCaptureCore::CmdKindOf(uint64_t type) {
  if (type < kFirstTabled || type > kLastTabled) {
    return kCmdDeferred;
  }
  return kKinds.kinds[type - kFirstTabled];
}

int CImageCaptureCore::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                    void* arguments) {
  if (static_cast<int64_t>(type) < 0) {
    return 0;  // the framework's own
  }
  switch (CmdKindOf(type)) {
    case kCmdNone:
      return 0;
    case kCmdImmediate:
      CmdImmediate(type, length, room, arguments);
      return 0;
    case kCmdDeferred:
      break;
  }
  return CmdProcessorCommon(type, length, arguments);
}

int CImageCaptureCore::CmdProcessorCommon(uint64_t type, uint64_t length, void* arguments) {
  // Every command ends by draining the ready queue, so a new one always finds it empty.
  static constexpr sHandlerRow kHandlers[] = {
      {0, &CImageCaptureCore::CmdTrigger},
      {1, &CImageCaptureCore::CmdReset},
      {4, &CImageCaptureCore::CmdConfigurationSet},
      {5, &CImageCaptureCore::CmdCaptureSet},
      {6, &CImageCaptureCore::CmdCaptureConfig},
      {10, &CImageCaptureCore::CmdFocusPositionSet},
      {16, &CImageCaptureCore::CmdStreamingModeSet},
      {18, &CImageCaptureCore::CmdExposureTimeSet},
      {20, &CImageCaptureCore::CmdInitExposureTimeSet},
      {21, &CImageCaptureCore::CmdAGCSet},
      {22, &CImageCaptureCore::CmdSDGCSet},
      {23, &CImageCaptureCore::CmdDGCSet},
      {24, &CImageCaptureCore::CmdFrameRateSet},
      {25, &CImageCaptureCore::CmdTestPatternConfig},
      {30, &CImageCaptureCore::CmdWarmStartupSet},
      {43, &CImageCaptureCore::CmdSifConfig},
      {46, &CImageCaptureCore::CmdSetfileInfoSet},
      {63, &CImageCaptureCore::CmdLSCTableSourceSet},
      {89, &CImageCaptureCore::CmdInitFrameRateSet},
      {93, &CImageCaptureCore::CmdExposureGainSet},
      {94, &CImageCaptureCore::CmdExposureGainProjectorSet},
      {102, &CImageCaptureCore::CmdAccepted},
      {103, &CImageCaptureCore::CmdAccepted},
      {120, &CImageCaptureCore::CmdAccepted},
      {134, &CImageCaptureCore::CmdSetImageOrientation},
      {153, &CImageCaptureCore::CmdPreviewStreamSet},
      {154, &CImageCaptureCore::CmdQudraFullResCaptureEnable},
      {164, &CImageCaptureCore::CmdStatsUseSlinForBLC},
      {165, &CImageCaptureCore::CmdQuadraFullResCaptureConfig},
      {167, &CImageCaptureCore::CmdCapturePrepare},
      {168, &CImageCaptureCore::CmdAFStatConfig},
      {197, &CImageCaptureCore::CmdMultiCamFOVDeltaSet},
      {222, &CImageCaptureCore::CmdAccepted},
  };
  const auto* row = std::find_if(std::begin(kHandlers), std::end(kHandlers),
                                 [type](const sHandlerRow& r) { return r.number == type; });
  uint64_t channel = 0;
  std::memcpy(&channel, arguments, std::min<uint64_t>(length, sizeof channel));
  if (row == std::end(kHandlers)) {
    VRM_ERROR_AT(DbgLevel(), "Unknown command - ch %zu id %zu", static_cast<size_t>(channel),
                 static_cast<size_t>(type));
    Refuse(-1);
    return -1;
  }
  // A record longer than a block holds, or too short for its apply-now flag, is refused whole.
  if (length > kCmdPayloadMax || length <= kApplyNowOffset) {
    Refuse(-1);
    return -1;
  }
  if (commandPool_->Count() == 0) {
    vrm::CLogger::Print("Error, no messages, dropping this command id=%zd \n",
                        static_cast<ptrdiff_t>(type));
    Refuse(-1);
    return -1;
  }
  sCmdBlock block{};
  block.handler = row->handler;
  std::memcpy(block.record, arguments, length);
  // The commands that their handler answers keep their own handle.
  if (type == ic_cmd::StreamingModeSet::code || type == ic_cmd::CapturePrepare::code) {
    block.command = DeferCurrent();
  }
  const bool applyNow = block.record[kApplyNowOffset] != 0;
  if (type == 0) {
    // The trigger releases every held setting, in arrival order, ahead of itself.
    while (vrm::CMsgQueue::sEntry* held = commandQueues_[kHeld]->GetCmd()) {
      commandQueues_[kReady]->Put(held);
    }
  }
  if (EventQueueCmd(type, block, length) != 0) {
    // A full queue refuses the command, and one whose handler would have answered it is
    // answered now; the trigger's own block refused after eight released ones is no failure.
    if (type != 0) {
      Answer(block.command, -1);
      Refuse(-1);
    }
    EventExeCmd(this);
    return type == 0 ? 0 : -1;
  }
  cmdStatus_ = 0;
  EventExeCmd(this);
  if (applyNow && cmdStatus_ != 0) {
    Refuse(cmdStatus_);
  }
  return 0;
}

int CImageCaptureCore::EventQueueCmd(uint64_t type, const sCmdBlock& block, uint64_t length) {
  vrm::CMsgQueue* queue = commandQueues_[block.record[kApplyNowOffset] != 0 ? kReady : kHeld];
  if (queue->Count() >= kCmdHeldMax) {
    return -1;
  }
  return queue->Put(type, offsetof(sCmdBlock, record) + length, &block,
                    &CImageCaptureCore::CmdBlockRun);
}

void CImageCaptureCore::CmdBlockRun(void* user, uint64_t, uint64_t length, void* payload) {
  auto* core = static_cast<CImageCaptureCore*>(user);
  auto* block = static_cast<sCmdBlock*>(payload);
  core->cmdStatus_ = (core->*(block->handler))(length - offsetof(sCmdBlock, record), block->record,
                                               block->command);
}

// The deferred executions.

int CImageCaptureCore::CmdReset(uint64_t, uint8_t*, vrm::sDeferredCmd&) {
  // A running capture keeps its state: the reset would drop the buffers it holds without
  // returning them, clear its frame request and reset the sensor interface under a frame in
  // flight. A suspend resets every channel this way and expects the streams to go on after the
  // resume.
  if (captureState_ == kCaptureStarted || captureState_ == kCaptureStreaming ||
      captureState_ == kCaptureStopping) {
    return 0;
  }
  ProcessReset();
  return 0;
}

int CImageCaptureCore::CmdCaptureConfig(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  if (length < kArgsOffset + sizeof captureConfig_) {
    return 1;
  }
  std::memcpy(captureConfig_, record + kArgsOffset, sizeof captureConfig_);
  captureConfigured_ = true;
  return 0;
}

int CImageCaptureCore::CmdConfigurationSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::ConfigurationSet>(length, record);
  CImageSensor* sensor = Sensor();
  // An index that the sensor does not have selects nothing.
  const sCImageSensorConfig* mode =
      args != nullptr && sensor != nullptr ? sensor->ConfigGet(args->value) : nullptr;
  if (mode == nullptr) {
    return 1;
  }
  configuration_ = args->value;
  sensor->ConfigUpdate(args->value);
  sensor->ImageDataRegionGet(args->value, &dataRegion_);
  outputWidth_ = mode->width;
  outputHeight_ = sensor->IsSifrOnGet(args->value) != 0 ? static_cast<uint16_t>(dataRegion_.height)
                                                        : mode->height;
  pixelFormatWord_ = mode->pixelFormat;
  // The processing windows start again from the whole picture of the new configuration.
  procWindows_.inputCrop = {0, 0, outputWidth_, outputHeight_};
  procWindows_.inputSize = {dataRegion_.width, dataRegion_.height};
  InitProcWindow(outputWidth_, outputHeight_);
  // Frames per second in 8.8 at the configuration's own frame length.
  maxFrameRate_ = static_cast<uint16_t>(
      std::min<uint64_t>(base::DivideOrZero(uint64_t{mode->pixelRate} * 256,
                                            uint64_t{mode->lineLength} * mode->frameLength),
                         0xFFFF));
  ComputeCameraCalData();
  return 0;
}

int CImageCaptureCore::CmdStreamingModeSet(uint64_t length, uint8_t* record,
                                           vrm::sDeferredCmd& command) {
  const auto* args = ArgsIn<ic_cmd::StreamingModeSet>(length, record);
  if (args == nullptr) {
    Answer(command, 1);
    return 1;
  }
  bool owner = true;
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    const sSystemConfig* config = configurator->SysConfigGet();
    const bool shared = (config->sharedSifMask >> channel_ & 1) != 0;
    owner = !shared || config->sharedSifOwner == static_cast<int64_t>(channel_);
  }
  if (owner && CheckBusySource()) {
    VRM_ERROR("SIF for %s still busy!", Name());
  }
  captureMode_ = static_cast<eStreamingMode>(args->value);
  Answer(command, 0);
  return 0;
}

int CImageCaptureCore::CmdCapturePrepare(uint64_t, uint8_t*, vrm::sDeferredCmd& command) {
  Answer(command, 0);
  return 0;
}

// The exposure settings. While the camera does not stream they are kept for the stream start;
// while it streams each becomes an exposure record for the sensor-update queue, with what the
// command leaves unset taken from the current frame.

sAEMetaData* CImageCaptureCore::ManualRecordStart() {
  sAEMetaData& record = manualRecord_;
  std::memset(&record, 0, sizeof record);
  if (meta_ != nullptr) {
    const sAEMetaData& current = meta_->ae;
    record.exposureClocks = current.exposureClocks;
    record.analogGain = current.analogGain;
    record.sensorDigitalGain = current.sensorDigitalGain;
    record.ispGain = current.ispGain;
    record.frameLengthLines = current.frameLengthLines;
    record.hdrRatio = current.hdrRatio;
    record.ratioA = current.ratioA;
    record.ratioB = current.ratioB;
    record.frameTag = current.frameTag;
  } else {
    record.exposureClocks = 1;
    record.analogGain = record.sensorDigitalGain = record.ispGain = kGainUnity;
    record.ratioA = record.ratioB = kGainUnity;
  }
  return &record;
}

uint32_t CImageCaptureCore::ManualFrameLength(uint32_t exposure, uint32_t rate) {
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  if (mode == nullptr) {
    return 0;
  }
  const uint64_t clock = sensor->MainClockGet();
  const uint64_t unit = mode->lineLength;
  if (rate != 0) {
    return static_cast<uint32_t>(base::DivideOrZero<uint64_t>(clock * 256 / rate, unit));
  }
  const uint64_t longest = base::DivideOrZero<uint64_t>(
      base::DivideOrZero<uint64_t>(clock * 256, mode->minFrameRate), unit);
  return static_cast<uint32_t>(std::min<uint64_t>(
      std::max<uint64_t>(mode->frameLength, base::DivideOrZero<uint64_t>(exposure, unit)),
      longest));
}

int CImageCaptureCore::ManualRecordEnque(sAEMetaData* record) {
  return AEUpdateSplitAndEnque(record, false) < 0 ? -1 : 0;
}

int CImageCaptureCore::CmdExposureTimeSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::ManualExposureTimeSet>(length, record);
  if (args == nullptr) {
    return 1;
  }
  if (!streaming_) {
    manualExposureTime_ = args->value;
    return 0;
  }
  CImageSensor* sensor = Sensor();
  if (flashSequence_ || sensor == nullptr) {
    return 0;
  }
  sAEMetaData* update = ManualRecordStart();
  update->exposureClocks =
      static_cast<uint32_t>(uint64_t{args->value} * sensor->MainClockGet() / 1000000);
  // The frame follows the new exposure rather than bound it.
  update->frameLengthLines = 0;
  update->flags = kAEFlagExposure;
  AdjustExposure(update, true);
  if (sensor->CurrentConfigGet() >= 0) {
    update->frameLengthLines = ManualFrameLength(update->exposureClocks, 0);
    update->flags |= kAEFlagFrameLength;
  }
  return ManualRecordEnque(update);
}

int CImageCaptureCore::CmdExposureGainSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::ManualExposureGainSet>(length, record);
  if (args == nullptr) {
    return 1;
  }
  uint32_t exposureUs = args->exposureTime;
  if (exposureUs == kProjectorExposureWord) {
    if (CStrobeDriver* projector = Projector()) {
      ProjectorSpec spec = {};
      projector->GetProjectorSpec(&spec);
      exposureUs = spec.minExposureUs;
    }
  }
  if (!streaming_) {
    manualExposureTime_ = exposureUs;
    manualSecondGain_ = args->secondGain;
    manualThirdGain_ = args->digitalGain;
    manualFrameRate_ = args->frameRate;
    return 0;
  }
  CImageSensor* sensor = Sensor();
  if (flashSequence_ || sensor == nullptr || sensor->CurrentConfigGet() < 0) {
    return 0;
  }
  const auto integration =
      static_cast<uint32_t>(uint64_t{exposureUs} * sensor->MainClockGet() / 1000000);
  const uint64_t periodUs = base::DivideOrZero<uint64_t>(256000000, args->frameRate);
  uint32_t offset = 0;
  uint32_t second = 0;
  const float lineTime = sensor->LineTimeGet();
  if (sensor->IsSifrOnGet(configuration_) != 0 &&
      (args->frameRate == 0 || integration + static_cast<uint64_t>(kSecondExposureUs) < periodUs)) {
    offset = lineTime > 0 ? static_cast<uint32_t>(kSecondExposureUs / lineTime) : 0;
    second = integration / 4;
  }
  const sAEMetaData* current = meta_ != nullptr ? &meta_->ae : nullptr;
  sAEMetaData* update = ManualRecordStart();
  update->exposureClocks = integration;
  update->frameLengthLines = ManualFrameLength(integration + second, args->frameRate);
  update->analogGain = args->analogGain;
  update->sensorDigitalGain = args->secondGain;
  update->ispGain = args->digitalGain;
  update->aeValueA = args->extra;
  update->aeValueB = current != nullptr ? current->aeValueB : kPassThroughUnset;
  update->sifrFrameBudget = offset;
  update->sifrActive = second != 0 ? 1 : 0;
  update->sifrExposureClocks = second;
  if (second != 0) {
    update->sifrAnalogGain = update->analogGain;
    update->sifrDigitalGain = update->sensorDigitalGain;
    update->sifrIspGain = update->ispGain;
  }
  update->flags = kAEFlagsManualExposureGain;
  AdjustExposure(update, false);
  AdjustAEGains(update);
  return ManualRecordEnque(update);
}

int CImageCaptureCore::CmdExposureGainProjectorSet(uint64_t length, uint8_t* record,
                                                   vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::ManualExposureGainProjectorSet>(length, record);
  if (args == nullptr) {
    return 1;
  }
  manualExposureTime_ = args->exposureTime;
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr || sensor->CurrentConfigGet() < 0) {
    return 0;
  }
  const auto integration =
      static_cast<uint32_t>(uint64_t{args->exposureTime} * sensor->MainClockGet() / 1000000);
  const sAEMetaData* current = meta_ != nullptr ? &meta_->ae : nullptr;
  sAEMetaData* update = ManualRecordStart();
  update->exposureClocks = integration;
  update->frameLengthLines = ManualFrameLength(integration, args->frameRate);
  update->analogGain = args->analogGain;
  update->sensorDigitalGain = args->secondGain;
  update->ispGain = args->digitalGain;
  if (args->projector != nullptr) {
    update->projector = *args->projector;
  }
  update->aeValueA = args->extra;
  update->aeValueB = current != nullptr ? current->aeValueB : kPassThroughUnset;
  update->flags = kAEFlagsManualExposureGain | kAEFlagProjector;
  AdjustExposure(update, false);
  AdjustAEGains(update);
  return ManualRecordEnque(update);
}

int CImageCaptureCore::CmdInitExposureTimeSet(uint64_t length, uint8_t* record,
                                              vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::InitExposureTimeSet>(length, record);
  if (args == nullptr) {
    return 1;
  }
  initExposureTime_ = args->value;
  return 0;
}

int CImageCaptureCore::CmdAGCSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::ManualAnalogGainSet>(length, record);
  if (args == nullptr) {
    return 1;
  }
  manualAnalogGain_ = args->value;
  if (Sensor() == nullptr) {
    return 0;
  }
  sAEMetaData* update = ManualRecordStart();
  update->analogGain = args->value;
  update->sensorDigitalGain = kGainUnity;
  update->ispGain = kGainUnity;
  update->flags = kAEFlagAnalogGain;
  AdjustAEGains(update);
  return ManualRecordEnque(update);
}

int CImageCaptureCore::ManualGainEnque(uint16_t sAEMetaData::*gain, uint16_t value, uint16_t flag) {
  if (Sensor() == nullptr) {
    return 0;
  }
  sAEMetaData* update = ManualRecordStart();
  update->*gain = value;
  update->flags = flag;
  return ManualRecordEnque(update);
}

int CImageCaptureCore::CmdSDGCSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::ManualSensorDigitalGainSet>(length, record);
  return args == nullptr
             ? 1
             : ManualGainEnque(&sAEMetaData::sensorDigitalGain, args->value, kAEFlagDigitalGain);
}

int CImageCaptureCore::CmdDGCSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::ManualDigitalGainSet>(length, record);
  return args == nullptr ? 1 : ManualGainEnque(&sAEMetaData::ispGain, args->value, kAEFlagIspGain);
}

int CImageCaptureCore::CmdFrameRateSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::ManualFrameRateSet>(length, record);
  if (args == nullptr || args->frameRate == 0) {
    return 1;  // no rate to run at
  }
  CImageSensor* sensor = Sensor();
  const sCImageSensorConfig* mode = sensor != nullptr && sensor->CurrentConfigGet() >= 0
                                        ? sensor->ConfigGet(configuration_)
                                        : nullptr;
  if (mode == nullptr) {
    return 0;
  }
  if (args->mode == 0 && maxFrameRate_ >= args->frameRate) {
    return 0;
  }
  // Without a frame yet the rate starts from a fresh exposure.
  sAEMetaData* update = ManualRecordStart();
  if (meta_ != nullptr) {
    std::memcpy(update, &meta_->ae, sizeof *update);
  }
  const uint64_t unit = mode->lineLength;
  const uint64_t stretched = base::DivideOrZero<uint64_t>(
      uint64_t{mode->frameLength} * mode->maxFrameRate, args->frameRate);
  // A record that never had an exposure holds the unset value in its place, which is no
  // integration to make room for (as one it would stretch the frame to minutes) nor one to send.
  const bool exposureKnown = update->exposureClocks != kNoValue;
  const uint64_t integrated =
      exposureKnown ? base::DivideOrZero<uint64_t>(update->exposureClocks, unit) : 0;
  const uint64_t lines = std::max({stretched, uint64_t{mode->frameLength}, integrated});
  update->frameLengthLines = static_cast<uint32_t>(std::min<uint64_t>(lines, 0xFFFFFFFF));
  update->flags = kAEFlagsFrameRate;
  if (exposureKnown) {
    const uint64_t room =
        lines > kFrameLengthGuardLines ? (lines - kFrameLengthGuardLines) * unit : 0;
    update->exposureClocks =
        static_cast<uint32_t>(std::min<uint64_t>(update->exposureClocks, room));
  } else {
    update->flags &= ~kAEFlagExposure;
  }
  const int result = ManualRecordEnque(update);
  // No frame is shorter than the configuration's own, so a faster rate than the configuration's
  // runs at the configuration's: the core keeps the rate its frames come at, by which the
  // frame-done watchdog, the flash's cool-off and the projector's checks are timed.
  const uint16_t rate =
      mode->maxFrameRate != 0 ? std::min(args->frameRate, mode->maxFrameRate) : args->frameRate;
  frameRate_ = rate;
  maxFrameRate_ = rate;
  return result;
}

// Stored settings.

int CImageCaptureCore::CmdTestPatternConfig(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::TestPatternConfig>(length, record);
  CImageSensor* sensor = Sensor();
  if (args == nullptr) {
    return 1;
  }
  const bool enable = args->first != 0;
  testPattern_ = enable ? args->second : -1;
  if (sensor != nullptr && sensor->NumTestPatternsGet() != 0) {
    sensor->TestPatternSet(args->second, enable);
  }
  return 0;
}

int CImageCaptureCore::CmdWarmStartupSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::WarmStartupSet>(length, record);
  if (args == nullptr) {
    return 1;
  }
  warmStart_ = args->value;
  return 0;
}

int CImageCaptureCore::CmdSifConfig(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::SensorInterfaceConfig>(length, record);
  if (args == nullptr) {
    return 1;
  }
  sifWord_ = (uint64_t{static_cast<uint8_t>(args->pixelFormat)} << 16) |
             (uint64_t{static_cast<uint32_t>(args->packType) & 0xF} << 32) |
             (uint64_t{args->mode & 0xF} << 36) | (uint64_t{args->value} << 48);
  return 0;
}

int CImageCaptureCore::CmdSetfileInfoSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::SetfileInfoSet>(length, record);
  if (args == nullptr || channel_ >= kChannels) {
    return 1;
  }
  setfileMainVersion[channel_] = args->first;
  setfileSubVersion[channel_] = args->second;
  return 0;
}

int CImageCaptureCore::CmdLSCTableSourceSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::LSCTableSourceSet>(length, record);
  if (args == nullptr) {
    return 1;
  }
  lscTableSource_ = args->value;
  return 0;
}

int CImageCaptureCore::CmdInitFrameRateSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::InitFrameRateSet>(length, record);
  if (args == nullptr) {
    return 1;
  }
  initFrameRate_ = args->value;
  frameRate_ = static_cast<uint16_t>(std::min<uint32_t>(args->value, 0xFFFF));
  TofFrameRateUpdate(args->value, 0);
  return 0;
}

int CImageCaptureCore::CmdSetImageOrientation(uint64_t length, uint8_t* record,
                                              vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::SetImageOrientation>(length, record);
  if (args == nullptr) {
    return 1;
  }
  imageOrientation_ = args->value;
  return 0;
}

int CImageCaptureCore::CmdPreviewStreamSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::PreviewStreamSet>(length, record);
  if (args == nullptr) {
    return 1;
  }
  previewStream_ = args->value;
  return 0;
}

int CImageCaptureCore::CmdQudraFullResCaptureEnable(uint64_t length, uint8_t* record,
                                                    vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::QudraFullResCaptureEnable>(length, record);
  if (args == nullptr) {
    return 1;
  }
  quadraFullResMode_ = args->value;
  return 0;
}

int CImageCaptureCore::CmdStatsUseSlinForBLC(uint64_t length, uint8_t* record, vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::StatsUseSlinForBLC>(length, record);
  if (args == nullptr) {
    return 1;
  }
  statsUseSlinForBLC_ = args->value;
  return 0;
}

int CImageCaptureCore::CmdMultiCamFOVDeltaSet(uint64_t length, uint8_t* record,
                                              vrm::sDeferredCmd&) {
  const auto* args = ArgsIn<ic_cmd::MultiCamFOVDeltaSet>(length, record);
  // A scale of 0 has no inverse.
  if (args == nullptr || args->first == 0 || args->second == 0) {
    return 1;
  }
  fovDelta_[0] = static_cast<float>(args->first) / 1024.0f;
  fovDelta_[1] = 1024.0f / static_cast<float>(args->first);
  fovDelta_[2] = static_cast<float>(args->second) / 1024.0f;
  fovDelta_[3] = 1024.0f / static_cast<float>(args->second);
  return 0;
}

}  // namespace irisk
