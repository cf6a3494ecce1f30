// An I2C bus for the drivers of small chips: the bus controller's interface over register-file
// slaves, each transfer recorded as it would go on the wire. Reads of a slave that is not there,
// or of a register told to fail, fail as a NACK does. Queued writes go out on Trigger.

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "irisk/bases/CSMBusController.h"

namespace irisk::fakes {

class CFakeI2cBus final : public CSMBusController {
 public:
  struct sTransfer {
    bool read;
    uint16_t address;
    uint32_t reg;
    std::vector<uint8_t> data;
    bool operator==(const sTransfer&) const = default;
  };

  CFakeI2cBus() : CSMBusController("FakeI2c", nullptr) {}

  std::vector<uint8_t>& Slave(uint16_t address) {
    auto& file = slaves[address];
    file.resize(0x10000);
    return file;
  }

  uint32_t Read(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, uint8_t* data,
                uint64_t dataLen, uint32_t) override {
    const uint32_t reg = Register(subAddr, subAddrLen);
    wire.push_back({true, address, reg, {}});
    auto found = slaves.find(address);
    if (found == slaves.end() || failReads.count(reg) != 0 || failingReads > 0) {
      if (failingReads > 0) {
        --failingReads;
      }
      CounterAdd(1);
      return kFailed;
    }
    for (uint64_t i = 0; i < dataLen; ++i) {
      data[i] = found->second[(reg + i) & 0xFFFF];
    }
    wire.back().data.assign(data, data + dataLen);
    return kOk;
  }

  uint32_t Write(uint16_t address, const uint8_t* subAddr, uint64_t subAddrLen, const uint8_t* data,
                 uint64_t dataLen, uint32_t) override {
    return Put(address, Register(subAddr, subAddrLen), std::vector<uint8_t>(data, data + dataLen));
  }

  uint32_t EnqueueQuickWrite(uint16_t address, uint32_t subAddrValue, uint64_t, uint32_t value,
                             uint64_t valueLen, uint32_t) override {
    std::vector<uint8_t> bytes;
    for (uint64_t i = 0; i < valueLen; ++i) {
      bytes.push_back(static_cast<uint8_t>(value >> (8 * (valueLen - 1 - i))));
    }
    queued_.push_back({false, address, subAddrValue, bytes});
    return kOk;
  }

  uint32_t Trigger(bool, eDeviceI2CUpdateType, vrm::Semaphore) override {
    uint32_t result = kOk;
    for (const sTransfer& t : queued_) {
      if (Put(t.address, t.reg, t.data) != kOk) {
        result = kFailed;
      }
    }
    queued_.clear();
    return result;
  }

  /// The writes only.
  std::vector<sTransfer> Writes() const {
    std::vector<sTransfer> writes;
    for (const sTransfer& t : wire) {
      if (!t.read) {
        writes.push_back(t);
      }
    }
    return writes;
  }

  std::map<uint16_t, std::vector<uint8_t>> slaves;
  std::vector<sTransfer> wire;
  std::set<uint32_t> failReads;
  std::set<uint32_t> failWrites;
  int failingReads = 0;  // the next so many reads fail

 private:
  uint32_t Register(const uint8_t* subAddr, uint64_t length) const {
    uint32_t reg = 0;
    for (uint64_t i = 0; i < length; ++i) {
      reg = reg << 8 | subAddr[i];
    }
    return reg;
  }

  uint32_t Put(uint16_t address, uint32_t reg, const std::vector<uint8_t>& data) {
    wire.push_back({false, address, reg, data});
    auto found = slaves.find(address);
    if (found == slaves.end() || failWrites.count(reg) != 0) {
      return kFailed;
    }
    for (size_t i = 0; i < data.size(); ++i) {
      found->second[(reg + i) & 0xFFFF] = data[i];
    }
    return kOk;
  }

  std::vector<sTransfer> queued_;
};

}  // namespace irisk::fakes
