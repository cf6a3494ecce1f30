// A bench for the register images: both register banks with their memory-table ports, and both
// PIO DMA engines, which decode and run the packet lists that the firmware hands them. The packet
// decoder is written here from the engine's packet format, apart from the firmware's builders, so
// that a fault in either shows as a disagreement.
//
// It stands between the firmware and the bus that the rig attached: addresses of the banks, the
// engines and the third bank's direct windows land here, everything else goes on to that bus.

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/native/bus.h"
#include "irisk/regmap/isp_map.h"
#include "sim/devices/isp/third_bank.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::bench {

struct sBankModel {
  std::vector<uint32_t> words = std::vector<uint32_t>(regmap::kRegisterSpaceBytes / 4);
  /// Each table's copies, one after the other.
  std::array<std::vector<uint32_t>, regmap::kTableCount> tables;
  std::array<uint32_t, regmap::kTableCount> index{};
  std::array<uint32_t, regmap::kTableCount> copySelect{};
  /// Data-port writes that reached a table, and words written outside any port.
  uint64_t tableWrites = 0;
  uint64_t registerWrites = 0;

  sBankModel();
  uint32_t* Copy(uint32_t table, uint32_t copy) {
    return tables[table].data() + (copy - 1) * regmap::kMemTables[table].wordsPerCopy;
  }
  uint32_t Load(uint32_t offset);
  void Store(uint32_t offset, uint32_t value);
};

struct sEngineModel {
  uint32_t queueState = 2;  // 0 accepts nothing
  uint32_t completions = 0;
  uint32_t interruptStatus = 0;
  uint32_t enable = 0;
  std::array<uint32_t, 4> windows{};
  uint32_t sourceLow = 0, destinationLow = 0;
  uint32_t commands = 0;  // commands run
  uint32_t refused = 0;   // commands written while the queue accepted nothing
  uint32_t packets = 0;   // packets decoded
  uint32_t readbacks = 0;
  /// While set, notifying commands complete only when the test calls Complete.
  bool hold = false;
  uint32_t held = 0;
};

class CIspBench final : public base::port::Bus {
 public:
  explicit CIspBench(vrm::CNativeRig& rig);
  ~CIspBench();

  sBankModel bank[2];
  sEngineModel engine[2];
  /// The micro-controllers' memories and control words.
  sim::ThirdBank third;

  /// Counts `count` held completions and raises the engine's interrupt.
  void Complete(uint32_t which, uint32_t count);

  uint64_t Load(uint64_t address, unsigned bytes) override;
  void Store(uint64_t address, unsigned bytes, uint64_t value) override;
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

 private:
  uint32_t EngineLoad(uint32_t which, uint32_t offset);
  void EngineStore(uint32_t which, uint32_t offset, uint32_t value);
  void Run(uint32_t which, uint32_t command);
  void RunClassic(const uint32_t*& at, bool readback);
  void RunGeneric(const uint32_t*& at, bool readback);
  /// The bank and offset of an engine register address; false for the face-detection bank.
  bool Place(uint64_t offset, bool window1, uint32_t& which, uint32_t& at) const;
  uint32_t* Memory(uint64_t address) { return static_cast<uint32_t*>(next_.ToPointer(address)); }

  vrm::CNativeRig& rig_;
  base::port::Bus& next_;
};

}  // namespace irisk::bench
