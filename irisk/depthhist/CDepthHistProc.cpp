// The depth-histogram filter: its proxies, its command table, the per-frame hand-back of a pool
// buffer and the projector-compliance report.

#include "irisk/depthhist/CDepthHistProc.h"

#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/tof_records.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "rtxc/rtxc.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using namespace depth_hist_cmd;  // NOLINT: the command table reads as one with it

constexpr int32_t kProcessFreqSet = algo_cmd::ProcessFreqSet::code;
constexpr uint64_t kInputSet = 0;
constexpr uint64_t kLoggedBuffer = 2;  // the log line names the set's third buffer

// The sensor's ToF outputs and the power supply's outputs that the report carries.
constexpr eTofOutputParam kTofHeadRoom{0};
constexpr eTofOutputParam kTofOutput1{1};
constexpr eTofOutputParam kTofOutput2{2};
constexpr ePowerOutputParam kPowerOutput0{0};
constexpr ePowerOutputParam kPowerOutput1{1};
constexpr ePowerOutputParam kPowerOutput2{2};

template <typename Command>
typename Command::Arguments& FilterArgs(void* record) {
  return static_cast<tFilterRecord<Command>*>(record)->args;
}

template <typename T>
T* PointerOf(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

}  // namespace

CDepthHistProc::CDepthHistProc(const char* name, vrm::CObject* parent, int priority)
    : CAFilterBase(name, parent, priority, 1, 1, 1) {
  Initialization();
  Spawn(kStackSize);
}

CDepthHistProc::~CDepthHistProc() { CmdTaskDie(); }

void CDepthHistProc::Initialization() { enabled_ = 0; }

void CDepthHistProc::Info() const {
  CAFilterBase::Info();
  InfoPrint("  enabled %d\n", static_cast<int>(enabled_));
}

void CDepthHistProc::Started() { CAFilterBase::Started(); }

void CDepthHistProc::Stopped() { CAFilterBase::Stopped(); }

// --- the proxies ---

int CDepthHistProc::SetupDeviceByChannel(unsigned channel, CImageSensor* sensor,
                                         CStrobeDriver* strobe) {
  sDevicesArgs args{.sensor = reinterpret_cast<uintptr_t>(sensor),
                    .strobe = reinterpret_cast<uintptr_t>(strobe)};
  return post<SetupDevice>(channel, true, &args);
}

int CDepthHistProc::EnableSet(bool enable, bool now) {
  sValueArgs<uint8_t> args{static_cast<uint8_t>(enable ? 1 : 0)};
  return postUnchannelled<depth_hist_cmd::EnableSet>(now, &args);
}

int CDepthHistProc::TofProjectorComplianceGet(unsigned long channel,
                                              sCIspTofProjectorCompliance* record) {
  sValueArgs<uint64_t> args{reinterpret_cast<uintptr_t>(record)};
  return post<depth_hist_cmd::TofProjectorComplianceGet>(channel, true, &args);
}

// --- the executor ---

int CDepthHistProc::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) {
  if (type == kProcessFreqSet || type > static_cast<uint64_t>(kLastCommand) || record == nullptr) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  }
  // The device commands carry the channel first, so their run-now mark lies behind it: they run
  // at once whatever it says.
  if (type == depth_hist_cmd::TofProjectorComplianceGet::code || type == SetupDevice::code) {
    Run(type, length, record);
    return 0;
  }
  const bool applyNow = static_cast<const uint8_t*>(record)[0] != 0;
  return CmdRunOrDefer(type, length, room, record, applyNow,
                       &Call<CDepthHistProc, &CDepthHistProc::Run>);
}

void CDepthHistProc::Run(uint64_t type, uint64_t /*length*/, void* record) {
  using Handler = void (CDepthHistProc::*)(void*);
  static constexpr Handler kTable[kLastCommand + 1] = {
      &CDepthHistProc::CmdReset,
      &CDepthHistProc::CmdUpdateSuspend,
      &CDepthHistProc::CmdUpdateResume,
      &CDepthHistProc::CmdPropertyWrite,
      &CDepthHistProc::CmdPropertyRead,
      nullptr,  // the process frequency is refused before it gets here
      &CDepthHistProc::CmdEnableSet,
      &CDepthHistProc::CmdEnableGet,
      &CDepthHistProc::CmdTaskPrioritySet,
      &CDepthHistProc::CmdTofProjectorComplianceGet,
      &CDepthHistProc::CmdSetupDevice,
  };
  if (type <= static_cast<uint64_t>(kLastCommand) && kTable[type] != nullptr) {
    (this->*kTable[type])(record);
  }
}

void CDepthHistProc::CmdReset(void* /*record*/) {}
void CDepthHistProc::CmdUpdateSuspend(void* /*record*/) {}
void CDepthHistProc::CmdUpdateResume(void* /*record*/) {}
// The filter has no properties: a write changes nothing, a read leaves the caller's value.
void CDepthHistProc::CmdPropertyWrite(void* /*record*/) {}
void CDepthHistProc::CmdPropertyRead(void* /*record*/) {}

void CDepthHistProc::CmdEnableSet(void* record) {
  enabled_ = FilterArgs<depth_hist_cmd::EnableSet>(record).value;
}

void CDepthHistProc::CmdEnableGet(void* record) { FilterArgs<EnableGet>(record).value = enabled_; }

void CDepthHistProc::CmdTaskPrioritySet(void* record) {
  // The running task is the filter's own.
  KS_defpriority(0, static_cast<PRIORITY>(FilterArgs<TaskPrioritySet>(record).value));
}

void CDepthHistProc::CmdSetupDevice(void* record) {
  const sDevicesArgs& devices = ArgumentsOf<SetupDevice>(record);
  sensor_ = PointerOf<CImageSensor>(devices.sensor);
  strobe_ = PointerOf<CStrobeDriver>(devices.strobe);
}

void CDepthHistProc::SensorFieldsFill(sCIspTofProjectorCompliance& record) const {
  // Only a streaming time-of-flight sensor has ToF outputs to read.
  if (sensor_ == nullptr || !sensor_->IsStreamingGet() || !sensor_->IsTofKind()) {
    record.headRoomIndex = sCIspTofProjectorCompliance::kNoHeadRoom;
    return;
  }
  auto* tof = static_cast<CTOFSensor*>(sensor_);
  float headRoom = 0;
  tof->MiscOutputParamGet(kTofHeadRoom, &headRoom, 0);
  record.headRoomIndex = static_cast<uint8_t>(base::SaturatingCast<int32_t>(headRoom));
  tof->MiscOutputParamGet(kTofOutput1, &record.tofOutput1, 0);
  tof->MiscOutputParamGet(kTofOutput2, &record.tofOutput2, record.headRoomIndex);
}

void CDepthHistProc::PowerFieldsFill(sCIspTofProjectorCompliance& record) const {
  unsigned output0 = 0;
  unsigned output1 = 0;
  unsigned output2 = 0;
  if (CPowerSupply* supply = CPowerSupply::instance) {
    supply->MiscOutputParamGet(kPowerOutput0, &output0);
    supply->MiscOutputParamGet(kPowerOutput2, &output2);
    supply->MiscOutputParamGet(kPowerOutput1, &output1);
  }
  for (unsigned i = 0; i < sizeof record.powerOutput0; ++i) {
    record.powerOutput0[i] = static_cast<uint8_t>(output0 >> (8 * i));
  }
  record.powerOutput2 = static_cast<uint8_t>(output2);
  record.powerOutput1 = static_cast<uint8_t>(output1);
}

void CDepthHistProc::CmdTofProjectorComplianceGet(void* record) {
  const auto& command =
      *static_cast<tChannelRecord<depth_hist_cmd::TofProjectorComplianceGet>*>(record);
  auto* report = PointerOf<sCIspTofProjectorCompliance>(command.args.value);
  if (report == nullptr) {
    return;
  }
  const auto channel = static_cast<uint32_t>(command.channel);
  std::memset(report, 0, sizeof *report);
  SensorFieldsFill(*report);
  // The laser needs the sensor's and the strobe's rails; they are switched on for the query only,
  // unless the channel is powered whole already.
  CPowerSupply* supply = CPowerSupply::instance;
  const bool switched = supply != nullptr && !supply->IsPowerOn(channel, kRailAll);
  if (switched) {
    supply->TurnOnPower(channel, kRailSensor);
    supply->TurnOnPower(channel, kRailStrobe);
  }
  if (sensor_ != nullptr) {
    report->sensorTemperature = sensor_->SensorTemperatureReadGet();
  }
  if (strobe_ != nullptr) {
    strobe_->TofGetProjectorCompliance(report);
  }
  PowerFieldsFill(*report);
  if (switched) {
    supply->TurnOffPower(channel, kRailSensor);
    supply->TurnOffPower(channel, kRailStrobe);
  }
}

void CDepthHistProc::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                     uint64_t /*length*/, void* /*payload*/) {
  if (input == kInputSet && enabled_ != 0) {
    const void* logged = count > kLoggedBuffer && buffers[kLoggedBuffer] != nullptr
                             ? buffers[kLoggedBuffer]->Data()
                             : nullptr;
    vrm::CLogger::Print("DHP %s buffers received %p\n", Name(), logged);
    vrm::CBufferPool* pool = Pool(0);
    if (vrm::CBuffer* out = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr) {
      out->PayloadSet(out->Size(0));
      out->WriteBack();
      Deliver(0, vrm::vrmMsg::Buffers(std::span<vrm::CBuffer* const>(&out, 1)), vrm::kNoWait);
      out->Release();  // the message holds its own reference
    }
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
}

}  // namespace irisk
