#include "irisk/bases/CMotionCaptureBase.h"

#include "irisk/board.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

// The property codes that the caller's task serves itself; the others go to the filter's task.
constexpr uint32_t kPropertyI2CRead = 0x905;
constexpr uint32_t kPropertyI2CWrite = 0x906;
constexpr uint32_t kPropertyDopplerReport = 0x907;
constexpr uint32_t kPropertyDetectionMode = 0x908;
constexpr uint32_t kPropertyI2CReadWrite = 0x909;
constexpr uint32_t kPropertyRateSet = 0x90A;
constexpr uint32_t kPropertyRateGet = 0x90B;
// The relay's target of the property codes: register 0x88 of device 0x33 on selector 0, the
// projector's companion chip.
constexpr uint8_t kRelayDevice = 0x33;
constexpr uint16_t kRelayWriteRegister = 0x88;
constexpr int kRelayDebugLevel = 50;

}  // namespace

CMotionCaptureBase::CMotionCaptureBase(const char* name, vrm::CObject* parent, int priority,
                                       uint32_t outputs)
    : vrm::CFilter(name, parent, priority, 1, outputs, 1) {
  pInstance = this;
}

CMotionCaptureBase::~CMotionCaptureBase() {
  if (pInstance == this) {
    pInstance = nullptr;
  }
}

uint32_t CMotionCaptureBase::GetLumoIspInt() { return board::kLumoInterrupt; }

int CMotionCaptureBase::StartCapture() { return CmdSend(kMotionCaptureStart); }

int CMotionCaptureBase::StopCapture() { return CmdSend(kMotionCaptureStop); }

int CMotionCaptureBase::PropertyWrite(uint32_t code, uint32_t value) {
  switch (code) {
    case kPropertyI2CRead: {
      uint8_t data = 0;
      const int result =
          SendI2CReadMsgToLUMO(0, 0, kRelayDevice, static_cast<uint16_t>(value & 0xFFFF), 1, &data);
      vrm::CLogger::Print("SendI2CReadMsgToLUMO() return = %d, readData = %d\n", result, data);
      return result;
    }
    case kPropertyI2CWrite: {
      uint8_t data = static_cast<uint8_t>(value & 0xFF);
      const int result = SendI2CWriteMsgToLUMO(0, 0, kRelayDevice, kRelayWriteRegister, 1, &data);
      vrm::CLogger::Print("SendI2CWriteMsgToLUMO() return = %d, writeData = %d\n", result, data);
      return result;
    }
    case kPropertyDopplerReport: {
      const bool on = value == 1;
      const int result = SendDrusaCmdToLUMO(on ? kDrusaSubscribeReport : kDrusaUnsubscribeReport);
      vrm::CLogger::Print(
          on ? "LUMO sub. doppler report. ret %x\n" : "LUMO unsub. doppler report. ret %x\n",
          static_cast<unsigned>(result));
      return result;
    }
    case kPropertyDetectionMode: {
      const bool on = value == 1;
      const int result =
          SendDrusaCmdToLUMO(on ? kDrusaSubscribeDetectionMode : kDrusaUnsubscribeDetectionMode);
      vrm::CLogger::Print(on ? "LUMO sub. doppler detection mode. ret %x\n"
                             : "LUMO unsub. doppler detection mode. ret %x\n",
                          static_cast<unsigned>(result));
      return result;
    }
    case kPropertyI2CReadWrite: {
      const int level = DbgLevelSet(kRelayDebugLevel);
      PropertyWrite(kPropertyI2CRead, value);
      const int result = PropertyWrite(kPropertyI2CWrite, value);
      DbgLevelSet(level);
      return result;
    }
    case kPropertyRateSet: {
      const int result = SetMotionDataRate(&value);
      vrm::CLogger::Print("SetMotionDataRate() return = %d, writeData = %d\n", result,
                          static_cast<int>(value));
      return result;
    }
    case kPropertyRateGet: {
      uint32_t rate = 0;
      const int result = GetMotionDataRate(&rate);
      vrm::CLogger::Print("GetMotionDataRate() return = %d, readData = %d\n", result,
                          static_cast<int>(rate));
      return result;
    }
    default:
      return CmdSend(kMotionCapturePropertyWrite, sMotionCaptureProperty{code, value},
                     vrm::kForever);
  }
}

int CMotionCaptureBase::PropertyRead(uint32_t code, uint32_t* value) {
  sMotionCaptureProperty arguments{code, *value};
  const int result = CmdCall(kMotionCapturePropertyRead, &arguments);
  *value = arguments.value;
  return result;
}

int CMotionCaptureBase::AccelerateSet(uint64_t timeStamp, int32_t x, int32_t y, int32_t z) {
  return CmdSend(kMotionCaptureAccelerateSet, sMotionCaptureAccelerate{timeStamp, x, y, z},
                 vrm::kForever);
}

int CMotionCaptureBase::LUMORingBufferSet(uint64_t readerAddress, uint32_t readerLength,
                                          uint64_t writerAddress, uint32_t writerLength,
                                          uint64_t doorbellAddress, uint32_t doorbellValue,
                                          uint32_t endPointId) {
  const sLumoRingBufferSet setup{readerAddress,   readerLength,  writerAddress, writerLength,
                                 doorbellAddress, doorbellValue, endPointId};
  return CmdSend(kMotionCaptureRingBufferSet, setup, vrm::kForever);
}

int CMotionCaptureBase::LUMORingBufferReset() { return CmdSend(kMotionCaptureRingBufferReset); }

// The rate's answer comes through the filter's own task, so the request is made from the
// caller's task rather than posted there.
int CMotionCaptureBase::motionDataRateSet(const uint32_t* rate) {
  const int result = SetMotionDataRate(rate);
  vrm::CLogger::Print("Send MotionData Rate to LUMO. ReturnCode: %d, Send Value: %u\n", result,
                      *rate);
  return result;
}

int CMotionCaptureBase::motionDataRateGet(uint32_t* rate) {
  const int result = GetMotionDataRate(rate);
  vrm::CLogger::Print("Get MotionData Rate from LUMO. ReturnCode: %d, Get Value: %u\n", result,
                      *rate);
  return result;
}

int CMotionCaptureBase::MotionDataPostPause() {
  return CmdSend(kMotionCapturePostPause, uint8_t{1}, vrm::kForever);
}

int CMotionCaptureBase::MotionDataPostUnpause() {
  return CmdSend(kMotionCapturePostPause, uint8_t{0}, vrm::kForever);
}

int CMotionCaptureBase::SendI2CReadMsgToLUMO(uint32_t, uint8_t, uint8_t, uint16_t, uint8_t,
                                             uint8_t*) {
  return 0;
}

int CMotionCaptureBase::SendI2CWriteMsgToLUMO(uint32_t, uint8_t, uint8_t, uint16_t, uint8_t,
                                              uint8_t*) {
  return 0;
}

int CMotionCaptureBase::SendDrusaCmdToLUMO(uint32_t) { return 0; }

int CMotionCaptureBase::SendDrusaMsgToLUMO(const sCMotionCaptureLUMODrusaMsg*) { return 0; }

int CMotionCaptureBase::SendDrusaSignalToDoppler(uint32_t, uint32_t, uint32_t) { return 0; }

int CMotionCaptureBase::SetMotionDataRate(const uint32_t*) { return 0; }

int CMotionCaptureBase::GetMotionDataRate(uint32_t*) { return 0; }

}  // namespace irisk
