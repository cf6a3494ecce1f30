// One of the SoC's SPMI controllers as the ISP sees it: for each of four masters a request queue,
// a response queue and nine words of latched interrupt vectors, and one fault queue that the
// masters share.
//
// A request is a header word and, for the two extended writes, its data words. The controller
// sends each request on the bus in turn, a frame's time apart, and puts the slave's answer into
// the master's response queue: the header with the command byte as the frame carried it (its
// count, five-bit address or seven-bit data) and, for a read, the data words; a burst steps
// through the slave's registers, except at a port that the slave keeps it on. Every answer waits
// in the queue silently; one whose request asked to be notified (header bit 15) also latches
// vector 192, once. A slave that does not acknowledge gets no answer: the request becomes a fault
// of type 1 (error 1, the master as queue id) in the fault queue, and latches fault vector 196 +
// master.
//
// The vectors of slaves (0-191 and 224-287) are latched in every master's status words while
// external interrupts are enabled: bit n of the enable register for slave n, or the group enable.
// The ISP's interrupt line is up while a master that the CSR block routes to it has a latched and
// enabled vector. A master runs requests once it is selected and the bases are set.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "irisk/drivers/buses/spmi_registers.h"
#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "sim/devices/spmi/spmi_block.h"

namespace sim {

class IspSpmi final : public RegisterFile {
 public:
  static constexpr uint64_t kBytes = 0x1000;
  /// The CSR block that the three controllers share.
  static constexpr uint64_t kCsrBytes = 0x1000;
  // Ours: the request queue holds 512 words, and reads as full while a request of the largest
  // kind (a header and four data words) might not fit.
  static constexpr size_t kRequestWords = 512;
  static constexpr size_t kLargestRequest = 5;
  // Ours: the response queue holds the answers to 64 requests of the largest read, silently, as a
  // master may send that many before the one that notifies. Its count field shows at most 127
  // words. The fault queue holds what its count field can show.
  static constexpr size_t kResponseWords = 320;
  static constexpr size_t kShownResponseWords = 127;
  static constexpr size_t kFaultWords = 7;
  // Ours: a bus frame, and each data byte on top.
  static constexpr Time kFrameTime = kMicrosecond;
  static constexpr Time kByteTime = kMicrosecond / 2;
  /// Ours: the error code of a frame that no slave acknowledged.
  static constexpr uint32_t kNoAcknowledge = 1;

  /// `bus` (0-2) names the controller, and picks its routing word in `csr`.
  IspSpmi(Clock& clock, unsigned bus, const RegisterFile& csr);

  void Attach(unsigned slave, SpmiSlave& chip) { slaves_[slave] = &chip; }
  void Detach(unsigned slave) { slaves_.erase(slave); }
  /// A slave raises one of its vectors.
  void RaiseSlaveVector(unsigned slave, unsigned vector);

  Signal interrupt;

  // Faults, set by a test.

  /// These slaves acknowledge nothing.
  std::set<unsigned> silent;
  /// The request queue reads as full, and the controller takes nothing from it.
  bool requests_full = false;
  /// While stalled, requests are taken but not sent.
  void Stall(bool on);

  /// Every word that a master pushed, in order.
  const std::vector<uint32_t>& words_pushed(unsigned master) const {
    return masters_[master].pushed;
  }
  /// The faults put into the fault queue, and those lost because it was full.
  uint64_t faults() const { return faults_; }
  uint64_t faults_lost() const { return faults_lost_; }

  /// Forgets the queues, the vectors and the registers, as at power-on.
  void LosePower();

 private:
  struct Master {
    std::deque<uint32_t> requests;
    std::deque<uint32_t> responses;
    std::vector<uint32_t> pushed;
    unsigned data_words_due = 0;  // of the request still arriving
    size_t complete_words = 0;    // the front requests that have all their words
  };

  void InstallRegisters(unsigned master);
  void Push(unsigned master, uint32_t word);
  void Kick();
  bool MayRun(unsigned master) const;
  void SendFront(unsigned master);
  void Execute(unsigned master, uint32_t header, const std::vector<uint32_t>& data);
  void PutFault(unsigned master, uint32_t header);
  void Latch(unsigned master, unsigned vector);
  void UpdateLine();
  uint32_t QueueStatus(unsigned master) const;
  uint32_t FaultStatus() const;
  uint32_t PopFault();
  SpmiSlave* Answering(unsigned slave) const;

  Clock& clock_;
  unsigned bus_;
  const RegisterFile& csr_;
  Timer frame_timer_;
  unsigned sending_ = 0;  // the master whose request is on the bus
  bool stalled_ = false;
  std::array<Master, irisk::spmi::kMasters> masters_;
  std::deque<uint32_t> faults_queue_;
  std::map<unsigned, SpmiSlave*> slaves_;
  unsigned next_master_ = 0;  // the masters take turns
  uint64_t faults_ = 0;
  uint64_t faults_lost_ = 0;
};

}  // namespace sim
