// Decides each cluster's level. Everyone who wants one writes the wish into a slot of the cluster;
// arbitration takes the highest and hands it to the state controller.
#pragma once

#include <span>

#include "enrik/abi/messages.h"
#include "enrik/abi/shared_buffer.h"
#include "enrik/report/histogram.h"

namespace enrik {

using ClusterMask = uint32_t;
inline constexpr ClusterMask kAllClusters = base::LowBits(abi::kClusters);

inline constexpr const char* kPointNames[abi::kLevels] = {"VMIN", "VNOM", "VMAX"};

struct Cluster {
  static constexpr uint8_t kNoSlot = 0xff;

  enum class SlotKind : uint8_t { kCapped, kUncapped, kHostRange };
  enum FixedSlot : uint8_t { kDependencySlot, kHostLevelSlot, kHostRangeSlot, kDramLoadSlot };

  struct Slot {
    uint8_t level;
    uint8_t owner;  // the index of its letter
    SlotKind kind;
  };

  /// Returns the new slot's index, or kNoSlot when all are taken.
  uint8_t AddSlot(char letter, SlotKind kind = SlotKind::kCapped);

  bool IsSettled() const { return current == target; }
  bool HasReached(uint8_t level) const { return current >= level && target >= level; }

  Slot slots[12] = {};
  uint8_t slot_count = 0;
  uint8_t real_time_slot = kNoSlot;
  uint8_t cap = abi::kLevels - 1;  // from the host's range

  char letters[7] = {};               // of those who may hold the level up
  uint8_t owners[abi::kLevels] = {};  // who wants each level, as a mask of letters
  uint8_t reported_owners = 0;
  Histogram owner_histogram = {};

  uint8_t current = 0;
  uint8_t target = 0;
  uint64_t current_since = 0;  // ticks
};

extern Cluster clusters[abi::kClusters];
extern abi::Mode mode;

inline bool AreDriversActive() {
  return mode == abi::Mode::kOn || mode == abi::Mode::kUncappedOnly;
}

/// 0 for a cluster that does not exist.
uint8_t LevelCount(uint32_t cluster);
/// A level from the host: one that does not exist counts as 0.
inline uint8_t ValidLevel(uint32_t cluster, uint32_t level) {
  return level < LevelCount(cluster) ? level : 0;
}
uint32_t PointMillivolts(uint32_t cluster, uint32_t level);

/// Returns the cluster's bit if that changed the slot.
ClusterMask SetSlot(uint32_t cluster, uint8_t slot, uint8_t level);

/// Takes the arbitration lock, the innermost of the three. For threads.
void enrik_arbitrate(ClusterMask mask);

/// Takes the hardware's targets as everyone's levels, at set-up and after a sleep.
void ResynchroniseArbitration();

/// Creates the slots that every cluster has; the drivers' follow them.
void AddFixedSlots();
void RegisterClusterHistograms();

/// Moves a cluster to the level that the hardware has reached, and counts its stay at the old one.
void NoteLevel(uint32_t cluster, uint8_t level);

void EmitLevels();
/// An event with one slot of each cluster.
void EmitSlots(uint32_t code, std::span<const uint8_t, abi::kClusters> slots);

}  // namespace enrik
