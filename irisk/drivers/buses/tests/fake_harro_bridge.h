// A stand-in for the Harro camera bridge's four serial interface bridges on SPMI slave 9, written
// from their register description: each SIB takes command packets into its LP and HP command
// FIFOs (in the A0 or the B0 encoding), carries them out on its I2C bus at once, puts read data
// into its read FIFOs and reports completions, NACKs and the last command through its registers
// and the bridge's SPMI vectors. LAST_COMMAND_INFO names the last packet that a FIFO took in. A
// NACK stalls the SIB until the firmware skips the command.
// Its I2C buses hold 24C-style EEPROMs: a 2-byte address, then data, auto-incrementing.

#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "irisk/drivers/buses/tests/fake_spmi_block.h"

namespace irisk::fakes {

class CFakeHarroBridge final : public CFakeSpmiBlock::Device {
 public:
  struct sEeprom {
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
    uint16_t pointer = 0;
  };

  CFakeHarroBridge(CFakeSpmiBlock& block, bool b0) : block_(block), b0_(b0) {}

  bool Read(uint16_t start, uint32_t index, uint8_t& value) override {
    const auto [sib, offset] = Split(start);
    if (sib >= 0 && (offset == 0xE2 || offset == 0xE3)) {
      if (readFifoFails) {
        return false;
      }
      std::deque<uint8_t>& fifo = sibs_[sib].readFifo[offset - 0xE2];
      value = fifo.empty() ? 0 : fifo.front();
      if (!fifo.empty()) {
        fifo.pop_front();
      }
      return true;
    }
    const auto reg = static_cast<uint16_t>(start + index);
    const auto [s, o] = Split(reg);
    if (s >= 0 && (o == 0x13 || o == 0x14)) {
      value = static_cast<uint8_t>(sibs_[s].readFifo[o - 0x13].size());
    } else if (s >= 0 && (o == 0x11 || o == 0x12)) {
      value = static_cast<uint8_t>(sibs_[s].QueuedBytes(o - 0x11));
    } else if (s >= 0 && o == 0x19) {
      value = 0;  // a stalled SIB is not busy: it waits for the firmware
    } else {
      value = file[reg];
    }
    return true;
  }

  bool Write(uint16_t start, uint32_t index, uint8_t value) override {
    const auto [sib, offset] = Split(start);
    if (sib >= 0 && (offset == 0xE0 || offset == 0xE1)) {
      const int priority = offset - 0xE0;
      if (index == 0) {
        pushes.push_back({start, {}});
      }
      pushes.back().bytes.push_back(value);
      Sib& s = sibs_[sib];
      s.incoming[priority].push_back(value);
      uint8_t seen = file[SibReg(sib, 0x1C)];
      s.Take(priority, b0_, seen);
      if (!staleLastCommand) {
        file[SibReg(sib, 0x1C)] = seen;
      }
      Run(sib);
      return true;
    }
    const auto reg = static_cast<uint16_t>(start + index);
    writes.emplace_back(reg, value);
    const auto [s, o] = Split(reg);
    if (reg == 0x3400) {
      file[0x0034] &= static_cast<uint8_t>(~value);
    } else if (s >= 0 && o == 0x17) {
      ManualControl(s, value);
    } else {
      file[reg] = value;
    }
    return true;
  }

  struct sPush {
    uint16_t fifo;
    std::vector<uint8_t> bytes;
  };

  std::vector<uint8_t> file = std::vector<uint8_t>(0x10000);
  std::vector<std::pair<uint16_t, uint8_t>> writes;  // every register write but the FIFOs'
  std::vector<sPush> pushes;                         // every burst into a command FIFO
  std::map<uint8_t, sEeprom> eeproms;                // by I2C address, on every SIB
  int nacks = 0;                                     // the next so many commands are NACKed
  bool hold = false;  // commands wait in their FIFOs until this is cleared and one more arrives
  int commandsRun = 0;
  bool staleLastCommand = false;  // LAST_COMMAND_INFO stops following the packets
  bool readFifoFails = false;     // the read FIFO ports do not answer

  /// Carries out what waits, once `hold` is clear.
  void Release() {
    hold = false;
    for (int sib = 0; sib < 4; ++sib) {
      Run(sib);
    }
  }

 private:
  struct sPacket {
    int priority;
    uint8_t id;
    bool sync;
    bool read;
    uint8_t address;
    std::vector<uint8_t> sub;  // a write's bytes, or a read's sub-address
    uint32_t readLength;
  };

  struct Sib {
    std::vector<uint8_t> incoming[2];
    std::deque<sPacket> waiting[2];
    std::deque<uint8_t> readFifo[2];
    bool stalled[2] = {};
    uint32_t waitingBytes[2] = {};

    uint32_t QueuedBytes(int priority) const {
      return waitingBytes[priority] + static_cast<uint32_t>(incoming[priority].size());
    }

    /// Moves a whole packet from the FIFO's bytes into the queue of commands, and tells its id
    /// and priority in `lastCommand`.
    void Take(int priority, bool b0, uint8_t& lastCommand) {
      std::vector<uint8_t>& in = incoming[priority];
      while (in.size() >= 3) {
        const uint8_t h = in[0];
        sPacket packet{priority, 0, (h & 1) != 0, false, 0, {}, 0};
        size_t size = 0;
        bool withSub = false;
        if (b0) {
          packet.id = static_cast<uint8_t>(h >> 2);
          withSub = (in[1] & 0x40) != 0;
        } else {
          packet.id = static_cast<uint8_t>(h >> 4);
          withSub = (h & 6) == 6;
        }
        if (withSub) {
          const size_t subLength = b0 ? (in[1] & 0x3F) + 1u : in[1];
          size = subLength + 6;
          if (in.size() < size) {
            return;
          }
          packet.read = true;
          packet.address = static_cast<uint8_t>(in[2] >> 1);
          packet.sub.assign(in.begin() + 3, in.begin() + 3 + static_cast<long>(subLength));
          const uint8_t second = in[3 + subLength];
          packet.sync = (second & 1) != 0;
          packet.readLength = b0 ? (in[4 + subLength] & 0x3F) + 1u : in[4 + subLength];
        } else if ((in[2] & 1) != 0) {
          size = 3;
          packet.read = true;
          packet.address = static_cast<uint8_t>(in[2] >> 1);
          packet.readLength = b0 ? (in[1] & 0x3F) + 1u : in[1];
        } else {
          const size_t length = b0 ? (in[1] & 0x3F) + 1u : in[1];
          size = length + 3;
          if (in.size() < size) {
            return;
          }
          packet.address = static_cast<uint8_t>(in[2] >> 1);
          packet.sub.assign(in.begin() + 3, in.begin() + static_cast<long>(size));
        }
        in.erase(in.begin(), in.begin() + static_cast<long>(size));
        lastCommand = static_cast<uint8_t>(priority << 7 | (packet.id & (b0 ? 0x3F : 0x0F)));
        waitingBytes[priority] += static_cast<uint32_t>(size);
        waiting[priority].push_back(std::move(packet));
        waitingSizes[priority].push_back(static_cast<uint32_t>(size));
      }
    }

    std::deque<uint32_t> waitingSizes[2];
  };

  static std::pair<int, uint16_t> Split(uint16_t reg) {
    if ((reg & 0xF000) != 0x3000 || ((reg >> 8) & 0xF) > 3) {
      return {-1, 0};
    }
    return {(reg >> 8) & 0xF, static_cast<uint16_t>(reg & 0xFF)};
  }

  uint16_t SibReg(int sib, uint16_t offset) const {
    return static_cast<uint16_t>(0x3000 + (sib << 8) + offset);
  }

  void Run(int sib) {
    Sib& s = sibs_[sib];
    for (int priority : {1, 0}) {
      while (!hold && !s.stalled[priority] && !s.waiting[priority].empty()) {
        Execute(sib, priority, false);
      }
    }
  }

  /// The first waiting command of the FIFO: done, or NACKed and stalled on.
  void Execute(int sib, int priority, bool skipped) {
    Sib& s = sibs_[sib];
    sPacket packet = s.waiting[priority].front();
    const uint8_t mask = b0_ ? 0x3F : 0x0F;
    if (!skipped) {
      ++commandsRun;
      const bool present = eeproms.count(packet.address) != 0;
      if (!present || nacks > 0) {
        if (present) {
          --nacks;
        }
        s.stalled[priority] = true;
        file[0x0034] |= static_cast<uint8_t>(1u << sib);
        file[SibReg(sib, 0x15)] = 0x80;
        file[SibReg(sib, 0x16)] = static_cast<uint8_t>(priority << 7 | (packet.id & mask));
        block_.Latch(21);
        return;
      }
      sEeprom& chip = eeproms[packet.address];
      if (packet.read) {
        if (packet.sub.size() >= 2) {
          chip.pointer = static_cast<uint16_t>(packet.sub[0] << 8 | packet.sub[1]);
        }
        for (uint32_t i = 0; i < packet.readLength; ++i) {
          s.readFifo[priority].push_back(chip.memory[chip.pointer++]);
        }
      } else if (packet.sub.size() >= 2) {
        chip.pointer = static_cast<uint16_t>(packet.sub[0] << 8 | packet.sub[1]);
        for (size_t i = 2; i < packet.sub.size(); ++i) {
          chip.memory[chip.pointer++] = packet.sub[i];
        }
      }
    }
    s.waiting[priority].pop_front();
    s.waitingBytes[priority] -= s.waitingSizes[priority].front();
    s.waitingSizes[priority].pop_front();
    if (packet.sync) {
      file[SibReg(sib, static_cast<uint16_t>(0x1A + priority))] = packet.id & mask;
      file[SibReg(sib, static_cast<uint16_t>(0x1D + priority))] = 1;
      block_.Latch(priority == 0 ? 30 + sib : 22 + sib);
    }
  }

  void ManualControl(int sib, uint8_t value) {
    Sib& s = sibs_[sib];
    if (value == 0x1D || value == 0x4D || value == 0x15 || value == 0x45) {
      const int priority = (value & 0x40) != 0 ? 1 : 0;
      if (s.stalled[priority] && !s.waiting[priority].empty()) {
        s.stalled[priority] = false;
        Execute(sib, priority, true);
        Run(sib);
      }
    } else if (value == 0x2D || value == 0x0D) {
      s.readFifo[0].clear();
    } else if (value == 0x8D || value == 0xAD) {
      s.readFifo[1].clear();
    } else if (value == 0xFD) {
      for (int p = 0; p < 2; ++p) {
        s.incoming[p].clear();
        s.waiting[p].clear();
        s.waitingSizes[p].clear();
        s.waitingBytes[p] = 0;
        s.readFifo[p].clear();
        s.stalled[p] = false;
      }
    }
  }

  CFakeSpmiBlock& block_;
  bool b0_;
  Sib sibs_[4];
};

}  // namespace irisk::fakes
