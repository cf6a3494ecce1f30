#include "irisk/services/CMotionService.h"

#include "vrm/pools/CScopedLock.h"

namespace irisk {

CMotionService::CMotionService(const char* name, vrm::CObject* parent, uint32_t capacity,
                               uint32_t guard)
    : CObject(name, parent),
      motion_(capacity, guard),
      doppler_{{capacity, guard}, {capacity, guard}} {
  instance = this;
}

CMotionService::~CMotionService() { instance = nullptr; }

int CMotionService::AddMotionData(const sMotionDataMeta* sample) {
  motion_.Append(*sample);
  return 0;
}

bool CMotionService::GetLatestIndex(uint64_t& index) const {
  if (motion_.Empty()) {
    return false;
  }
  index = motion_.Newest();
  return true;
}

const sMotionDataMeta* CMotionService::GetRawMotionDataByIndex(uint64_t index) const {
  if (!motion_.IsReadable(index) || !IsSample(index)) {
    return nullptr;
  }
  return &motion_.At(index);
}

int CMotionService::GetIndexByTs(uint64_t t, uint64_t& lower, uint64_t& upper, bool& beyond) const {
  return RingIndexByTs(motion_, t, lower, upper, beyond, false, [](const sMotionDataMeta& sample) {
    return sample.kind == kMotionSampleConverted;
  });
}

int CMotionService::Bracket(uint64_t t, bool acceptNewer, sBracket* bracket) const {
  uint64_t lower = 0;
  uint64_t upper = 0;
  bool beyond = acceptNewer;
  if (GetIndexByTs(t, lower, upper, beyond) != 0) {
    return -1;
  }
  bracket->lower = &motion_.At(lower);
  bracket->upper = nullptr;
  bracket->fraction = 0.0f;
  if (lower != upper && !beyond) {
    const sMotionDataMeta& above = motion_.At(upper);
    bracket->upper = &above;
    // The samples bracket t strictly, so the span is not 0.
    bracket->fraction = static_cast<float>(t - bracket->lower->ispTime) /
                        static_cast<float>(above.ispTime - bracket->lower->ispTime);
  }
  return 0;
}

int CMotionService::GetGravityByTs(uint64_t t, _sVector3d* gravity, bool acceptNewer) const {
  sBracket b;
  if (Bracket(t, acceptNewer, &b) != 0) {
    return -1;
  }
  const sVector3d& gl = b.lower->gravity;
  if (b.upper == nullptr) {
    *gravity = gl;
    return 0;
  }
  const sVector3d& gu = b.upper->gravity;
  const float f = b.fraction;
  *gravity = {gl.x + (gu.x - gl.x) * f, gl.y + (gu.y - gl.y) * f, gl.z + (gu.z - gl.z) * f};
  return 0;
}

int CMotionService::GetQuaternionByTs(uint64_t t, _sQuaternion* attitude, bool acceptNewer) const {
  sBracket b;
  if (Bracket(t, acceptNewer, &b) != 0) {
    return -1;
  }
  *attitude = b.upper == nullptr ? b.lower->attitude
                                 : GVSInterpolateQuaternionsByAngle(
                                       b.lower->attitude, b.upper->attitude, b.fraction, 0.0);
  return 0;
}

int CMotionService::AddDopplerState(const sDopplerState* state) {
  vrm::CScopedLock hold(lock_);
  latestDopplerState_ = *state;
  CTimeStampedRing<sDopplerRecord>& ring = DopplerRing(state->kind);
  if (!ring.Empty() && ring.At(ring.Newest()).time >= state->time) {
    return -1;
  }
  ring.Append({*state, state->time});
  return 0;
}

int CMotionService::GetLatestDopplerState(sDopplerState* state,
                                          eMotionCaptureDopplerMessageType kind) {
  vrm::CScopedLock hold(lock_);
  CTimeStampedRing<sDopplerRecord>& ring = DopplerRing(kind);
  if (ring.Empty()) {
    return -1;
  }
  latestDopplerState_ = ring.At(ring.Newest()).state;
  *state = latestDopplerState_;
  return 0;
}

}  // namespace irisk
