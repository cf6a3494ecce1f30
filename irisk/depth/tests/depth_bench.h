// A bench for the depth engine's driver and filter: the engine's main register window as plain
// storage, and the ISP's second PIO DMA engine, which walks the packet lists that the firmware
// hands it. The packets are decoded by the simulator's decoder, apart from the firmware's
// builders, and a base-1 destination lands in the depth window as the hardware's window 2 places
// it. Every other address goes on to the bus that the rig attached.
//
// With the engine, the window is the simulator's model of the depth engine in place of the plain
// storage: the driver's accesses and the packets' words reach its registers, its passes run on
// the bench's clock and reach the rig's shared memory, and Advance delivers its interrupts, 16 and
// 18, while they are up and unmasked.
//
// With its caches modelled, the PIO DMA finds in memory only what the firmware cleaned there:
// every byte of a packet list and of the ranges it copies must have been cleaned since it last
// changed, or the test fails.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "arch/native/cache_observer.h"
#include "base/native/bus.h"
#include "irisk/depth/drusa_regs.h"
#include "sim/core/clock.h"
#include "sim/devices/depth_engine/depth_engine.h"
#include "sim/devices/isp/pio_packets.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::testing {

struct sDepthPioModel {
  uint32_t queueState = 2;  // 0 accepts nothing
  bool hold = false;        // notifying commands never complete
  uint32_t completions = 0;
  uint32_t interruptStatus = 0;
  uint32_t enable = 0;
  uint32_t windows[4] = {};
  uint32_t sourceLow = 0;
  uint32_t commands = 0;
  uint32_t words = 0;                            // of the last packet list
  std::vector<sim::pio::GenericPacket> packets;  // of the last list
};

class CDepthBench final : public base::port::Bus {
 public:
  explicit CDepthBench(vrm::CNativeRig& rig, bool withEngine = false);
  ~CDepthBench();

  /// Lets the engine's time pass, then takes its raised lines as interrupts.
  void Advance(sim::Time duration);
  /// Ends `hold`: the command it kept from completing completes now, late.
  void CompleteHeld();
  /// From now on the PIO DMA takes only bytes that were cleaned since they last changed.
  void ModelCaches();
  /// Bytes that the PIO DMA took from memory while the caches were modelled.
  uint64_t cleanBytesTaken = 0;

  std::unique_ptr<drusaRegs_t> regs = std::make_unique<drusaRegs_t>();
  sDepthPioModel pio;
  sim::Clock clock;
  std::unique_ptr<sim::DepthEngine> engine;  // null without the engine

  uint64_t Load(uint64_t address, unsigned bytes) override;
  void Store(uint64_t address, unsigned bytes, uint64_t value) override;
  void* ToPointer(uint64_t address) override { return next_.ToPointer(address); }
  uint64_t ToAddress(const void* pointer) override { return next_.ToAddress(pointer); }

 private:
  /// What memory holds of each byte that was cleaned: its value when it was last cleaned.
  struct sMemory final : arch::native::CacheObserver {
    void Cleaned(const volatile void* start, size_t bytes) override;
    std::unordered_map<const volatile uint8_t*, uint8_t> bytes;
  };

  void Run(uint32_t command);
  void ExpectInMemory(const void* start, uint64_t bytes, const char* what);
  void WindowStore(uint32_t offset, uint32_t word);
  std::span<uint8_t> SharedMemory(uint64_t address, uint64_t bytes);

  vrm::CNativeRig& rig_;
  base::port::Bus& next_;
  std::unique_ptr<sMemory> memory_;  // null while the caches are not modelled
};

}  // namespace irisk::testing
