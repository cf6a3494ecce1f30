// A small stand-in for one SMB master block and the chips on its bus, written from the block's
// register description: a command FIFO whose words it carries out as they arrive (or holds until
// told), a receive FIFO, write-1-to-clear status with live pin levels, and one "done" interrupt
// per transaction. Its slaves are register files with 16-bit register addresses.

#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "base/native/bus.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::fakes {

class CFakeSmbBlock final : public base::port::Bus {
 public:
  struct sSlave {
    std::map<uint16_t, uint8_t> registers;
    int nacksToGive = 0;  // the next so many addresses go unanswered
  };

  static constexpr uint32_t kDone = 1u << 27;
  static constexpr uint32_t kNack = 1u << 21;
  static constexpr uint32_t kReceiveNotEmpty = 1u << 19;
  static constexpr uint32_t kSclHigh = 1u << 4;
  static constexpr uint32_t kSdaHigh = 1u << 3;

  CFakeSmbBlock(vrm::CNativeRig& rig, uint64_t base, int line)
      : rig_(rig), base_(base), line_(line) {
    base::port::AttachBus(this);
  }
  ~CFakeSmbBlock() { base::port::AttachBus(nullptr); }

  uint64_t Load(uint64_t address, unsigned bytes) override {
    if (!Mine(address)) {
      return Bus::Load(address, bytes);
    }
    switch (address - base_) {
      case 0x04: {
        if (received_.empty()) {
          return 0x100;
        }
        const uint8_t byte = received_.front();
        received_.pop_front();
        return byte;
      }
      case 0x08:
        return held_.size() | held_.size() << 8;
      case 0x14:
        return status_ | (sclLow ? 0 : kSclHigh) | kSdaHigh;
      default:
        return registers_[address - base_];
    }
  }

  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    if (!Mine(address)) {
      Bus::Store(address, bytes, value);
      return;
    }
    const auto word = static_cast<uint32_t>(value);
    switch (address - base_) {
      case 0x00:
        wire.push_back(word);
        if (hold) {
          held_.push_back(word);
        } else {
          Execute(word);
        }
        break;
      case 0x14:
        status_ &= ~word;
        break;
      default:
        registers_[address - base_] = word;
    }
  }

  /// Carries out the words held so far.
  void Release() {
    hold = false;
    while (!held_.empty()) {
      const uint32_t word = held_.front();
      held_.pop_front();
      Execute(word);
    }
  }

  uint32_t Register(uint64_t offset) { return registers_[offset]; }
  uint8_t& SlaveRegister(uint8_t address, uint16_t reg) { return slaves[address].registers[reg]; }

  std::vector<uint32_t> wire;  // every word the command FIFO took, in order
  std::map<uint8_t, sSlave> slaves;
  bool sclLow = false;
  bool hold = false;
  int bytesToLose = 0;  // of the next reads

 private:
  bool Mine(uint64_t address) const { return address - base_ < 0x1000; }

  void Execute(uint32_t word) {
    const uint8_t byte = word & 0xFF;
    if ((word & 0x100) != 0) {
      Address(byte);
    } else if (nacked_ || addressed_ == nullptr) {
      // After a refusal the rest of the transaction goes nowhere.
    } else if ((word & 0x400) != 0) {
      for (unsigned i = 0; i < byte; ++i) {
        if (bytesToLose > 0) {
          --bytesToLose;
          continue;
        }
        received_.push_back(addressed_->registers[pointer_++]);
      }
    } else if (addressBytes_ < 2) {
      pointer_ = addressBytes_++ == 0 ? byte : static_cast<uint16_t>(pointer_ << 8 | byte);
    } else {
      addressed_->registers[pointer_++] = byte;
    }
    if ((word & 0x200) != 0) {
      status_ |= kDone | (nacked_ ? kNack : 0) | (received_.empty() ? 0 : kReceiveNotEmpty);
      nacked_ = false;
      addressed_ = nullptr;
      Raise();
    }
  }

  void Address(uint8_t byte) {
    if (nacked_) {
      return;
    }
    const auto found = slaves.find(byte >> 1);
    if (found == slaves.end() || found->second.nacksToGive > 0) {
      if (found != slaves.end()) {
        --found->second.nacksToGive;
      }
      nacked_ = true;
      addressed_ = nullptr;
      return;
    }
    addressed_ = &found->second;
    if ((byte & 1) == 0) {
      addressBytes_ = 0;
    }
  }

  /// The line stays up until the handler clears the status.
  void Raise() {
    if (inInterrupt_) {
      return;
    }
    for (int taken = 0; taken < 4 && (status_ & registers_[0x18]) != 0 && rig_.IsUnmasked(line_);
         ++taken) {
      inInterrupt_ = true;
      rig_.Interrupt(line_);
      inInterrupt_ = false;
    }
  }

  vrm::CNativeRig& rig_;
  uint64_t base_;
  int line_;
  std::map<uint64_t, uint32_t> registers_;
  std::deque<uint32_t> held_;
  std::deque<uint8_t> received_;
  uint32_t status_ = 0;
  sSlave* addressed_ = nullptr;
  bool nacked_ = false;
  int addressBytes_ = 0;
  uint16_t pointer_ = 0;
  bool inInterrupt_ = false;
};

}  // namespace irisk::fakes
