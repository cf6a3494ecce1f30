// The sensor-update queues of a capture core. A frame set is one update unit of each kind; the
// queue holds sets in order, one FIFO per kind moving in lockstep, so that FIFO k holds unit k of
// every queued set. Units come from the queue's own pool. No lock: only the task that serves the
// core uses its queues.

#pragma once

#include <cstdint>

#include "irisk/records/update_unit.h"
#include "vrm/containers/CFifo.h"
#include "vrm/core/CHeapArray.h"

namespace irisk {

class CImageCaptureMultiQ {
 public:
  /// `kinds` FIFOs of `depth` sets each.
  CImageCaptureMultiQ(int kinds, int depth);
  /// Units still queued are not returned first.
  virtual ~CImageCaptureMultiQ();
  CImageCaptureMultiQ(const CImageCaptureMultiQ&) = delete;
  CImageCaptureMultiQ& operator=(const CImageCaptureMultiQ&) = delete;

  /// Takes one unit of each kind, each marked empty; the sync unit gets `rSync` as its sync byte
  /// and, when it is set, the sync kind. Needs at least the nine kinds.
  void UpdateFetchFromPool(sUpdateUnit** set, bool rSync);
  void UpdateReturn(sUpdateUnit** set);
  void UpdatePut(sUpdateUnit** set);
  /// Removes the head set; false when a FIFO had none (the walk stops there).
  bool UpdateGet(sUpdateUnit** set);
  /// The head set, left in place; an empty FIFO gives a null entry and ends the walk.
  bool UpdatePeek(sUpdateUnit** set);
  /// Returns every queued unit to the pool.
  void UpdateFlush();
  /// The number of queued sets.
  int UpdateQueueSize() const;
  /// Room for `sets` more sets, in the FIFOs and in the pool.
  bool HasRoom(int sets) const;

  /// Writes one unit of the set at `offset` (0 the head); nothing in this class.
  virtual bool UpdateUnitInsert(void*, void*, void*, int, eUpdateUnitID) { return false; }

 protected:
  /// Takes the head of FIFO `kind` and puts it back at the tail.
  sUpdateUnit* Rotate(uint32_t kind);

  vrm::CPool pool_;
  vrm::CHeapArray<vrm::CFifo*> fifos_;
  int kinds_;
};

/// The exposure queue, whose insert edits a set that is already queued.
class CImageCaptureAEMultiQ : public CImageCaptureMultiQ {
 public:
  using CImageCaptureMultiQ::CImageCaptureMultiQ;

  /// The values behind `a`, `b` and `c` depend on `id`: see the table in the source. False, and
  /// nothing changed, for an offset outside the queue.
  bool UpdateUnitInsert(void* a, void* b, void* c, int offset, eUpdateUnitID id) override;

 private:
  static void Write(sUpdateUnit* unit, const void* a, const void* b, const void* c,
                    eUpdateUnitID id);
};

}  // namespace irisk
