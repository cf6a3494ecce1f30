/*
 * Keeps a guess of the mains frequency and tests it against one brightness profile per frame.
 * Process drops frames whose integration time does not fit the guess, smooths the profile and
 * stores its change from the previous frame. DetectFlickering turns that change into distances
 * between zero crossings, and IsFlickering judges whether they are as many and as regular as mains
 * bands would be. The verdicts move a score that starts at 10.0 and flips the guess once it has
 * sunk close to 1.0. Config must supply the sensor timing before the band counts mean anything.
 */
#include "irisk/exposure/CFlickerDetection.h"

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/records/ae_metadata.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr int kDefaultCapacity = 120;
/// How far from a whole number of light periods an integration time may be.
constexpr double kLockTolerance = 0.004;

}  // namespace

CFlickerDetection::CFlickerDetection(const char* name, vrm::CObject* parent,
                                     eCAEAntiFlickeringMode mode, int consecutiveFrameThreshold)
    : vrm::CObject(name, parent),
      m_nConsecutiveFrameThreshold(consecutiveFrameThreshold),
      m_eAntiFlickerMode(mode) {
  Init(kDefaultCapacity);
  score = kFullScore;
}

CFlickerDetection::~CFlickerDetection() { FreeArrays(); }

// Clearing the pointers and the capacity lets Init and the destructor call this in any state. With
// capacity 0, the next Process that brings values tries to allocate again.
void CFlickerDetection::FreeArrays() {
  vrm::vrmFree(distances);
  vrm::vrmFree(prevProfile);
  vrm::vrmFree(diffProfile);
  distances = nullptr;
  prevProfile = nullptr;
  diffProfile = nullptr;
  capacity = 0;
}

bool CFlickerDetection::Init(int n) {
  FreeArrays();
  distanceCount = 0;
  m_nNumConsecutiveFrames = 0;
  firstFrame = 1;
  if (n <= 0) {
    return false;
  }
  const size_t entries = static_cast<size_t>(n);
  distances = static_cast<int32_t*>(vrm::vrmCalloc(entries, sizeof(int32_t)));
  prevProfile = static_cast<uint32_t*>(vrm::vrmCalloc(entries, sizeof(uint32_t)));
  diffProfile = static_cast<int32_t*>(vrm::vrmCalloc(entries, sizeof(int32_t)));
  // If one allocation fails, the others are released too, so the three arrays exist together or
  // not at all.
  if (distances == nullptr || prevProfile == nullptr || diffProfile == nullptr) {
    VRM_ERROR("%s: no memory for profiles of %d values\n", Name(), n);
    FreeArrays();
    return false;
  }
  capacity = n;
  return true;
}

void CFlickerDetection::Config(uint32_t clock, uint32_t line) {
  pixelClock = clock;
  lineLength = line;
}

// Forgets the evidence but not the guess. The next usable frame only primes prevProfile, because
// the stored profile may be from before a gap.
void CFlickerDetection::Restart() {
  m_nNumConsecutiveFrames = 0;
  firstFrame = 1;
  score = kFullScore;
}

uint32_t CFlickerDetection::Process(const uint32_t* values, int n, uint32_t height,
                                    const sAEMetaData* exposure, uint32_t hostHz) {
  // The mode is read when the lambda is called, so the last return already reports a guess
  // switched in this very frame.
  const auto answer = [this] { return m_eAntiFlickerMode == kAntiFlicker60Hz ? freq60 : freq50; };
  if (n > capacity && !Init(n)) {
    return answer();
  }
  // A host value other than 50 or 60 changes nothing. The evidence was gathered against the old
  // guess, so it is dropped with it.
  if ((hostHz == 50 && m_eAntiFlickerMode == kAntiFlicker60Hz) ||
      (hostHz == 60 && m_eAntiFlickerMode == kAntiFlicker50Hz)) {
    m_eAntiFlickerMode = hostHz == 50 ? kAntiFlicker50Hz : kAntiFlicker60Hz;
    Restart();
    return answer();
  }
  // Only an integration of whole light periods of the guess can tell it apart from the other.
  const double periods = (exposure != nullptr ? exposure->exposureTimeUs : 0) * 0.000001 *
                         (m_eAntiFlickerMode == kAntiFlicker50Hz ? 100.0 : 120.0);
  const double whole = std::round(periods);
  // 20000 us is 2.0 periods under the 50 Hz guess and is judged; under the 60 Hz guess it is 2.4
  // and restarts the evidence. The test for zero catches a missing record and very short
  // exposures, such as 30 us, which would otherwise pass as close to a whole number.
  if (whole == 0.0 || std::fabs(periods - whole) > kLockTolerance) {
    Restart();
    return answer();
  }
  distanceCount = 0;
  for (int i = 0; i < capacity; ++i) {
    distances[i] = 0;
  }
  if (values == nullptr || n <= 0) {
    return answer();
  }

  // Smooth with the unsmoothed neighbours, then take the change from the previous frame; the
  // smoothed values wait in the difference array until their difference replaces them.
  for (int i = 0; i < n; ++i) {
    uint32_t smoothed = values[i];
    if (n > 2 && i > 0 && i < n - 1) {
      smoothed = (values[i] + (values[i - 1] + values[i + 1]) / 2) / 2;
    }
    int32_t difference = 0;
    // A divisor of -1 is done as a plain subtraction, and 0 switches the difference off, which
    // leaves no crossings.
    if (diffDivisor == -1) {
      difference = static_cast<int32_t>(smoothed - prevProfile[i]);
    } else if (diffDivisor != 0) {
      difference = base::DivideOrZero(static_cast<int32_t>(prevProfile[i] - smoothed), diffDivisor);
    }
    diffProfile[i] = difference;
    prevProfile[i] = smoothed;
  }
  if (firstFrame == 1) {
    firstFrame = 0;
    return answer();
  }
  const stFlickDetectData_t data = {values, n, height};
  if (DetectFlickering(&data)) {
    m_eAntiFlickerMode =
        m_eAntiFlickerMode == kAntiFlicker60Hz ? kAntiFlicker50Hz : kAntiFlicker60Hz;
  }
  return answer();
}

bool CFlickerDetection::DetectFlickering(const stFlickDetectData_t* data) {
  const int n = data->length < capacity ? data->length : capacity;
  int previous = -1;
  for (int i = 0; i + 1 < n; ++i) {
    const int32_t a = diffProfile[i];
    const int32_t b = diffProfile[i + 1];
    // A value of exactly 0 ends a crossing but cannot begin one, so 3, 0, -2 counts once. The
    // first crossing only sets the starting point, so n crossings give n - 1 distances.
    if ((a >= 1 && b <= 0) || (a < 0 && b >= 0)) {
      if (previous >= 0 && distanceCount < capacity) {
        distances[distanceCount++] = i - previous;
      }
      previous = i;
    }
  }
  bool plausible = false;
  const bool flickering = IsFlickering(data, plausible);
  int64_t next = score;
  if (flickering) {
    ++m_nNumConsecutiveFrames;
    // The part above 1.0 halves: 40960, 22528, 13312 and so on. From the full score the eighth
    // flickering frame leaves 4240 and the ninth 4168, which is below kSwitchScore and switches.
    next = ((next * 2048 - 0x800000) >> 12) + 4096;  // halfway to 1.0
  } else if (m_bCheckFlickerDataValidForFrameCount == 0 || plausible) {
    m_nNumConsecutiveFrames = 0;
    next = ((next * 7168 - 0x1C00000) >> 12) + 4096;  // 1.75 score - 0.75
  }
  if (next > kFullScore) {
    score = kFullScore;
    return false;
  }
  score = static_cast<uint32_t>(next < 0 ? 0 : next);
  if (score > kSwitchScore) {
    return false;
  }
  m_nNumConsecutiveFrames = 0;
  score = kFullScore;
  return true;
}

// Each light period gives about two crossings, so the count must fit between the two mains
// frequencies. With a clock of 150000000, a line of 5000 and 1200 rows, a period is 300 or 250
// lines, giving 4 or 5 periods; with the default slacks, 7 to 10 distances pass.
bool CFlickerDetection::IsFlickering(const stFlickDetectData_t* data, bool& plausible) {
  using base::DivideOrZero;
  const int32_t k = distanceCount;
  // Light periods of each mains frequency over the rows of the profile.
  const uint32_t lines50 = DivideOrZero(pixelClock / (2 * freq50), lineLength);
  const int64_t p50 = DivideOrZero(data->height, lines50);
  if (2 * p50 - crossingSlackLow >= k) {
    plausible = false;
    return false;
  }
  const uint32_t lines60 = DivideOrZero(pixelClock / (2 * freq60), lineLength);
  const int64_t p60 = DivideOrZero(data->height + lines60 / 2, lines60);
  if (k >= crossingSlackHigh + 2 * p60) {
    plausible = false;
    return false;
  }
  plausible = true;
  if (k < 1) {
    return false;
  }
  int64_t sum = 0;
  int32_t lowest = distances[0];
  int32_t highest = distances[0];
  for (int32_t i = 0; i < k; ++i) {
    sum += distances[i];
    lowest = distances[i] < lowest ? distances[i] : lowest;
    highest = distances[i] > highest ? distances[i] : highest;
  }
  // From three distances on, the shortest and longest are left out of the mean, so one missed
  // crossing does not shift it. For 12, 12, 13, 12, 20, 12, 12 the mean is 61 / 5 = 12.
  const int64_t mean = k >= 3 ? (sum - lowest - highest) / (k - 2) : sum / k;
  int64_t inBand = 0;
  for (int32_t i = 0; i < k; ++i) {
    if (distances[i] >= mean - bandTolLow && distances[i] <= mean + bandTolHigh) {
      ++inBand;
    }
  }
  // In that example six distances lie within 11 to 13 and five are needed. They must also span
  // half the profile: 6 * 12 = 72 passes for 120 values.
  const int64_t needed = k - (k <= 5 ? 1 : 2) - m_nToleranceValidFlickerBandCnt;
  return inBand >= 1 && inBand >= needed && inBand * mean >= data->length / 2;
}

void CFlickerDetection::Info() const {
  vrm::CObject::Info();
  InfoPrint("  m_eAntiFlickerMode=%d\n", m_eAntiFlickerMode);
  InfoPrint("  m_nConsecutiveFrameThreshold=%d, m_nNumConsecutiveFrames=%d\n",
            m_nConsecutiveFrameThreshold, m_nNumConsecutiveFrames);
  InfoPrint("  m_nToleranceValidFlickerBandCnt=%d\n", m_nToleranceValidFlickerBandCnt);
  InfoPrint("  m_bCheckFlickerDataValidForFrameCount=%d\n", m_bCheckFlickerDataValidForFrameCount);
}

}  // namespace irisk
