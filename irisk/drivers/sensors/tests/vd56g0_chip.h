// A VD56G0 of the sensor tests' own on the simulator's I2C bus: a recording register chip at the
// sensor's address that also answers the boot and streaming commands the way the tests need,
// moving the system state and the status bits that the driver polls. It keeps every key, nonce
// and signature the tests load into its registers; it computes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "sim/core/clock.h"
#include "sim/devices/buses/targets.h"

namespace irisk {

class Vd56g0Chip final : public sim::I2cTarget {
 public:
  explicit Vd56g0Chip(const sim::Clock& clock) : chip(clock) {}

  /// The identity, the sensor up and, when asked, provisioned; standing by before its preboot.
  void Identity(uint16_t device, uint8_t major, uint8_t minor, bool provisioned = false) {
    auto& r = chip.registers;
    r[0x0000] = static_cast<uint8_t>(device >> 8);
    r[0x0001] = static_cast<uint8_t>(device);
    r[0x0002] = major;
    r[0x0003] = minor;
    r[vd56g0::kPrebootLow] = vd56g0::kSensorUp | (provisioned ? vd56g0::kProvisioned : 0);
    r[vd56g0::kSystemState] = 3;
  }

  bool Start(bool read) override { return chip.Start(read); }
  bool WriteByte(uint8_t byte) override {
    if (!chip.WriteByte(byte)) {
      return false;
    }
    const RecordingChip::Transaction& t = chip.log.back();
    if (!t.bytes.empty()) {
      Written(static_cast<uint16_t>(t.reg + t.bytes.size() - 1), byte);
    }
    return true;
  }
  uint8_t ReadByte() override { return chip.ReadByte(); }

  /// The transactions since the last call, as RecordingChip gives them.
  std::vector<std::string> Take() { return chip.Take(); }
  uint8_t& operator[](uint16_t reg) { return chip.registers[reg]; }

  RecordingChip chip;
  /// While false the chip stores the commands but its state does not move.
  bool responsive = true;
  /// While false the epoch update of the streaming command is never taken.
  bool takesEpoch = true;
  std::vector<uint8_t> bootCommands;  // every value written to the boot command register

 private:
  void Written(uint16_t reg, uint8_t value) {
    auto& r = chip.registers;
    if (reg == vd56g0::kBootCommand) {
      bootCommands.push_back(value);
    }
    if (!responsive) {
      return;
    }
    if (reg == vd56g0::kBootCommand) {
      switch (value) {
        case vd56g0::kBootPreboot:
          r[vd56g0::kSystemState] = vd56g0::kStatePrebootDone;
          break;
        case vd56g0::kBootClockDone:
          r[vd56g0::kBootStatus + 1] |= 0x06;
          break;
        case vd56g0::kBootCertificateDone:
          r[vd56g0::kBootStatus] |= 0x7B;
          r[vd56g0::kBootStatus + 1] |= 0x7E;
          break;
        case vd56g0::kBootPublishKeys:
          r[vd56g0::kKeyStatus] |= vd56g0::kSensorKeysReady;
          break;
        case vd56g0::kBootHostKey:
          r[vd56g0::kKeyStatus] |= vd56g0::kHostKeysTaken;
          r[vd56g0::kBootStatus + 1] |= vd56g0::kEpochReady;
          r[vd56g0::kBootStatus] |= vd56g0::kSharedSecret >> 8;
          break;
        case vd56g0::kBootStart:
          r[vd56g0::kSystemState] = vd56g0::kStateStandby;
          break;
        default:
          break;
      }
    } else if (reg == vd56g0::kStreamCommand) {
      if (value == vd56g0::kStreamEpochUpdate) {
        r[vd56g0::kStreamCommand] = takesEpoch ? 0 : vd56g0::kStreamEpochUpdate;
      } else if (value == vd56g0::kStreamStop) {
        r[vd56g0::kSystemState] = vd56g0::kStateStandby;
      } else {
        r[vd56g0::kSystemState] = vd56g0::kStateStreaming;
      }
    }
  }
};

}  // namespace irisk
