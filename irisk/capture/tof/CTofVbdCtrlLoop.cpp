// The bias loop: temperature codes to degrees, a 30-frame average, the calibration polynomial,
// and the bias on the negative DAC output in millivolts.

#include "irisk/capture/tof/CTofVbdCtrlLoop.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "irisk/drivers/board/CPowerSupply.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

// The code at each 5-degree step from -15 degrees (index 0) to 90 degrees (index 21).
constexpr uint8_t kBreakpoints[] = {0,   12,  24,  37,  48,  61,  72,  85,  98,  109, 122,
                                    134, 146, 158, 171, 182, 195, 206, 219, 231, 243, 255};
constexpr float kLowestDegrees = -15.0f;
constexpr float kDegreesPerStep = 5.0f;
constexpr unsigned kVsetBits = 0x3FF;
constexpr float kVsetVoltsPerCode = 0.00273f;
constexpr float kVsetOffset = -1.4f;

}  // namespace

// Finds the first breakpoint at or above the code and interpolates back from it within that
// 5-degree step. Code 30 stops at b = 3 (37): the span is 37 - 24 = 13, below is 7 / 13, and the
// result is (3 - 0.538) * 5 - 15, about -2.7 degrees.
float CTofVbdCtrlLoop::TemperatureOfCode(uint8_t code) {
  if (code == 0) {
    return kLowestDegrees;
  }
  size_t b = 1;
  while (b + 1 < std::size(kBreakpoints) && code > kBreakpoints[b]) {
    ++b;
  }
  const float span = static_cast<float>(kBreakpoints[b] - kBreakpoints[b - 1]);
  const float below = static_cast<float>(kBreakpoints[b] - code) / span;
  return (static_cast<float>(b) - below) * kDegreesPerStep + kLowestDegrees;
}

int CTofVbdCtrlLoop::SetVSet(unsigned code) {
  vset = static_cast<float>(code & kVsetBits) * kVsetVoltsPerCode + kVsetOffset;
  vsetValid = 1;
  return 0;
}

int CTofVbdCtrlLoop::SetVSPAD(float volts) {
  // Inverse of BiasOfDac. A request of -20.074 V gives 1.0 V and code 1638; one above -17.074 V
  // would need a negative DAC voltage and is held at 0.
  const float dac = std::clamp((volts - kBiasOffset) / -3.0f, 0.0f, kDacFullScale);
  const auto code = static_cast<uint32_t>(std::lround(dac / kDacFullScale * kDacCodes)) & 0xFFF;
  // Worked back from the rounded code, so drive and vspad hold the step the 12-bit DAC can make,
  // not the volts asked for.
  drive = static_cast<float>(code) / kDacCodes * kDacFullScale * 3.0f;
  initialDrive = drive;
  vspad = kBiasOffset - drive;
  Apply(vspad);
  return 0;
}

void CTofVbdCtrlLoop::Initialise(const float a[3], const float b[3], uint8_t limit) {
  std::copy(a, a + 3, setA);
  std::copy(b, b + 3, setB);
  threshold = limit;
  gain = 1.0f;
  if (initialised == 0) {
    std::fill(std::begin(history), std::end(history), 0.0f);
    sum = 0;
    index = 0;
    count = 0;
    initialised = 1;
  }
}

int CTofVbdCtrlLoop::ProcessNewFrameTemp(unsigned raw, unsigned, unsigned char code,
                                         unsigned debug) {
  if (initialised == 0) {
    return 1;
  }
  // Debug bit 0 freezes the loop: the frame is left out of the average and the bias stays as it
  // was.
  if ((debug & 1) != 0) {
    vrm::CLogger::Print("VBD D=%x RAW=%u V=%f\n", debug, raw, static_cast<double>(vspad));
    vrm::CLogger::Print("VBD Debug: Skipping VSPAD update!\n");
    return 0;
  }
  const float t = TemperatureOfCode(code);
  // The slot being replaced holds the oldest sample, or 0 until the ring has filled once, so sum
  // stays the total of the stored samples.
  sum += t - history[index];
  history[index] = t;
  index = (index + 1) % kHistory;
  count = std::min(count + 1, kHistory);
  const float mean = sum / static_cast<float>(count);
  const float* c = mean > static_cast<float>(threshold) ? setA : setB;
  // Coefficients come from the module's memory: the bias is held to what the DAC can give, as a
  // hand-set bias is.
  const float wanted = -(c[0] + c[1] * mean + c[2] * mean * mean);
  // The full-scale DAC gives the more negative end, so it is the lower bound: -24.574 V to -17.074
  // V.
  vspad = std::clamp(wanted, BiasOfDac(kDacFullScale), BiasOfDac(0.0f));
  vrm::CLogger::Print("VBD D=%x RAW=%u TEMP=%f,%f V=%f\n", debug, raw, static_cast<double>(t),
                      static_cast<double>(mean), static_cast<double>(vspad));
  Apply(vspad);
  return 0;
}

void CTofVbdCtrlLoop::Apply(float volts) {
  // Without a supply the bias is still computed and kept in vspad, but nothing is sent.
  if (supply != nullptr) {
    supply->MiscOutputSet(kOutputDacNegative, volts * 1000.0f, -1, 0xFFFFFFFFu);
  }
}

}  // namespace irisk
