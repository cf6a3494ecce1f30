#include "irisk/engine/CISPRegAction.h"

#include "base/arithmetic.h"
#include "irisk/engine/CIspHWRegConfig.h"
#include "irisk/engine/CPIODMA.h"
#include "irisk/engine/board_queries.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/debug/CBundle.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The ping-pong bit of a companion control register: bit 4 for the companding channels (entries
/// 0 to 12 and 17), bit 2 for the frame-companding ones.
uint32_t PingPongBit(unsigned int entry) {
  return entry <= 12 || entry == 17 ? base::Bit(4) : base::Bit(2);
}

constexpr base::Field kStreamIdField{.shift = 8, .width = 8};
constexpr base::Field kRecordCount{.shift = 0, .width = 8};
constexpr unsigned int kRecordWords = 3;
constexpr unsigned int kMaxIdsPerKind = 3;

/// The stream ids of one kind's record: its count, cut to the three that the record can hold.
struct sStreamIds {
  uint32_t count;
  uint8_t ids[kMaxIdsPerKind];
};
sStreamIds StreamIdsOf(const uint32_t* table, unsigned int kind) {
  const uint32_t word = table[kind * kRecordWords + 1];
  sStreamIds record{kRecordCount.Get(word), {}};
  if (record.count > kMaxIdsPerKind) {
    record.count = kMaxIdsPerKind;
  }
  for (unsigned int n = 0; n < kMaxIdsPerKind; ++n) {
    record.ids[n] = static_cast<uint8_t>(word >> (8 * (n + 1)));
  }
  return record;
}

}  // namespace

CISPRegAction::CISPRegAction(const char* name, vrm::CObject* parent, unsigned int capacity,
                             unsigned int value, unsigned int* pioBuffer, unsigned int pioBytes,
                             bool usePio)
    : CObject(name, parent),
      pairs_(new _sRegActionPair[capacity]),
      capacity_(capacity),
      value_(value),
      pioBuffer_(pioBuffer),
      pioCapacity_(pioBuffer != nullptr ? pioBytes / 4 : 0),
      usePio_(usePio) {}

CISPRegAction::~CISPRegAction() { delete[] pairs_; }

void CISPRegAction::AddContentsUisngPio(unsigned int offset, unsigned int* words,
                                        unsigned int count) {
  // The generator trusts the room it is given, so the list's size is worked out here first.
  const unsigned int headers = base::DivideRoundingUp(count, kPioMaxPacketWords);
  if (count == 0 || pioBuffer_ == nullptr || pioCapacity_ - pioWordsUsed_ < count + headers) {
    return;
  }
  pioWordsUsed_ += CPIODMA::GenPIOOneWrite(pioBuffer_ + pioWordsUsed_, pioCapacity_ - pioWordsUsed_,
                                           words, count, pio::kBank0BusAddress + offset);
  pioPacketCount_ += headers;
}

void CISPRegAction::AddPioPacketForATable(unsigned int* source, unsigned int words, unsigned int,
                                          unsigned int table) {
  if (pioBuffer_ == nullptr) {
    return;
  }
  pioWordsUsed_ += CPIODMA::GenPIOOneCompOfTableWrite(
      pioBuffer_ + pioWordsUsed_, pioCapacity_ - pioWordsUsed_, source, CPIODMA::kElement32, words,
      table, 0, pioPacketCount_);
}

bool CISPRegAction::AddBlock(const _sRegActionPair* pairs, unsigned int count) {
  if (!usePio_) {
    if (capacity_ - pairCount_ < count) {
      return false;
    }
    for (unsigned int n = 0; n < count; ++n) {
      pairs_[pairCount_++] = pairs[n];
    }
    return true;
  }
  // A run of consecutive registers becomes one packet list.
  unsigned int words[32];
  for (unsigned int first = 0; first < count;) {
    unsigned int run = 0;
    while (first + run < count && run < std::size(words) &&
           pairs[first + run].offset == pairs[first].offset + 4 * run) {
      words[run] = pairs[first + run].value;
      ++run;
    }
    const unsigned int before = pioWordsUsed_;
    AddContentsUisngPio(pairs[first].offset, words, run);
    if (pioWordsUsed_ == before) {
      return false;
    }
    first += run;
  }
  return true;
}

void CISPRegAction::ClearPairsAndPackets() {
  pairCount_ = 0;
  pioWordsUsed_ = 0;
  pioPacketCount_ = 0;
}

void CISPRegAction::DumpAction(vrm::CBundle* bundle, unsigned int directory) {
  if (bundle == nullptr) {
    return;
  }
  const unsigned int bytes = pairCount_ * sizeof(_sRegActionPair);
  const int file = bundle->CreateFile("Action", 6, bytes, directory, 0);
  bundle->WriteFile(file, bytes, pairs_, 0, false);
}

void CISPRegAction::Info() const {
  CObject::Info();
  InfoPrint("  pairs %u of %u, PIO words %u of %u in %u packets, %s\n", pairCount_, capacity_,
            pioWordsUsed_, pioCapacity_, pioPacketCount_, usePio_ ? "PIO" : "pairs");
}

CISPRegActionWexa::CISPRegActionWexa(const char* name, vrm::CObject* parent, unsigned int capacity,
                                     unsigned int value, unsigned int* pioBuffer,
                                     unsigned int pioBytes, bool usePio)
    : CISPRegAction(name, parent, capacity, value, pioBuffer, pioBytes, usePio),
      cmpnActions_(new sCmpnAction[kDeferredCapacity]),
      streamIdActions_(new sStreamIdAction[kDeferredCapacity]) {}

CISPRegActionWexa::~CISPRegActionWexa() {
  delete[] cmpnActions_;
  delete[] streamIdActions_;
}

unsigned int CISPRegActionWexa::GetCmpnDmaIdx(unsigned int controlRegister) {
  for (unsigned int n = 0; n < regmap::kCompanionDmaCount; ++n) {
    if (regmap::kCompanionDmas[n].control == controlRegister) {
      return n;
    }
  }
  return kNoCmpnDmaIdx;
}

bool CISPRegActionWexa::QueueCmpnAction(uint32_t control, uint32_t value) {
  // One entry per companion channel: more means a section was converted twice before the
  // server took the first conversion's actions.
  if (cmpnCount_ >= deferredCapacity_) {
    VRM_ERROR("%s: companion action list full, 0x%x dropped\n", Name(), control);
    return false;
  }
  cmpnActions_[cmpnCount_++] = {control, value};
  return true;
}

bool CISPRegActionWexa::QueueStreamIdAction(uint32_t offset, uint32_t value, uint32_t kind) {
  if (streamIdCount_ >= deferredCapacity_) {
    VRM_ERROR("%s: stream-id action list full, 0x%x dropped\n", Name(), offset);
    return false;
  }
  streamIdActions_[streamIdCount_++] = {offset, value, kind};
  return true;
}

void CISPRegActionWexa::TakeCmpnAction(CIspHWRegConfig* target, _sRegActionPair* states,
                                       unsigned int* indices, unsigned int& count) {
  count = 0;
  if (cmpnActions_ == nullptr || cmpnCount_ == 0) {
    return;
  }
  for (unsigned int n = 0; n < cmpnCount_; ++n) {
    const sCmpnAction& action = cmpnActions_[n];
    uint32_t state = 0xFFFFFFFF;
    for (unsigned int e = 0; e < regmap::kCompanionDmaCount; ++e) {
      if (states[e].offset == action.control) {
        state = states[e].value;
        states[e].value = state == 0 ? 1 : 0;
        break;
      }
    }
    const unsigned int entry = GetCmpnDmaIdx(action.control);
    VRM_ASSERT(entry < regmap::kCompanionDmaCount);
    const uint32_t bit = PingPongBit(entry);
    target->WriteRegValue(action.control, (action.value & ~bit) | ((state & 1) != 0 ? bit : 0));
    indices[count++] = entry;
  }
  // Grouped channels run in step: each takes the state of the entry that it follows.
  for (unsigned int e = 0; e < regmap::kCompanionDmaCount; ++e) {
    states[e].value = states[regmap::kCompanionDmas[e].follows].value;
  }
  cmpnCount_ = 0;
}

int CISPRegActionWexa::TakeCmpnConfigAction(CIspHWRegConfig* target) {
  const uint32_t* table = StreamIdTable();
  uint8_t* rotation = StreamIdRotation();
  if (table == nullptr || rotation == nullptr) {
    // Without the configurator there are no stream ids to hand out; the registers keep theirs.
    streamIdCount_ = 0;
    return -1;
  }
  return TakeCmpnConfigAction(target, table, *rotation);
}

int CISPRegActionWexa::TakeCmpnConfigAction(CIspHWRegConfig* target, const uint32_t* streamIdTable,
                                            uint8_t& rotation) {
  int rotating = -1;
  for (unsigned int n = 0; n < streamIdCount_; ++n) {
    const sStreamIdAction& action = streamIdActions_[n];
    uint32_t id = 0;
    if (action.kind == kRotatingStreamIdKind) {
      if (rotating < 0) {
        const sStreamIds record = StreamIdsOf(streamIdTable, kRotatingStreamIdKind);
        // A record without ids leaves nothing to rotate: such actions take id 0, like a kind
        // without a record, and the counter stays.
        if (record.count != 0) {
          rotating = record.ids[(rotation / 2) % record.count];
          ++rotation;
        }
      }
      id = rotating < 0 ? 0 : static_cast<uint32_t>(rotating);
    } else if (action.kind < kStreamIdKinds) {
      const sStreamIds record = StreamIdsOf(streamIdTable, action.kind);
      id = record.count != 0 ? record.ids[0] : 0;
    }
    target->WriteRegValue(action.offset, kStreamIdField.Set(action.value, id));
  }
  streamIdCount_ = 0;
  return rotating;
}

}  // namespace irisk
