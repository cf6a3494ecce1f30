// The library's rings of orientation and lens samples, and the capture times of a frame's rows.
#include <cmath>

#include "irisk/records/GVSProcess.h"

namespace irisk {
namespace {

// Samples further apart from the wanted time than these are not interpolated: the windows are
// the single-precision 0.011 s and 0.002 s, compared in double.
constexpr double kMotionWindow = static_cast<double>(0.011f);
constexpr double kHallWindow = static_cast<double>(0.002f);
// Rings whose nearest sample is a second or more away have nothing for that time.
constexpr float kFarthest = 1.0f;
// The motion sensor's samples lag the image by this much.
constexpr double kSampleLatency = 0.003;

struct Neighbours {
  int nearest;  // -1: none within a second
  int earlier;
  int later;
  bool interpolate;
};

// The nearest entry to `time` (the earliest index of equals), and whether the entries on either
// side of the time are both close enough to interpolate between.
Neighbours FindNeighbours(const double* times, double time, double window) {
  float best = kFarthest;
  int nearest = -1;
  for (int i = 0; i < kGVSRingEntries; ++i) {
    // Subtracted in double, then rounded: the times themselves are too large for a float.
    const float distance = static_cast<float>(std::fabs(times[i] - time));
    if (distance < best) {
      best = distance;
      nearest = i;
    }
  }
  if (nearest < 0) {
    return {-1, 0, 0, false};
  }
  const int earlier = times[nearest] < time ? nearest : (nearest + kGVSRingEntries - 1) % 256;
  const int later = times[nearest] < time ? (nearest + 1) % kGVSRingEntries : nearest;
  const bool around = times[later] >= time && times[later] - time <= window &&
                      times[earlier] <= time && time - times[earlier] <= window;
  return {nearest, earlier, later, around};
}

}  // namespace

void GVSComputeQuaternionForTimeStamp(sMotionDataContext* motion, double time, sQuaternion* out) {
  *out = kQuaternionIdentity;
  const Neighbours n = FindNeighbours(motion->time, time, kMotionWindow);
  if (n.nearest < 0) {
    motion->found = 0;
    return;
  }
  motion->found = 1;
  if (!n.interpolate) {
    *out = motion->orientation[n.nearest];
    return;
  }
  const double span = motion->time[n.later] - motion->time[n.earlier];
  if (span > 1e-6) {
    const float fraction = static_cast<float>((time - motion->time[n.earlier]) / span);
    *out = GVSInterpolateQuaternionsByAngle(motion->orientation[n.earlier],
                                            motion->orientation[n.later], fraction, 0.0);
  } else {
    *out = motion->orientation[n.earlier];
  }
}

void GVSComputeLensMovementForTimeStamp(const sHallDataContext* hall, double time, float* out) {
  out[0] = 0.0f;
  out[1] = 0.0f;
  const Neighbours n = FindNeighbours(hall->time, time, kHallWindow);
  if (n.nearest < 0) {
    return;
  }
  if (!n.interpolate) {
    out[0] = hall->position[n.nearest].x;
    out[1] = hall->position[n.nearest].y;
    return;
  }
  const double span = hall->time[n.later] - hall->time[n.earlier];
  if (span > 1e-6) {
    const float fraction = static_cast<float>((time - hall->time[n.earlier]) / span);
    const auto& a = hall->position[n.earlier];
    const auto& b = hall->position[n.later];
    out[0] = a.x + (b.x - a.x) * fraction;
    out[1] = a.y + (b.y - a.y) * fraction;
  } else {
    out[0] = hall->position[n.earlier].x;
    out[1] = hall->position[n.earlier].y;
  }
}

void GVSAddRawHallDataIntoRing(sGVSStorageCore* core, const sGVSPicInData* picIn) {
  sHallDataContext& hall = core->hall;
  for (int i = 0; i < picIn->hallCount && i < kGVSMaxHallSamples; ++i) {
    const sGVSHallSample& sample = picIn->hall[i];
    const uint32_t slot = hall.writeIndex;
    hall.time[slot] = sample.time + kSampleLatency + hall.timeOffset;
    if (hall.reset) {
      hall.reset = 0;
      if (!hall.raw) {
        hall.offsetX = sample.x;
        hall.offsetY = sample.y;
      }
    }
    if (hall.raw) {
      hall.position[slot] = {sample.x, sample.y};
    } else {
      // The rest position drifts slowly: follow it with a long time constant.
      hall.position[slot] = {sample.x - hall.offsetX, sample.y - hall.offsetY};
      hall.offsetX = 0.006f * sample.x + 0.994f * hall.offsetX;
      hall.offsetY = 0.006f * sample.y + 0.994f * hall.offsetY;
    }
    hall.writeIndex = (slot + 1) % kGVSRingEntries;
  }
}

namespace {

sCaptureTimes DelayedTimes(sGVSStorageCore* core, const sCaptureTimes& now) {
  if (core->delayOff) {
    return now;
  }
  // The image reaches the library three frames after its motion samples: use the times of the
  // frame three calls back.
  if (core->reset) {
    for (sCaptureTimes& slot : core->delayLine) {
      slot = now;
    }
  }
  const int index = static_cast<uint32_t>(core->delayIndex) % 3;
  const sCaptureTimes delayed = core->delayLine[index];
  core->delayLine[index] = now;
  core->delayIndex = (index + 1) % 3;
  return delayed;
}

void SampleRowOrientations(sGVSStorageCore* core, sGVSPicInData* picIn, const sCaptureTimes& t) {
  const int n = core->transform.rows;
  sQuaternion* rows = picIn->rowOrientations;
  if (n > 1) {
    for (int k = 0; k < n; ++k) {
      GVSComputeQuaternionForTimeStamp(&core->motion, t.start + k * (t.end - t.start) / (n - 1),
                                       &rows[k]);
    }
    GVSComputeQuaternionForTimeStamp(&core->motion, t.mid, &rows[n]);
  } else if (n == 1) {
    GVSComputeQuaternionForTimeStamp(&core->motion, t.mid, &rows[0]);
    rows[1] = rows[0];
  }
}

void SampleLensPositions(sGVSStorageCore* core, sGVSPicInData* picIn, const sCaptureTimes& t) {
  const sTransformContext& c = core->transform;
  auto& samples = core->lensSamples;
  int count = 0;
  if (c.rows == 1) {
    GVSComputeLensMovementForTimeStamp(&core->hall, t.mid, &samples[0].x);
    count = 1;
  } else {
    for (int y = c.marginY; y < c.height - c.marginY && count < kGVSMaxLensSamples;
         y += c.rowStep) {
      const float offset = static_cast<float>(picIn->readout * y / (c.height - 1));
      GVSComputeLensMovementForTimeStamp(&core->hall, t.start + offset, &samples[count].x);
      ++count;
    }
  }
  core->lensSampleCount = count;
  if (count == 0) {
    return;
  }
  if (core->reset) {
    float sumX = 0, sumY = 0;
    for (int i = 0; i < count; ++i) {
      sumX += samples[i].x;
      sumY += samples[i].y;
    }
    core->averageLensX = sumX / count;
    core->averageLensY = sumY / count;
  }
  for (int i = 0; i < count; ++i) {
    samples[i].x -= core->averageLensX;
    samples[i].y -= core->averageLensY;
  }
  if (c.rows == 1) {
    picIn->lensPosition[0] = {samples[0].x, samples[0].y};
    return;
  }
  for (int k = 0; k < c.rows && k < kGVSRowSlots; ++k) {
    const auto& sample = samples[k * (count - 1) / (c.rows - 1)];
    picIn->lensPosition[k] = {sample.x, sample.y};
  }
}

}  // namespace

void GVSUpdateCaptureTimes(sGVSStorageCore* core, sGVSPicInData* picIn) {
  sCaptureTimes now;
  now.frameTime = picIn->frameTime;
  // The middle of the exposure of the first row, and of the last.
  now.start = core->captureTimeOffset + picIn->frameTime + kSampleLatency - picIn->exposure / 2;
  now.end = now.start + picIn->readout;
  now.mid = now.start + picIn->readout / 2;
  const sCaptureTimes t = DelayedTimes(core, now);
  picIn->midTime = t.mid;
  picIn->startTime = t.start;
  SampleRowOrientations(core, picIn, t);
  if (core->hallEnable) {
    SampleLensPositions(core, picIn, t);
  }
}

}  // namespace irisk
