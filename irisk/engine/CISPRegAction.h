// A register action: register writes collected now and applied later, in one go, to a register
// image or a live bank. The writes are kept as (offset, value) pairs, or, with the PIO flag, as a
// ready classic PIO packet list. The generation-12 action also queues the companion channels'
// ping-pong flips and their stream-id (DSID) assignments, which the engine server takes when it
// issues the request that carries the action.
//
// An action has no lock: the engine client fills it before it submits the request, and the engine
// server applies and empties it while it issues that request. Not for interrupt handlers.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace vrm {
class CBundle;
}

namespace irisk {

class CIspHWRegConfig;

struct _sRegActionPair {
  uint32_t offset;  // a register offset in a bank, or a companion channel's control register
  uint32_t value;
};

class CISPRegAction : public vrm::CObject {
 public:
  /// `capacity` pairs; `pioBuffer` of `pioBytes` bytes is the caller's and outlives the action.
  CISPRegAction(const char* name, vrm::CObject* parent, unsigned int capacity, unsigned int value,
                unsigned int* pioBuffer, unsigned int pioBytes, bool usePio);
  ~CISPRegAction() override;

  /// Appends `count` words for the registers from `offset` as classic packets for bank 0. A list
  /// that does not fit in the rest of the buffer is dropped whole.
  void AddContentsUisngPio(unsigned int offset, unsigned int* words, unsigned int count);
  /// A table's packets; the generator makes none, so this adds nothing.
  void AddPioPacketForATable(unsigned int* source, unsigned int words, unsigned int,
                             unsigned int table);
  /// A bundle file "Action" in `directory` with the pairs.
  void DumpAction(vrm::CBundle* bundle, unsigned int directory);

  /// Appends the block of `count` pairs, as pairs or, with the PIO flag, as packets for each run
  /// of consecutive registers. A block that does not fit is dropped whole; false then.
  bool AddBlock(const _sRegActionPair* pairs, unsigned int count);
  /// Forgets the pairs and the packets; the engine server calls it once it has applied them.
  void ClearPairsAndPackets();

  const _sRegActionPair* Pairs() const { return pairs_; }
  unsigned int PairCount() const { return pairCount_; }
  unsigned int Capacity() const { return capacity_; }
  unsigned int Value() const { return value_; }
  unsigned int* PioBuffer() const { return pioBuffer_; }
  unsigned int PioWordsUsed() const { return pioWordsUsed_; }
  unsigned int PioPacketCount() const { return pioPacketCount_; }
  bool UsePio() const { return usePio_; }

  void Info() const override;

 private:
  _sRegActionPair* pairs_;
  unsigned int capacity_;
  unsigned int pairCount_ = 0;
  unsigned int value_;
  unsigned int* pioBuffer_;
  unsigned int pioCapacity_;  // words
  unsigned int pioWordsUsed_ = 0;
  unsigned int pioPacketCount_ = 0;
  bool usePio_;
};

class CISPRegActionWexa : public CISPRegAction {
 public:
  /// Both deferred lists hold this many entries, one for each companion channel.
  static constexpr unsigned int kDeferredCapacity = 40;
  static constexpr unsigned int kNoCmpnDmaIdx = 0xFFFFFFFF;
  /// The stream-id kinds that have a record in the configurator's table.
  static constexpr unsigned int kStreamIdKinds = 5;
  static constexpr unsigned int kRotatingStreamIdKind = 1;

  struct sCmpnAction {
    uint32_t control;  // the channel's companion control register
    uint32_t value;
  };
  struct sStreamIdAction {
    uint32_t offset;  // the channel's first register, whose bits 8-15 carry the stream id
    uint32_t value;
    uint32_t kind;  // the channel's eCIspMCacheStreamID
  };

  CISPRegActionWexa(const char* name, vrm::CObject* parent, unsigned int capacity,
                    unsigned int value, unsigned int* pioBuffer, unsigned int pioBytes,
                    bool usePio);
  ~CISPRegActionWexa() override;

  /// The companion-DMA entry whose control register is `controlRegister`, or kNoCmpnDmaIdx.
  static unsigned int GetCmpnDmaIdx(unsigned int controlRegister);

  /// Writes the queued companion actions into `target` with each channel's ping-pong bit taken
  /// from `states` (40 pairs {control register, state}), flips those states, lists the entries
  /// in `indices` and their number in `count`, and lets grouped entries follow their leader.
  void TakeCmpnAction(CIspHWRegConfig* target, _sRegActionPair* states, unsigned int* indices,
                      unsigned int& count);
  /// Writes the queued stream ids into `target`, from the system configurator's table and its
  /// rotation counter. Returns the rotating id used, or -1 when no rotating kind was queued.
  int TakeCmpnConfigAction(CIspHWRegConfig* target);
  /// The same with the table (15 words: a record of three words per kind, the middle one holding
  /// a count in its low byte and up to three ids in the bytes above) and counter given.
  int TakeCmpnConfigAction(CIspHWRegConfig* target, const uint32_t* streamIdTable,
                           uint8_t& rotation);

  /// Queue a deferred action; false, with an error, when the list is full.
  bool QueueCmpnAction(uint32_t control, uint32_t value);
  bool QueueStreamIdAction(uint32_t offset, uint32_t value, uint32_t kind);

  unsigned int CmpnActionCount() const { return cmpnCount_; }
  unsigned int StreamIdActionCount() const { return streamIdCount_; }

 private:
  sCmpnAction* cmpnActions_;
  unsigned int cmpnCount_ = 0;
  sStreamIdAction* streamIdActions_;
  unsigned int streamIdCount_ = 0;
  unsigned int deferredCapacity_ = kDeferredCapacity;
};

}  // namespace irisk
