// The host's lens-shading and adaptive-shading commands, each handed to the channel's lens-shading
// filter. The command table has checked the message's room and that the filter exists.

#include <algorithm>
#include <cstring>

#include "irisk/controller/CDSControllerBase.h"
#include "irisk/lensshading/CLSC.h"

namespace irisk {

namespace {

constexpr uint32_t kPayload = 0x0C;
constexpr uint32_t kPolynomialCoefficients = 0x18;

}  // namespace

int CDSControllerBase::ALSEnableCmd(const sCommandCall& call) {
  const sDSCChannelInfo* info = CommandRecord(call);
  return info->lscFilter->ALSEnableSet(true, eCIspALSMethod{Field<uint32_t>(call, kPayload)}, true);
}

int CDSControllerBase::ALSDisableCmd(const sCommandCall& call) {
  return CommandRecord(call)->lscFilter->ALSEnableSet(false, kALSMethodPolynomial, true);
}

int CDSControllerBase::ALSModeSetCmd(const sCommandCall& call) {
  const uint8_t mode = Field<uint8_t>(call, kPayload);
  return CommandRecord(call)->lscFilter->ALSCOperationModeSet(
      eALSCOpMode{mode == 1 || mode == 2 ? mode : 0u}, true);
}

int CDSControllerBase::ALSCCTManualCmd(const sCommandCall& call) {
  return CommandRecord(call)->lscFilter->ALSManualCCTSet(Field<uint32_t>(call, kPayload),
                                                         Field<uint32_t>(call, kPayload + 4), true);
}

int CDSControllerBase::ALSPolynomialSetCmd(const sCommandCall& call) {
  const uint8_t order = Field<uint8_t>(call, 0x10);
  // The coefficients follow in the message: as many as the order names, never past its end.
  if (order > kALSCoefficients ||
      uint64_t{kPolynomialCoefficients} + uint64_t{order} * 8 > call.length) {
    return -1;
  }
  int64_t coefficients[kALSCoefficients] = {};
  std::memcpy(coefficients, Bytes(call, kPolynomialCoefficients), order * sizeof(int64_t));
  return CommandRecord(call)->lscFilter->ALSPolynomialTableSet(
      Field<uint8_t>(call, kPayload), order, Field<uint32_t>(call, 0x14), coefficients, true);
}

int CDSControllerBase::ALSPolynomialGetCmd(const sCommandCall& call) {
  uint8_t count = 0;
  uint32_t value = 0;
  int64_t coefficients[kALSCoefficients] = {};
  const int result = CommandRecord(call)->lscFilter->ALSPolynomialTableGet(
      Field<uint8_t>(call, kPayload), &count, &value, coefficients);
  if (result == 0) {
    Reply(call, 0x10, count);
    Reply(call, 0x14, value);
    std::memcpy(Bytes(call, kPolynomialCoefficients), coefficients, sizeof(coefficients));
  }
  return result;
}

int CDSControllerBase::ALSTestPatternSetCmd(const sCommandCall& call) {
  const bool half = Field<uint8_t>(call, kPayload) == 1;
  return CommandRecord(call)->lscFilter->ALSTestPatternSet(
      half ? kALSTestPatternHalf : kALSTestPatternOff, true);
}

int CDSControllerBase::ALSCCTLimitSetCmd(const sCommandCall& call) {
  return CommandRecord(call)->lscFilter->ALSCCTLimitSet(Field<uint32_t>(call, kPayload),
                                                        Field<uint32_t>(call, kPayload + 4), true);
}

int CDSControllerBase::ALSSuspendCmd(const sCommandCall& call) {
  return CommandRecord(call)->lscFilter->ALSSuspend(true);
}

int CDSControllerBase::ALSResumeCmd(const sCommandCall& call) {
  return CommandRecord(call)->lscFilter->ALSResume(true);
}

int CDSControllerBase::LSCModulationEnableSetCmd(const sCommandCall& call) {
  return CommandRecord(call)->lscFilter->LSCModulationEnableSet(Field<uint8_t>(call, kPayload),
                                                                true);
}

int CDSControllerBase::LSCModulationSuspendSetCmd(const sCommandCall& call) {
  return CommandRecord(call)->lscFilter->LSCModulationSuspendSet(Field<uint8_t>(call, kPayload),
                                                                 true);
}

int CDSControllerBase::ALSFastmodeEnableCmd(const sCommandCall& call) {
  return CommandRecord(call)->lscFilter->ALSFastmodeEnable(Field<uint8_t>(call, kPayload) != 0,
                                                           true);
}

int CDSControllerBase::FlashLSCEnableCmd(const sCommandCall& call) {
  return CommandRecord(call)->lscFilter->FlashLSCEnable(Field<uint8_t>(call, kPayload) != 0, true);
}

}  // namespace irisk
