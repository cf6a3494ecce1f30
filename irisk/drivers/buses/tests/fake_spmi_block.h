// A small stand-in for one SoC SPMI controller and the slaves on its bus, written from the
// block's register description: the ISP master's request queue, whose commands it carries out as
// they arrive (or holds until told), its response queue with the count of words waiting, the
// shared fault queue, and nine latched interrupt words of 32 vectors with their enables. A
// response to a request with notify latches vector 192, once; a slave that is not fitted gives no
// response, and the block queues a fault for it instead and latches vector 196.

#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "base/native/bus.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::fakes {

class CFakeSpmiBlock final : public base::port::Bus {
 public:
  static constexpr uint32_t kWords = 9;

  /// A slave whose registers behave, in place of a register file: each byte of a transfer goes
  /// through it in order, as byte `index` of a burst that starts at `start`, so that a FIFO port
  /// can take a whole burst. Refusing a byte leaves the transfer unanswered, as a silent slave's.
  class Device {
   public:
    virtual bool Read(uint16_t start, uint32_t index, uint8_t& value) = 0;
    virtual bool Write(uint16_t start, uint32_t index, uint8_t value) = 0;

   protected:
    ~Device() = default;
  };

  CFakeSpmiBlock(vrm::CNativeRig& rig, uint64_t csr, uint64_t base, int line)
      : rig_(rig), csr_(csr), base_(base), line_(line) {
    base::port::AttachBus(this);
  }
  ~CFakeSpmiBlock() { base::port::AttachBus(nullptr); }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    if (address - csr_ < 0x100) {
      return csrRegisters[address - csr_];
    }
    if (address - base_ >= 0x1000) {
      return Bus::Load(address, bytes);
    }
    const uint64_t offset = address - base_;
    if (offset == 0x400) {
      const bool full = requestsFull > 0;
      if (full) {
        --requestsFull;
      }
      // The count saturates at what its seven bits hold.
      return (full ? 1u << 9 : 0) | std::min<uint32_t>(responses.size(), 0x7F) << 16 |
             (responses.empty() ? 1u << 24 : 0);
    }
    if (offset == 0x408) {
      return Take(responses);
    }
    if (offset == 0xD00) {
      return (faults.size() & 7) << 16 | (faults.empty() ? 1u << 24 : 0);
    }
    if (offset == 0xD04) {
      return Take(faults);
    }
    if (offset >= 0x460 && offset < 0x460 + 4 * kWords) {
      return status[(offset - 0x460) / 4];
    }
    if (offset >= 0x420 && offset < 0x420 + 4 * kWords) {
      return enable[(offset - 0x420) / 4];
    }
    return registers[offset];
  }

  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    const auto word = static_cast<uint32_t>(value);
    if (address - csr_ < 0x100) {
      csrRegisters[address - csr_] = word;
      return;
    }
    if (address - base_ >= 0x1000) {
      Bus::Store(address, bytes, value);
      return;
    }
    const uint64_t offset = address - base_;
    if (offset == 0x404) {
      Push(word);
    } else if (offset >= 0x460 && offset < 0x460 + 4 * kWords) {
      status[(offset - 0x460) / 4] &= ~word;
    } else if (offset >= 0x420 && offset < 0x420 + 4 * kWords) {
      enable[(offset - 0x420) / 4] = word;
      Raise();
    } else {
      registers[offset] = word;
    }
  }

  /// Carries out the requests held so far.
  void Release() {
    hold = false;
    while (!held_.empty()) {
      const std::vector<uint32_t> request = held_.front();
      held_.pop_front();
      Execute(request);
    }
  }

  /// A slave's interrupt: latches the vector.
  void Latch(uint32_t vector) {
    status[vector / 32] |= 1u << (vector % 32);
    Raise();
  }

  bool IsEnabled(uint32_t vector) const { return (enable[vector / 32] >> (vector % 32) & 1) != 0; }

  std::vector<uint32_t> wire;                       // every word the request queue took
  std::map<unsigned, std::vector<uint8_t>> slaves;  // 64 KiB of registers each
  std::map<unsigned, Device*> devices;              // slaves with behaviour
  std::map<uint64_t, uint32_t> registers;           // the plain ones
  std::map<uint64_t, uint32_t> csrRegisters;
  std::deque<uint32_t> responses;
  std::deque<uint32_t> faults;
  uint32_t status[kWords] = {};
  uint32_t enable[kWords] = {};
  bool hold = false;
  int requestsFull = 0;
  bool faultAlongside = false;  // the next request that a slave answers also raises a fault  // the
                                // next so many looks at the status see a full request queue

  std::vector<uint8_t>& Slave(unsigned id) {
    auto& file = slaves[id];
    file.resize(0x10000);
    return file;
  }

 private:
  static uint32_t Take(std::deque<uint32_t>& queue) {
    if (queue.empty()) {
      return 0;
    }
    const uint32_t word = queue.front();
    queue.pop_front();
    return word;
  }

  void Push(uint32_t word) {
    wire.push_back(word);
    if (pushing_.empty()) {
      const uint32_t command = word & 0xFF;
      uint32_t dataWords = 0;
      if (command < 0x10) {
        dataWords = ((command & 0xF) + 1 + 3) / 4;
      } else if (command >= 0x30 && command < 0x38) {
        dataWords = ((command & 0x7) + 1 + 3) / 4;
      }
      due_ = dataWords;
      pushing_.push_back(word);
    } else {
      pushing_.push_back(word);
      --due_;
    }
    if (due_ > 0) {
      return;
    }
    std::vector<uint32_t> request;
    request.swap(pushing_);
    if (hold) {
      held_.push_back(request);
    } else {
      Execute(request);
    }
  }

  void Execute(const std::vector<uint32_t>& request) {
    const uint32_t header = request[0];
    const uint32_t command = header & 0xFF;
    const unsigned id = header >> 8 & 0xF;
    const bool notify = (header >> 15 & 1) != 0;
    const auto device = devices.find(id);
    if (device != devices.end()) {
      ExecuteOnDevice(*device->second, request);
      return;
    }
    const auto found = slaves.find(id);
    if (found == slaves.end()) {
      Unanswered(header);
      return;
    }
    if (faultAlongside) {
      // Another master's transfer failed at the same moment.
      faultAlongside = false;
      faults.push_back(2u << 30 | 0x77);
      Latch(197);
    }
    std::vector<uint8_t>& file = found->second;
    uint32_t frame = command;  // the command byte as the bus frame carries it
    std::vector<uint32_t> data;
    if (command == 0x60 || command == 0x40) {
      const uint32_t address = header >> 16 & 0x1F;
      frame |= address;
      if (command == 0x60) {
        data.push_back(file[address]);
      } else {
        file[address] = static_cast<uint8_t>(header >> 24);
      }
    } else if (command == 0x80) {
      frame |= header >> 24 & 0x7F;
      file[0] = static_cast<uint8_t>(header >> 24 & 0x7F);
    } else if (command < 0x10 || (command >= 0x30 && command < 0x38)) {
      const bool longForm = command >= 0x30;
      const uint32_t count = (command & (longForm ? 0x7 : 0xF)) + 1;
      const uint32_t address = longForm ? header >> 16 : header >> 16 & 0xFF;
      for (uint32_t i = 0; i < count; ++i) {
        file[(address + i) & 0xFFFF] = static_cast<uint8_t>(request[1 + i / 4] >> (8 * (i % 4)));
      }
    } else if (command >= 0x20 && command < 0x40) {
      const bool longForm = command >= 0x38;
      const uint32_t count = (command & (longForm ? 0x7 : 0xF)) + 1;
      const uint32_t address = longForm ? header >> 16 : header >> 16 & 0xFF;
      for (uint32_t i = 0; i < count; ++i) {
        if (i % 4 == 0) {
          data.push_back(0);
        }
        data.back() |= uint32_t{file[(address + i) & 0xFFFF]} << (8 * (i % 4));
      }
    }
    responses.push_back(frame | id << 8);
    responses.insert(responses.end(), data.begin(), data.end());
    if (notify) {
      Latch(192);
    }
  }

  /// No acknowledge: a type-1 fault naming the slave, the command and the address.
  void Unanswered(uint32_t header) {
    faults.push_back(1u << 30 | 1u << 24 | (header & 0x00FF0FFF));
    Latch(196);
  }

  /// The extended forms only, which are all that a device's driver sends.
  void ExecuteOnDevice(Device& device, const std::vector<uint32_t>& request) {
    const uint32_t header = request[0];
    const uint32_t command = header & 0xFF;
    const unsigned id = header >> 8 & 0xF;
    const bool notify = (header >> 15 & 1) != 0;
    const bool write = command < 0x10 || (command >= 0x30 && command < 0x38);
    const bool longForm = command >= 0x30;
    const uint32_t count = (command & (longForm ? 0x7 : 0xF)) + 1;
    const auto start = static_cast<uint16_t>(longForm ? header >> 16 : header >> 16 & 0xFF);
    std::vector<uint32_t> data;
    for (uint32_t i = 0; i < count; ++i) {
      bool answered = false;
      if (write) {
        answered =
            device.Write(start, i, static_cast<uint8_t>(request[1 + i / 4] >> (8 * (i % 4))));
      } else {
        uint8_t value = 0;
        answered = device.Read(start, i, value);
        if (i % 4 == 0) {
          data.push_back(0);
        }
        data.back() |= uint32_t{value} << (8 * (i % 4));
      }
      if (!answered) {
        Unanswered(header);
        return;
      }
    }
    responses.push_back(command | id << 8);
    responses.insert(responses.end(), data.begin(), data.end());
    if (notify) {
      Latch(192);
    }
  }

  /// The line stays up while a latched vector is enabled.
  void Raise() {
    if (inInterrupt_) {
      return;
    }
    for (int taken = 0; taken < 8 && Pending() && rig_.IsUnmasked(line_); ++taken) {
      inInterrupt_ = true;
      rig_.Interrupt(line_);
      inInterrupt_ = false;
    }
  }

  bool Pending() const {
    for (uint32_t k = 0; k < kWords; ++k) {
      if ((status[k] & enable[k]) != 0) {
        return true;
      }
    }
    return false;
  }

  vrm::CNativeRig& rig_;
  uint64_t csr_;
  uint64_t base_;
  int line_;
  std::vector<uint32_t> pushing_;
  uint32_t due_ = 0;
  std::deque<std::vector<uint32_t>> held_;
  bool inInterrupt_ = false;
};

}  // namespace irisk::fakes
