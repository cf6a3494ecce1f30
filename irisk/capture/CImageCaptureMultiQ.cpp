// The sensor-update queues.

#include "irisk/capture/CImageCaptureMultiQ.h"

#include <cstring>

#include "vrm/log/CLogger.h"

namespace irisk {

// Queues sets of sensor settings that wait to be applied, and lets the AE variant change a set
// after it has been queued. A set is fetched from the pool, filled, put into the FIFOs, and later
// got and returned to the pool. Puts and gets take one unit per kind, because size and room are
// read from FIFO 0 alone and stand for the whole queue. The pool holds kinds * depth units, so
// sets fetched but not yet put count against it as well.
CImageCaptureMultiQ::CImageCaptureMultiQ(int kinds, int depth)
    : pool_(kinds * depth, sizeof(sUpdateUnit), 1),
      fifos_(static_cast<uint64_t>(kinds)),
      kinds_(kinds) {
  for (vrm::CFifo*& fifo : fifos_) {
    fifo = new vrm::CFifo(static_cast<uint64_t>(depth));
  }
}

CImageCaptureMultiQ::~CImageCaptureMultiQ() {
  for (vrm::CFifo* fifo : fifos_) {
    delete fifo;
  }
}

// Only the id and, in the sync unit, its two fields are set here; the rest of a reused unit keeps
// its old content. A reader must therefore look at the id before it uses the payload.
void CImageCaptureMultiQ::UpdateFetchFromPool(sUpdateUnit** set, bool rSync) {
  for (int k = 0; k < kinds_; ++k) {
    set[k] = static_cast<sUpdateUnit*>(pool_.Get());
    VRM_ASSERT(set[k] != nullptr);
    set[k]->id = kUpdateUnitEmpty;
  }
  VRM_ASSERT(kinds_ > static_cast<int>(UPDATE_UNIT_SYNC));
  sUpdateUnit* sync = set[UPDATE_UNIT_SYNC];
  sync->sync.repeat = 0;
  sync->sync.applyOnRSync = rSync ? 1 : 0;
  if (rSync) {
    sync->id = UPDATE_UNIT_SYNC;
  }
}

void CImageCaptureMultiQ::UpdateReturn(sUpdateUnit** set) {
  for (int k = 0; k < kinds_; ++k) {
    pool_.Return(set[k]);
  }
}

void CImageCaptureMultiQ::UpdatePut(sUpdateUnit** set) {
  for (int k = 0; k < kinds_; ++k) {
    fifos_[k]->Put(set[k]);
  }
}

bool CImageCaptureMultiQ::UpdateGet(sUpdateUnit** set) {
  for (int k = 0; k < kinds_; ++k) {
    void* unit = nullptr;
    if (fifos_[k]->Get(&unit) != 0) {
      return false;
    }
    set[k] = static_cast<sUpdateUnit*>(unit);
  }
  return true;
}

bool CImageCaptureMultiQ::UpdatePeek(sUpdateUnit** set) {
  for (int k = 0; k < kinds_; ++k) {
    void* unit = nullptr;
    if (fifos_[k]->PeekByIndex(0, &unit) != 0) {
      set[k] = nullptr;
      return false;
    }
    set[k] = static_cast<sUpdateUnit*>(unit);
  }
  return true;
}

void CImageCaptureMultiQ::UpdateFlush() {
  for (vrm::CFifo* fifo : fifos_) {
    void* unit = nullptr;
    while (fifo->Get(&unit) == 0) {
      pool_.Return(unit);
    }
  }
}

int CImageCaptureMultiQ::UpdateQueueSize() const {
  return kinds_ > 0 ? static_cast<int>(fifos_[0]->Count()) : 0;
}

bool CImageCaptureMultiQ::HasRoom(int sets) const {
  if (kinds_ == 0) {
    return true;
  }
  const uint64_t wanted = static_cast<uint64_t>(sets);
  // Both limits matter: with 9 kinds and depth 4 the pool has 36 units, so 3 queued sets and 1
  // fetched but not yet put leave a free FIFO place but no units, and one more set is refused.
  return fifos_[0]->Capacity() - fifos_[0]->Count() >= wanted &&
         pool_.Count() >= wanted * static_cast<uint64_t>(kinds_);
}

// The FIFO must not be empty. Its count stays the same, and as many calls as it has units bring
// back the old order.
sUpdateUnit* CImageCaptureMultiQ::Rotate(uint32_t kind) {
  void* unit = fifos_[kind]->Get();
  fifos_[kind]->Put(unit);
  return static_cast<sUpdateUnit*>(unit);
}

bool CImageCaptureAEMultiQ::UpdateUnitInsert(void* a, void* b, void* c, int offset,
                                             eUpdateUnitID id) {
  if (id >= static_cast<uint32_t>(kinds_) || id == UPDATE_UNIT_SYNC) {
    return false;
  }
  const int length = static_cast<int>(fifos_[id]->Count());
  if (offset < 0 || offset >= length || length < 1) {
    return false;
  }
  // Kinds that decide the set's sync turn FIFO 8 in the same steps, so that the sync unit of the
  // edited set is at hand.
  const bool withSync =
      id == UPDATE_UNIT_EXPOSURE || id == UPDATE_UNIT_ANALOG_GAIN || id == UPDATE_UNIT_PROJECTOR;
  // The loop makes a full turn even after the edit, since stopping early would leave this FIFO out
  // of step with the others. With three sets A, B, C and offset 1, step 0 moves A to the tail,
  // step 1 edits B, step 2 moves C, and the order is A, B, C again.
  for (int step = 0; step < length; ++step) {
    sUpdateUnit* unit = Rotate(id);
    sUpdateUnit* sync = withSync ? Rotate(UPDATE_UNIT_SYNC) : nullptr;
    if (step != offset) {
      continue;
    }
    // A unit that is already filled is reported but still overwritten.
    if (unit->id != UPDATE_UNIT_FRAME_LENGTH && unit->id != UPDATE_UNIT_FRAME_RECORD &&
        unit->id != kUpdateUnitEmpty) {
      vrm::CLogger::Print("%s:%d:ERROR: Overwrite settings in Q type %u\n", "UpdateUnitInsert", 211,
                          unit->id);
    }
    Write(unit, a, b, c, id);
    if (sync != nullptr) {
      sync->id = UPDATE_UNIT_SYNC;
      // c must point to a readable byte for these three kinds, although Write does not use it for
      // them.
      sync->sync.applyOnRSync = *static_cast<const uint8_t*>(c);
    }
  }
  return true;
}

void CImageCaptureAEMultiQ::Write(sUpdateUnit* unit, const void* a, const void* b, const void* c,
                                  eUpdateUnitID id) {
  unit->id = id;
  const auto* bytes = static_cast<const uint8_t*>(a);
  switch (id) {
    case UPDATE_UNIT_HDR_RATIO:
      std::memcpy(&unit->hdrRatio.ratio, a, sizeof(uint16_t));
      break;
    case UPDATE_UNIT_EXPOSURE:
      std::memcpy(&unit->exposure.integration, bytes, sizeof(uint32_t));
      std::memcpy(&unit->exposure.secondIntegration, bytes + 4, sizeof(uint32_t));
      unit->exposure.splitPdEnable = *static_cast<const uint8_t*>(b);
      break;
    case UPDATE_UNIT_FRAME_LENGTH:
      std::memcpy(&unit->frameLength.totalVSize, a, sizeof(uint32_t));
      std::memcpy(&unit->frameLength.secondTotalVSize, b, sizeof(uint32_t));
      break;
    case UPDATE_UNIT_ANALOG_GAIN:
      std::memcpy(&unit->analogGain.analogGain, bytes, sizeof(uint16_t));
      std::memcpy(&unit->analogGain.secondAnalogGain, bytes + 2, sizeof(uint16_t));
      std::memcpy(&unit->analogGain.sifSkipRatio, bytes + 4, sizeof(uint32_t));
      break;
    case UPDATE_UNIT_FRAME_RECORD:
      std::memcpy(&unit->frameRecord.frameNumber, a, sizeof(uint16_t));
      break;
    case UPDATE_UNIT_BRACKET:
      unit->bracket.bracketFlagC = bytes[0];
      unit->bracket.mode = bytes[1];
      unit->bracket.bracketOn = bytes[2];
      unit->bracket.bracketFlagA = bytes[3];
      unit->bracket.bracketStrobe = bytes[4];
      std::memcpy(&unit->bracket.parameter1, b, sizeof(uint32_t));
      std::memcpy(&unit->bracket.parameter2, b, sizeof(uint32_t));
      unit->bracket.strobeOn = *static_cast<const uint8_t*>(c);
      break;
    case UPDATE_UNIT_FRAME_TAG:
      break;
    case UPDATE_UNIT_PROJECTOR:
      // kind is read first because it selects whether a holds a strobe or a mode record.
      std::memcpy(&unit->projector.kind, b, sizeof(uint32_t));
      if (unit->projector.kind != 0) {
        std::memcpy(&unit->projector.strobe, a, sizeof unit->projector.strobe);
      } else {
        std::memcpy(&unit->projector.mode, a, sizeof unit->projector.mode);
      }
      break;
    case UPDATE_UNIT_SYNC:
      break;
  }
}

}  // namespace irisk
