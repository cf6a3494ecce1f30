// The AD5844's inner loops: the parameters that the lens controllers hand over, their encoding in
// the chip's words, the download at each reset, and the three states of each loop (disabled,
// enabled and open, enabled and closed).

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844Registers.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace reg = ad5844::reg;

namespace {

constexpr uint32_t kMask19 = 0x7FFFF;
constexpr uint32_t kMask20 = 0xFFFFF;
constexpr uint16_t kApsLoopDisabled = 0x0006;
constexpr uint16_t kLoopChanged = 0x0008;

/// A float as a fixed-point word of `bits` fraction bits, truncated, in `mask`.
uint32_t FixedWord(float value, int bits, uint32_t mask) {
  return static_cast<uint32_t>(base::SaturatingCast<int32_t>(std::ldexp(value, bits))) & mask;
}

/// The three registers of a gain pair: bits 3-18 of each word, then the low three bits of both.
void GainRegisters(uint32_t a, uint32_t b, uint16_t out[3]) {
  out[0] = static_cast<uint16_t>(a >> 3);
  out[1] = static_cast<uint16_t>(b >> 3);
  out[2] = static_cast<uint16_t>((a & 7) << 13 | (b & 7) << 5);
}

}  // namespace

void CAutoFocusAD5844::NotchConfigSet(AD5844NotchConfig* dst, const sInnerLoopNotchParams* src) {
  if (dst == nullptr || src == nullptr) {
    return;
  }
  dst->enabled = src->enabled;
  for (int i = 0; i < 4; ++i) {
    dst->c[i] = FixedWord(src->c[i], 18, kMask20);
  }
}

void CAutoFocusAD5844::NotchParamWrite(uint16_t baseRegister, const AD5844NotchConfig* notch) {
  for (int i = 0; i < 4; ++i) {
    Put(static_cast<uint8_t>(baseRegister + i), static_cast<uint16_t>(notch->c[i] >> 4));
  }
  const uint32_t* c = notch->c;
  Put(static_cast<uint8_t>(baseRegister + 4),
      static_cast<uint16_t>(((c[0] & 0xF) << 4 | (c[1] & 0xF)) << 8 |
                            ((c[2] & 0xF) << 4 | (c[3] & 0xF))));
}

CAutoFocusAD5844::sGainPair CAutoFocusAD5844::GainPairOf(const sInnerLoopParams& params) {
  return {.a = FixedWord(params.gain, 14, kMask19),
          .b = FixedWord(params.coefficient, 18, kMask19)};
}

void CAutoFocusAD5844::NotchesTake(const sInnerLoopParams& params, AD5844NotchConfig* first,
                                   AD5844NotchConfig* second) {
  // A notch that the parameters leave disabled keeps what the loop had, enabled byte and all.
  if (params.notch1.enabled != 0) {
    NotchConfigSet(first, &params.notch1);
  }
  if (params.notch2.enabled != 0) {
    NotchConfigSet(second, &params.notch2);
  }
}

void CAutoFocusAD5844::GainPairWrite(uint8_t firstRegister, const sGainPair& pair) {
  uint16_t words[3] = {};
  GainRegisters(pair.a, pair.b, words);
  for (int i = 0; i < 3; ++i) {
    Put(static_cast<uint8_t>(firstRegister + i), words[i]);
  }
  Put(reg::kIdentity, 0x0000);
}

void CAutoFocusAD5844::ApsInnerLoopParamSet(const sInnerLoopParams* params) {
  if (params == nullptr) {
    return;
  }
  innerLoopGain = params->gain;
  gainZ = GainPairOf(*params);
  NotchesTake(*params, &notchZ1, &notchZ2);
}

void CAutoFocusAD5844::OisInnerLoopParamSet(const sInnerLoopParams* x, const sInnerLoopParams* y) {
  if (x == nullptr || y == nullptr) {
    return;
  }
  gainX = GainPairOf(*x);
  NotchesTake(*x, &notchX1, &notchX2);
  gainY = GainPairOf(*y);
  NotchesTake(*y, &notchY1, &notchY2);
}

void CAutoFocusAD5844::InnerLoopGainWrite(float gain) {
  const uint32_t a = FixedWord(gain, 14, kMask19);
  uint16_t words[3] = {};
  GainRegisters(a, gainZ.b, words);
  uint8_t bytes[6] = {};
  for (int i = 0; i < 3; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(words[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(words[i]);
  }
  const uint8_t first = reg::kGainZ;
  busController->Write(registerPort, &first, 1, bytes, sizeof bytes, kBusTimeout);
}

void CAutoFocusAD5844::ApsInnerLoopGainSet(float gain) {
  innerLoopGain = gain;
  gainZ.a = FixedWord(gain, 14, kMask19);
  InnerLoopGainWrite(gain);
}

void CAutoFocusAD5844::APSCalibrationDataSet(const sApsCalData* record) {
  CAutoFocusDeltaModel::APSCalibrationDataSet(record);
  if (record != nullptr) {
    gainZ.a = zGainWord & kMask19;
  }
}

void CAutoFocusAD5844::InitInnerLoop() {
  Put(reg::kMemoryControl, 0x0204);
  Put(reg::kMemoryControl, 0x0000);
  Put(reg::kApsLoop, kApsLoopDisabled);
  for (int i = 0; i < 4; ++i) {
    Queue(static_cast<uint8_t>(reg::kHallScaling + i), static_cast<uint16_t>(hallScaling[i]));
  }
  Send();
  for (int i = 0; i < 8; ++i) {
    Queue(static_cast<uint8_t>(reg::kAxisMatrix + i), static_cast<uint16_t>(axisMatrix[i]));
  }
  Send();
  Queue(reg::kSelfTerm, static_cast<uint16_t>(interactionTerm[0]));
  Queue(reg::kTermX, static_cast<uint16_t>(interactionTerm[1]));
  Queue(reg::kTermY, static_cast<uint16_t>(interactionTerm[2]));
  Send();
  NotchParamWrite(0x2B, &notchX1);
  NotchParamWrite(0x30, &notchX2);
  NotchParamWrite(0x38, &notchY1);
  NotchParamWrite(0x3D, &notchY2);
  NotchParamWrite(0x4A, &notchZ1);
  NotchParamWrite(0x4F, &notchZ2);
  GainPairWrite(reg::kGainX, gainX);
  GainPairWrite(reg::kGainY, gainY);
  GainPairWrite(reg::kGainZ, gainZ);
  Queue(reg::kSensorScale, static_cast<uint16_t>(focusSensorScale >> 4));
  Queue(reg::kSensorScaleLow, static_cast<uint16_t>((focusSensorScale & 0xF) << 12 | 5));
  Queue(reg::kOisLoop, static_cast<uint16_t>((oisLoopMode & 3) << 14 | 6));
  Send();
}

int CAutoFocusAD5844::ApsInnerLoopEnable(bool on) {
  if (on == (apsLoopEnabled != 0)) {
    return 0;
  }
  if (apsLoopClosed != 0 && !on) {
    return 1;
  }
  vrm::CLogger::Print("%s %s\n", "ApsInnerLoopEnable", on ? "Enable" : "Disable");
  Queue(reg::kApsLoop,
        on ? static_cast<uint16_t>(0x27 ^ (notchZ2.enabled != 0 ? 2 : 0)) : kApsLoopDisabled);
  Send();
  apsLoopEnabled = on ? 1 : 0;
  return 0;
}

int CAutoFocusAD5844::OisInnerLoopEnable(bool on) {
  if (on == (oisLoopEnabled != 0)) {
    return 0;
  }
  if (oisLoopClosed != 0 && !on) {
    return 1;
  }
  vrm::CLogger::Print("%s %s\n", "OisInnerLoopEnable", on ? "Enable" : "Disable");
  const uint16_t mode = static_cast<uint16_t>((oisLoopMode & 3) << 14);
  const uint16_t withoutNotch2 = notchX2.enabled == 0 && notchY2.enabled == 0 ? 2 : 0;
  Queue(reg::kOisLoop, static_cast<uint16_t>(on ? mode | 0x1015 | withoutNotch2 : mode | 6));
  Send();
  oisLoopEnabled = on ? 1 : 0;
  return 0;
}

int CAutoFocusAD5844::ApsInnerLoopClose(bool close) {
  if (close == (apsLoopClosed != 0)) {
    return 0;
  }
  if (apsLoopEnabled == 0 && close) {
    return 1;
  }
  vrm::CLogger::Print("%s %s\n", "ApsInnerLoopClose", close ? "Close" : "Open");
  uint16_t loopSwitch = 0;
  uint16_t loop = 0;
  // The loop words are written back from what the chip gave; a failed read writes nothing.
  if (RegisterRead(reg::kLoopSwitch, &loopSwitch) != 0 || RegisterRead(reg::kApsLoop, &loop) != 0) {
    return 1;
  }
  Queue(reg::kApsLoop, static_cast<uint16_t>(loop | kLoopChanged));
  Queue(reg::kLoopSwitch,
        static_cast<uint16_t>(close ? loopSwitch & ~0x0002u : loopSwitch | 0x0002u));
  Send();
  apsLoopClosed = close ? 1 : 0;
  return 0;
}

int CAutoFocusAD5844::OisInnerLoopClose(bool close) {
  if (close == (oisLoopClosed != 0)) {
    return 0;
  }
  if (oisLoopEnabled == 0 && close) {
    return 1;
  }
  vrm::CLogger::Print("%s %s\n", "OisInnerLoopClose", close ? "Close" : "Open");
  uint16_t loopSwitch = 0;
  uint16_t loop = 0;
  if (RegisterRead(reg::kLoopSwitch, &loopSwitch) != 0 || RegisterRead(reg::kOisLoop, &loop) != 0) {
    return 1;
  }
  Queue(reg::kOisLoop, static_cast<uint16_t>(loop | kLoopChanged));
  Queue(reg::kLoopSwitch,
        static_cast<uint16_t>(close ? loopSwitch & ~0x0001u : loopSwitch | 0x0001u));
  Send();
  oisLoopClosed = close ? 1 : 0;
  return 0;
}

}  // namespace irisk
