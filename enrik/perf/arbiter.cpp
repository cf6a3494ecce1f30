/*
 * Turns the wishes in each cluster's slots into one level and hands the result to the state
 * controller. Callers store wishes with SetSlot, collect the bits it returns and pass them to
 * enrik_arbitrate, which works out the marked clusters afresh and sends a result only if it
 * differs from the last. NoteLevel records what the hardware has reached, so a cluster's current
 * level may lag behind its target. Slots have to be added before RegisterClusterHistograms,
 * because the owner histograms take their size and bucket names from the letters known by then.
 */
#include "enrik/perf/arbiter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "enrik/report/events.h"
#include "enrik/soc.h"
#include "ulmex/ulmex.h"

namespace enrik {
namespace {

using SlotKind = Cluster::SlotKind;

// The fixed slots' letters are ours.
constexpr char kDependencyLetter = 'D';
constexpr char kHostLetter = 'H';
constexpr char kDramLoadLetter = 'L';
constexpr char kRealTimeLetter = 'R';

constexpr base::Field kVoltageCode{.shift = 0, .width = 8};

// Histogram slots are taken from the top, below the two of the delays.
constexpr uint32_t kFirstOwnerSlot = kHistogramSlots - 3;
constexpr uint32_t kFirstStaySlot = kFirstOwnerSlot - abi::kClusters;

ULX_lock arbitration_lock;
Levels arbitrated;

// Needs a level of at least 1, as level 0 has no histogram and would land on another one's slot.
// With three levels each cluster takes two slots, so cluster 1 at level 2 uses kFirstStaySlot - 3.
Histogram StayHistogram(uint32_t cluster, uint8_t level, const char* name = nullptr) {
  return {
      name, "us",
      HistogramShape{0x8a15}.InSlot(kFirstStaySlot - cluster * (abi::kLevels - 1) - (level - 1))};
}

// Rebuilds the owner masks while it looks for the highest wish. Slots other than the uncapped ones
// are cut to the cluster's cap, and the capped kind is left out altogether in the two restricted
// modes. With a cap of 1, a capped wish for 2 counts as 1, and its letter goes into owners[1].
uint8_t HighestWish(Cluster& cluster) {
  const bool counts_all = mode != abi::Mode::kUncappedOnly && mode != abi::Mode::kRealTimeOnly;
  std::ranges::fill(cluster.owners, 0);
  uint8_t highest = 0;
  for (const Cluster::Slot& slot : std::span(cluster.slots, cluster.slot_count)) {
    if (counts_all || slot.kind != SlotKind::kCapped) {
      const uint8_t level =
          slot.kind == SlotKind::kUncapped ? slot.level : std::min(slot.level, cluster.cap);
      cluster.owners[level] |= base::Bit(slot.owner);
      highest = std::max(highest, level);
    }
  }
  return highest;
}

/// Time is counted only above level 0, for whoever wants the level.
void AccountOwners(Cluster& cluster, uint8_t constrained) {
  uint8_t owners = constrained != 0 ? cluster.owners[constrained] : 0;
  // A level that differs from the target comes from enrik_constrain and not from a wish, so the
  // dependency's letter is charged. With a target of 0 and a constrained level of 1, nobody wished
  // for 1 and that letter stands alone.
  if (constrained != cluster.target) {
    owners |= base::Bit(cluster.slots[Cluster::kDependencySlot].owner);
  }
  if (owners != cluster.reported_owners) {
    enrik_histogram_set_state(cluster.owner_histogram, owners,
                              owners != 0 ? ulx_timebase_get_ticks() : kStopCounting);
    cluster.reported_owners = owners;
  }
}

void RegisterOwnerHistogram(uint32_t index) {
  Cluster& cluster = clusters[index];
  const size_t letters = strlen(cluster.letters);
  // One bucket for every combination of letters, so four letters need 16. With the letters "DHLR",
  // bucket 5 has bits 0 and 2 set and is named "D_L_".
  cluster.owner_histogram = {
      board::kDomains[index].name, nullptr,
      HistogramShape::Linear(1 << letters, 1).InSlot(kFirstOwnerSlot - index)};
  enrik_histogram_register(cluster.owner_histogram, "Perf Drivers");
  for (uint32_t owners = 0; owners < 1u << letters; ++owners) {
    char name[sizeof cluster.letters] = {};
    for (size_t bit = 0; bit < letters; ++bit) {
      name[bit] = (owners & base::Bit(bit)) != 0 ? cluster.letters[bit] : '_';
    }
    enrik_histogram_name_bucket(cluster.owner_histogram.shape, owners, name);
  }
}

}  // namespace

Cluster clusters[abi::kClusters];
abi::Mode mode = abi::Mode::kOff;

uint8_t Cluster::AddSlot(char letter, SlotKind kind) {
  if (slot_count == std::size(slots)) {
    return kNoSlot;
  }
  // A seventh letter shares the first one's bit.
  char* const end = letters + sizeof letters - 1;
  // Finds the letter if it is known already, else the first empty place, so slots with the same
  // letter share an owner bit. The host's two slots both get owner 1. The last byte stays zero as
  // the terminator.
  char* place =
      std::find_if(letters, end, [letter](char known) { return known == letter || known == '\0'; });
  if (place != end) {
    *place = letter;
  }
  slots[slot_count] = {
      .level = 0, .owner = static_cast<uint8_t>(place != end ? place - letters : 0), .kind = kind};
  return slot_count++;
}

uint8_t LevelCount(uint32_t cluster) {
  return cluster < abi::kClusters ? board::kDomains[cluster].levels : 0;
}

uint32_t PointMillivolts(uint32_t cluster, uint32_t level) {
  if (level >= LevelCount(cluster)) {
    return 0;
  }
  // Each step of the code is 3.125 mV, and multiplying before dividing keeps the fraction: code 80
  // adds 250 mV.
  return board::kVoltageBaseMillivolts +
         soc::gates.registers().Read(board::VoltageCode(cluster, level), kVoltageCode) * 3125 /
             1000;
}

ClusterMask SetSlot(uint32_t cluster, uint8_t slot, uint8_t level) {
  // An unchanged wish gives no bit, so a caller whose wishes all stay the same passes 0 to
  // enrik_arbitrate, which then returns without taking the lock.
  if (slot == Cluster::kNoSlot || clusters[cluster].slots[slot].level == level) {
    return 0;
  }
  clusters[cluster].slots[slot].level = level;
  return base::Bit(cluster);
}

void enrik_arbitrate(ClusterMask mask) {
  if (mask == 0) {
    return;
  }
  const ULX_lock_guard guard(&arbitration_lock);
  // Starts from the last result, so clusters outside the mask keep the level they were given.
  Levels wanted = arbitrated;
  for (uint32_t index = 0; index < abi::kClusters; ++index) {
    if ((mask & base::Bit(index)) != 0) {
      wanted.Set(index, HighestWish(clusters[index]));
    }
  }
  const Levels constrained = enrik_constrain(soc::state_controller, wanted);
  // Goes through every cluster, not just the marked ones, since a constraint may change the level
  // of a cluster whose own wishes stayed the same.
  for (uint32_t index = 0; index < abi::kClusters; ++index) {
    clusters[index].target = wanted[index];
    AccountOwners(clusters[index], constrained[index]);
  }
  if (wanted != arbitrated) {
    arbitrated = wanted;
    ULX_dev_control(&soc::state_controller, kSet, constrained.word);
    EmitLevels();
  }
}

void ResynchroniseArbitration() {
  const ULX_lock_guard guard(&arbitration_lock);
  // Nothing is sent to the controller here, as the levels come from it. The slots keep their
  // wishes, which count again at the next arbitration of their cluster.
  arbitrated = enrik_domain_targets(soc::state_controller);
  for (uint32_t index = 0; Cluster & cluster : clusters) {
    cluster.current = cluster.target = arbitrated[index++];
    cluster.current_since = ulx_timebase_get_ticks();
    AccountOwners(cluster, cluster.target);
  }
}

// The order has to match Cluster::FixedSlot, whose values are used as indexes. The real-time slot
// is number 4 on the DCS cluster and 3 on the others, which is why its index is stored.
void AddFixedSlots() {
  for (Cluster& cluster : clusters) {
    cluster.AddSlot(kDependencyLetter);
    cluster.AddSlot(kHostLetter);
    cluster.AddSlot(kHostLetter, SlotKind::kHostRange);
    if (&cluster == &clusters[board::kDcsCluster]) {
      cluster.AddSlot(kDramLoadLetter);
    }
    cluster.real_time_slot = cluster.AddSlot(kRealTimeLetter, SlotKind::kUncapped);
  }
}

void RegisterClusterHistograms() {
  for (uint32_t cluster = 0; cluster < abi::kClusters; ++cluster) {
    RegisterOwnerHistogram(cluster);
    for (uint8_t level = 1; level < LevelCount(cluster); ++level) {
      char name[16];
      snprintf(name, sizeof name, "%s %s", board::kDomains[cluster].name, kPointNames[level]);
      enrik_histogram_register(StayHistogram(cluster, level, name), "State Residency");
    }
  }
}

void NoteLevel(uint32_t index, uint8_t level) {
  Cluster& cluster = clusters[index];
  const uint64_t now = ulx_timebase_get_ticks();
  // A stay is counted when it ends. Level 0 has no stay histogram.
  if (cluster.current != 0) {
    enrik_histogram_record(StayHistogram(index, cluster.current),
                           ulx_timebase_ticks_to_us(now - cluster.current_since));
  }
  cluster.current = level;
  cluster.current_since = now;
}

void EmitLevels() {
  for (uint32_t pair = 0; pair < abi::kClusters / 2; ++pair) {
    const Cluster& first = clusters[2 * pair];
    const Cluster& second = clusters[2 * pair + 1];
    enrik_event(abi::event::kLevels + pair * abi::event::kClassStep,
                {first.current, first.target, second.current, second.target});
  }
}

void EmitSlots(uint32_t code, std::span<const uint8_t, abi::kClusters> slots) {
  std::array<uint32_t, abi::kClusters> levels{};
  for (uint32_t index = 0; index < abi::kClusters; ++index) {
    levels[index] =
        slots[index] != Cluster::kNoSlot ? clusters[index].slots[slots[index]].level : 0;
  }
  enrik_event(code, levels);
}

}  // namespace enrik
