// The Harro camera PMU's outputs: clock outputs and their drive strength, output voltages, the
// ADC that measures the rails, and the debugging entry.

#include <cstring>
#include <iterator>

#include "base/address.h"
#include "base/bounds.h"
#include "irisk/board.h"
#include "irisk/drivers/board/CGPIODrivers.h"
#include "irisk/drivers/board/harro_registers.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using namespace harro;

namespace {

// Sets the PMU's clock outputs and voltages and measures its rails and temperatures, using the
// SPMI byte helpers of the same class. A measurement runs from GetOutputs to AdcConvert, which
// returns a raw code, and then through the channel table, which turns it into millivolts,
// milliamperes or degrees. The trim word is read by the first conversion and kept in adcTrim_ for
// later ones. SpecialFn is the debugging entry to the clock registers and to single, listed or
// full-sweep measurements.
constexpr uint32_t kTimeout = 10;
constexpr uint32_t kClockOutputCount = 4;
constexpr int kAdcPolls = 6;
// AdcDescriptorOf walks a channel list until it meets this value and has no other bound, so each
// list must end with it.
constexpr int32_t kEnd = 0x7FFFFFFF;
/// A zero code that stands for the low 12 bits of the ADC trim word.
constexpr uint32_t kTrimZero = 0xCA1BCA1B;

enum eAdcUnit : uint32_t { kCelsius = 8, kMillivolts = 9, kMilliamperes = 10 };

/// One kind of ADC channel: value = offset + gain x (code - zero), in millionths.
struct sAdcChannelDescriptor {
  // In millionths of the unit per code: 1221000 is 1.221 mV.
  int32_t gain;
  uint32_t zero;
  int32_t offset;
  eAdcUnit unit;
  const int32_t* channels;  // ended by kEnd
};

constexpr int32_t kVoltages[] = {0, 1, 4, 5, 6, 18, 20, 22, 24, 26, 28, 30, 38, 50, 153, kEnd};
constexpr int32_t kLowVoltages[] = {2, 3, 32, 34, 36, kEnd};
constexpr int32_t kTemperatures[] = {88, 89, 90, 91, 92, 93, 112, 113, 114, 115, 116, kEnd};
constexpr int32_t kCurrents19[] = {19, 21, 23, kEnd};
constexpr int32_t kCurrents25[] = {25, 27, 29, 31, kEnd};
constexpr int32_t kCurrents33[] = {33, 35, kEnd};
constexpr int32_t kCurrents37[] = {37, kEnd};
constexpr int32_t kCurrents39[] = {39, kEnd};
constexpr int32_t kCurrents154[] = {154, 155, kEnd};

// Each channel stands in one list only, so the order of the rows does not matter. For the
// temperature row, a code equal to the trim is 100 C, and 500 codes above it is 100 - 0.0894 x 500
// = 55.3 C.
constexpr sAdcChannelDescriptor kAdcChannels[] = {
    {1221000, 0, 0, kMillivolts, kVoltages},
    {366000, 0, 0, kMillivolts, kLowVoltages},
    {-89400, kTrimZero, 100000000, kCelsius, kTemperatures},
    {26862000, 0, 0, kMilliamperes, kCurrents19},
    {131868000, 0, 0, kMilliamperes, kCurrents25},
    {110370000, 0, 0, kMilliamperes, kCurrents33},
    {33860000, 0, 0, kMilliamperes, kCurrents37},
    {48840000, 0, 0, kMilliamperes, kCurrents39},
    {53670000, 0, 0, kMilliamperes, kCurrents154},
};

/// The channels of the full sweep.
constexpr int32_t kSweep[] = {0,  1,  2,  3,  4,  5,  6,   18,  19,  20,  21,  22,  23, 24, 25,
                              26, 27, 28, 29, 30, 31, 32,  33,  34,  35,  36,  37,  38, 39, 50,
                              88, 89, 90, 91, 92, 93, 112, 113, 114, 115, 116, 153, 154};
// The length also limits the channel list that SpecialFn accepts. Channel 155 can be converted but
// is not part of the sweep.
static_assert(sizeof kSweep / sizeof kSweep[0] == 43);

const sAdcChannelDescriptor* AdcDescriptorOf(uint32_t channel) {
  for (const sAdcChannelDescriptor& descriptor : kAdcChannels) {
    for (const int32_t* c = descriptor.channels; *c != kEnd; ++c) {
      if (static_cast<uint32_t>(*c) == channel) {
        return &descriptor;
      }
    }
  }
  return nullptr;
}

const char* UnitName(eAdcUnit unit) {
  return unit == kMillivolts ? "mV" : unit == kMilliamperes ? "mA" : "C";
}

/// The code of an output voltage, by the output's range: 0 below its floor, 255 above its top.
int VoltageCode(uint32_t output, int millivolts) {
  if (output == 17) {
    if (millivolts <= 1000) {
      return 0;
    }
    // Steps are 3.125 mV, scaled by 1000 to stay in integers: 1500 mV gives 500000 / 3125 = 160.
    // At 1800 mV the quotient would be 256, one more than a byte holds, hence the cut there.
    return millivolts >= 1800 ? 255 : (millivolts * 1000 - 1000000) / 3125;
  }
  if (output <= 24) {
    if (millivolts <= 1200) {
      return 0;
    }
    // Steps of 10 mV: 2800 mV gives 160. From 3760 mV on the quotient would no longer fit a byte.
    return millivolts > 3759 ? 255 : (millivolts - 1200) / 10;
  }
  if (millivolts <= 400) {
    return 0;
  }
  // Outputs 25 and 26 use steps of 5 mV, so 1100 mV gives 140; 1680 mV would be 256.
  return millivolts > 1679 ? 255 : (millivolts - 400) / 5;
}

}  // namespace

// Codes fall as the strength rises, and the two revisions number them differently: 4 mA is 1 on A0
// and 3 on B0. An unsupported strength falls back to the 8 mA code of the revision, which is 0 on
// A0 and 1 on B0.
uint8_t CGPIODriverHarro::ClockDrvStrengthRegVal(
    eHarroClkExpanderClkOConfigDrvStrength milliamperes) {
  const uint8_t revision = ChipRevisionGet();
  if (revision == kRevisionA0 || revision == kRevisionA0b) {
    switch (milliamperes) {
      case kHarroClk1mA:
        return 3;
      case kHarroClk2mA:
        return 2;
      case kHarroClk4mA:
        return 1;
      case kHarroClk8mA:
        return 0;
      default:
        VRM_ERROR("%s Harro A0 does not support %imA drive strength, set to default 8mA",
                  "ClockDrvStrengthRegVal", static_cast<int>(milliamperes));
        return 0;
    }
  }
  if (IsRevisionB0()) {
    switch (milliamperes) {
      case kHarroClk4mA:
        return 3;
      case kHarroClk6mA:
        return 2;
      case kHarroClk8mA:
        return 1;
      case kHarroClk10mA:
        return 0;
      default:
        VRM_ERROR("%s Harro B0 does not support %imA drive strength, set to default 8mA",
                  "ClockDrvStrengthRegVal", static_cast<int>(milliamperes));
        return 1;
    }
  }
  VRM_ERROR("%s Unsupported chip revision %#zx", "ClockDrvStrengthRegVal",
            static_cast<size_t>(revision));
  return 0;
}

int CGPIODriverHarro::ClockConfigure(uint32_t output, bool enable, uint32_t milliamperes) {
  if (output >= kClockOutputCount) {
    VRM_WARNING("%s unable to set clk drive strength of %d", Name(), static_cast<int>(output));
    return 1;
  }
  const auto reg = static_cast<uint16_t>(harro::kClockOutputs + output);
  uint8_t value = 0;
  // Rewriting a register that could not be read would stop the clock or change its strength.
  if (SpmiByteRead(reg, value, kTimeout) != 0) {
    return 1;
  }
  // Any other figure leaves the strength bits alone, and the call then just switches the output on
  // or off.
  const bool known =
      milliamperes == 1 || milliamperes == 2 || milliamperes == 4 || milliamperes == 8;
  const uint8_t code = known
                           ? ClockDrvStrengthRegVal(
                                 static_cast<eHarroClkExpanderClkOConfigDrvStrength>(milliamperes))
                           : 0;
  uint8_t next = value;
  if (known && code != ((value >> 3) & 3)) {
    // Bits 3 and 4 hold the strength code and bit 0 the enable, which together make the mask 0x19.
    // On A0, 0x09 asked for 8 mA and enabled becomes 0x01.
    next = static_cast<uint8_t>((value & ~0x19u) | code << 3 | (enable ? 1 : 0));
  } else if ((value & 1) != (enable ? 1 : 0)) {
    next = static_cast<uint8_t>((value & ~1u) | (enable ? 1 : 0));
  } else {
    // Strength and enable already match, so the running clock is not touched.
    return 0;
  }
  return SpmiByteWrite(reg, next) == 0 ? 0 : 1;
}

// Returns 1 when the write succeeds, unlike ClockConfigure, where 0 is success. Levels outside the
// output's range are clamped without a report.
int CGPIODriverHarro::SetVoltage(uint32_t output, int millivolts) {
  if (output < 17 || output > 26) {
    VRM_WARNING("%s unable to set voltage of %d", Name(), static_cast<int>(output));
    return 0;
  }
  // From output 18 on the registers lie 0x100 apart, so output 20 is at kOutputVoltages + 0x200.
  const uint16_t reg = output == 17
                           ? kOutput17Voltage
                           : static_cast<uint16_t>(kOutputVoltages + 0x100 * (output - 18));
  const auto code = static_cast<uint8_t>(VoltageCode(output, millivolts));
  return SpmiByteWrite(reg, code) == 0 ? 1 : 0;
}

int CGPIODriverHarro::GetAdcChannel(uint32_t output, int& voltageChannel, int& currentChannel) {
  voltageChannel = -1;
  currentChannel = -1;
  if (output == 17) {
    voltageChannel = 153;
    currentChannel = 154;
  } else if (output >= 18 && output <= 27) {
    // Voltage and current channels alternate: output 20 has 22 and 23, output 27 has 36 and 37.
    // Output 28 has a voltage channel alone, so its current channel stays -1.
    voltageChannel = static_cast<int>(18 + 2 * (output - 18));
    currentChannel = voltageChannel + 1;
  } else if (output == 28) {
    voltageChannel = 50;
  } else {
    return 0;
  }
  return 1;
}

// Gives the raw 12-bit code, or -1 for a failed transfer, a timeout or a result flagged by the
// chip. Codes are never negative, so callers can test the sign.
int32_t CGPIODriverHarro::AdcConvert(uint32_t channel) {
  // -1 marks the trim as not read yet. A failed read leaves it so, and the next conversion tries
  // again.
  if (adcTrim_ == -1) {
    uint8_t trim[2] = {};
    if (SpmiBytesRead(kAdcTrim, trim, 2) != 0) {
      return -1;
    }
    adcTrim_ = static_cast<int16_t>(trim[0] << 8 | trim[1]);
  }
  if (SpmiByteWrite(kAdcPrepare, kAdcPrepareValue) != 0 ||
      SpmiByteWrite(kAdcSelect, static_cast<uint8_t>(channel)) != 0) {
    return -1;
  }
  for (int poll = 0;; ++poll) {
    uint8_t status = 0;
    // A status that cannot be read counts as not ready and uses up one of the six polls. One tick
    // passes between polls, and none after the last.
    if (SpmiByteRead(kAdcStatus, status, kTimeout) == 0 && (status & 1) != 0) {
      break;
    }
    if (poll + 1 == kAdcPolls) {
      VRM_ERROR("%s: ADC timeout on channel %d\n", Name(), static_cast<int>(channel));
      return -1;
    }
    vrm::os::TaskDelay(1);
  }
  uint8_t result[2] = {};
  if (SpmiBytesRead(kAdcResult, result, 2) != 0) {
    return -1;
  }
  if ((result[0] & 0x80) != 0) {
    VRM_ERROR("%s: Invalid read back (%x) on channel %d\n", Name(), result[0],
              static_cast<int>(channel));
    return -1;
  }
  if ((result[0] & 0x40) != 0) {
    VRM_ERROR("%s: Overflow read back (%x) on channel %d\n", Name(), result[0],
              static_cast<int>(channel));
    return -1;
  }
  // The second byte holds the upper eight bits, and the low nibble of the first holds the rest: 05
  // A3 is 0xA35. The flag bits were tested above and are masked off here.
  return result[1] << 4 | (result[0] & 0xF);
}

// Returns 0 for a failed conversion or an unknown channel as well, so a caller cannot tell those
// from a true zero.
float CGPIODriverHarro::GetOutputs(uint32_t channel, bool print) {
  const int32_t code = AdcConvert(channel);
  if (code < 0) {
    return 0.0f;
  }
  const sAdcChannelDescriptor* descriptor = AdcDescriptorOf(channel);
  if (descriptor == nullptr) {
    VRM_ERROR("%s unsupported ADC channel %d\n", Name(), static_cast<int>(channel));
    return 0.0f;
  }
  // The trim is certain to have been loaded here, because AdcConvert does not give a code without
  // it.
  const int32_t zero =
      descriptor->zero == kTrimZero ? (adcTrim_ & 0xFFF) : static_cast<int32_t>(descriptor->zero);
  // Channel 0 with code 1024 gives 0 + 1.221 x 1024, about 1250.3 mV.
  const float value =
      static_cast<float>(descriptor->offset) / 1000000.0f +
      static_cast<float>(descriptor->gain) / 1000000.0f * static_cast<float>(code - zero);
  if (print) {
    vrm::CLogger::Print(" %s: ADC read[%d, %x] = %f %s\n", Name(), static_cast<int>(channel),
                        static_cast<unsigned>(code), static_cast<double>(value),
                        UnitName(descriptor->unit));
  }
  return value;
}

uint64_t CGPIODriverHarro::SpecialFn(uint64_t command, uint64_t a, uint64_t b, uint64_t c) {
  if (command == 1) {
    const bool guarded =
        b == board::kHarroClockConfigGuards[0] || c == board::kHarroClockConfigGuards[1];
    if (guarded) {
      uint8_t lock = 0;
      if (SpmiByteRead(kClockLock, lock, kTimeout) != 0) {
        return 0;
      }
      // Bit 2 is the lock. Writing back bits 0 and 1 alone opens the clock registers, and setting
      // bit 2 again closes them. If the read above fails, nothing has been opened yet.
      lock &= 3;
      // The four bytes of `a` go to outputs 0 to 3 from the top down: 0x01020304 sets output 0 to
      // 01 and output 3 to 04.
      const uint8_t outputs[4] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                                  static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
      if (SpmiByteWrite(kClockLock, lock) == 0) {
        SpmiBytesWrite(harro::kClockOutputs, outputs, sizeof outputs);
      }
      // Locked again on every path once opened.
      SpmiByteWrite(kClockLock, static_cast<uint8_t>(lock | 4));
      return 0;
    }
    uint8_t outputs[5] = {};
    uint8_t lock = 0;
    SpmiBytesRead(harro::kClockOutputs, outputs, sizeof outputs);
    SpmiByteRead(kClockLock, lock, kTimeout);
    vrm::CLogger::Print("%s: CLKO Cfg {%02x, %02x, %02x, %02x}, %02x lock %02x\n", Name(),
                        outputs[0], outputs[1], outputs[2], outputs[3], outputs[4], lock);
    return 0;
  }
  if (command == 0xADC) {
    if (a == board::kHarroAdcSweepSelector && b == 0) {
      for (int32_t channel : kSweep) {
        GetOutputs(static_cast<uint32_t>(channel), true);
      }
      // Printed after the sweep, since the first conversion may be what loads the trim.
      vrm::CLogger::Print("\n%s: HARRO_GPADC_T_OFFSET %x\n", Name(),
                          static_cast<unsigned>(static_cast<uint16_t>(adcTrim_)));
    } else if (a != 0 && b != 0) {
      // The list comes from the host's debug request: no longer than a whole sweep, and read only
      // from the firmware's own memory.
      const bool fits =
          b <= std::size(kSweep) && a >= board::kRamBase &&
          base::RangeInside(board::kRamSize, a - board::kRamBase, b * sizeof(uint32_t));
      // The order of the tests matters. Limiting b to 43 first keeps the byte count at 172 or
      // less, and testing a against the base keeps the subtraction from wrapping.
      if (!fits) {
        VRM_ERROR("ADC channel list of %zu at %#zx refused", static_cast<size_t>(b),
                  static_cast<size_t>(a));
        // Reaches the caller as a uint64_t with all bits set.
        return -1;
      }
      const auto* channels = base::ToPointer<const uint32_t>(a);
      for (uint64_t i = 0; i < b; ++i) {
        GetOutputs(channels[i], true);
      }
    } else if (b == 0) {
      // With b zero, `a` is itself the channel number, so 0 measures channel 0.
      GetOutputs(static_cast<uint32_t>(a), true);
    }
  }
  return 0;
}

}  // namespace irisk
