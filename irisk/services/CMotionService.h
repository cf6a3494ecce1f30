// The recent history of the device's motion (attitude and gravity, one sample every few
// milliseconds) and of the depth projector's Doppler states, with queries by time: the samples
// around a time stamp, and the gravity or attitude at it, interpolated between them. One task
// writes the samples, in order, without a lock; readers take none and rely on the ring's guard.
// The Doppler histories have a lock.
#pragma once

#include <cstdint>

#include "irisk/services/CTimeStampedRing.h"
#include "irisk/services/motion_records.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CMotionService : public vrm::CObject {
 public:
  static inline CMotionService* instance = nullptr;

  /// A capacity of 0 means 1024 records, a guard of 0 means 20.
  CMotionService(const char* name, vrm::CObject* parent, uint32_t capacity, uint32_t guard);
  ~CMotionService() override;

  /// Stores a sample without looking at its time. Only the link's task calls this.
  int AddMotionData(const sMotionDataMeta* sample);
  /// Forgets the samples; the Doppler states stay.
  void Reset() { motion_.Reset(); }
  bool GetLatestIndex(uint64_t& index) const;
  /// The stored sample of that running index, while it is readable and of the converted kind.
  const sMotionDataMeta* GetRawMotionDataByIndex(uint64_t index) const;

  /// The samples that bracket `timestamp`, or one sample twice when it matches exactly. With
  /// `beyond` set on entry a time past the newest sample answers the newest, with upper 0 and
  /// `beyond` still set. 0, or -1 when there is no answer.
  int GetIndexByTs(uint64_t timestamp, uint64_t& lower, uint64_t& upper, bool& beyond) const;
  int GetGravityByTs(uint64_t timestamp, _sVector3d* gravity, bool acceptNewer) const;
  int GetQuaternionByTs(uint64_t timestamp, _sQuaternion* attitude, bool acceptNewer) const;

  /// The motion history has nothing to describe of itself.
  void Info() const override {}

  /// Refuses (-1) a state that is not newer than the newest of its kind.
  int AddDopplerState(const sDopplerState* state);
  /// -1, with `state` untouched, while that kind has none.
  int GetLatestDopplerState(sDopplerState* state, eMotionCaptureDopplerMessageType kind);

 private:
  struct sDopplerRecord {
    sDopplerState state;
    uint64_t time;
  };
  /// Where between two bracketing samples `timestamp` lies, or -1 when it needs none.
  struct sBracket {
    const sMotionDataMeta* lower;
    const sMotionDataMeta* upper;  // null: take `lower` as it is
    float fraction;
  };
  int Bracket(uint64_t timestamp, bool acceptNewer, sBracket* bracket) const;
  bool IsSample(uint64_t index) const { return motion_.At(index).kind == kMotionSampleConverted; }
  CTimeStampedRing<sDopplerRecord>& DopplerRing(uint8_t kind) {
    return kind == kDopplerReport ? doppler_[0] : doppler_[1];
  }

  CTimeStampedRing<sMotionDataMeta> motion_;
  CTimeStampedRing<sDopplerRecord> doppler_[2];
  vrm::CPooledResource lock_;
  sDopplerState latestDopplerState_{};
};

}  // namespace irisk
