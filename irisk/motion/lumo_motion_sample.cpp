/*
 * Turns a packed sample body into a motion record: copy the bytes, settle which groups are
 * present, refuse non-finite values, then fill the record. The decoder's one piece of state, the
 * held gravity, changes only after those checks, so a refused sample alters neither it nor the
 * record. The CRC stands apart; decoding does not check it.
 */
#include "irisk/motion/lumo_motion_sample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace irisk {
namespace {

// The floats of a group of the packed sample, aligned.
template <size_t N>
struct sFloats {
  float v[N];
  bool Finite() const {
    return std::all_of(v, v + N, [](float x) { return std::isfinite(x); });
  }
};
// Copies bytes because the packed floats may be misaligned: attitude starts at byte 10. The offset
// must leave N floats inside the sample.
template <size_t N>
sFloats<N> Group(const sLumoMotionSample& s, size_t offset) {
  sFloats<N> group;
  std::memcpy(group.v, reinterpret_cast<const uint8_t*>(&s) + offset, sizeof group.v);
  return group;
}

// The sample sends x, y, z, w; the record keeps w first.
_sQuaternion Quaternion(const sFloats<4>& q) { return {q.v[3], q.v[0], q.v[1], q.v[2]}; }
_sVector3d Vector(const sFloats<3>& a) { return {a.v[0], a.v[1], a.v[2]}; }

}  // namespace

uint16_t Crc16Modbus(const uint8_t* bytes, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      // Low bit first, matching the reflected polynomial; a zero length returns 0xFFFF.
      crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
  }
  return crc;
}

bool CLumoSampleDecoder::Decode(const uint8_t* body, size_t length, uint64_t ispTime,
                                sMotionDataMeta* out) {
  if (length < kLumoSampleMinimum) {
    return false;
  }
  sLumoMotionSample s{};
  // Longer bodies are cut to 94 bytes; shorter ones leave a zeroed tail, so the reads below stay
  // defined.
  std::memcpy(&s, body, std::min(length, sizeof s));
  // A group is there when the sample says so and the message holds it.
  const size_t held = std::min<size_t>(s.bodyLength, length);
  // With bodyLength 94 but 82 bytes delivered, held is 82: acceleration counts, rotation does not.
  const bool accelerationGroup = held >= kLumoSampleAcceleration;
  const bool rotationGroup = held >= kLumoSampleRotation;
  const bool reading = accelerationGroup && (s.accelerationFlag & 1) != 0;
  const auto attitude = Group<4>(s, offsetof(sLumoMotionSample, attitude));
  const auto predicted = Group<4>(s, offsetof(sLumoMotionSample, predictedAttitude));
  const auto acceleration = Group<3>(s, offsetof(sLumoMotionSample, acceleration));
  const auto rotation = Group<3>(s, offsetof(sLumoMotionSample, rotation));
  const float bias = s.bias;
  if (!attitude.Finite() || !predicted.Finite() ||
      (accelerationGroup && (!acceleration.Finite() || !std::isfinite(bias))) ||
      (rotationGroup && !rotation.Finite())) {
    return false;
  }
  // Without a reading, the acceleration group is still copied out below, but gravity keeps its
  // earlier value.
  if (reading) {
    gravity_ = {-acceleration.v[0], -acceleration.v[1], -acceleration.v[2]};
  }
  *out = {};
  out->ispTime = ispTime;
  out->lumoTime = s.timestamp;
  out->kind = kMotionSampleConverted;
  out->sampleTag = s.tag;
  out->attitude = Quaternion(attitude);
  out->predictedAttitude = Quaternion(predicted);
  out->gravity = gravity_;
  if (accelerationGroup) {
    out->acceleration = Vector(acceleration);
    out->accelerationFlag = s.accelerationFlag;
    out->bias = bias;
    out->auxStatus = s.auxStatus;
  }
  if (rotationGroup) {
    out->rotation = Vector(rotation);
  }
  return true;
}

}  // namespace irisk
