// The SPAD bias control loop of a time-of-flight sensor. The sensor's avalanche diodes need a
// negative bias (VSPAD) that follows their temperature: the loop turns each frame's temperature
// code into degrees, averages the last 30 frames, evaluates the module's calibration polynomial
// and sets the bias on the board's negative DAC output. Runs on the capture core's task.

#pragma once

#include <cstdint>

namespace irisk {

class CPowerSupply;

class CTofVbdCtrlLoop {
 public:
  static constexpr uint32_t kHistory = 30;
  // The bias DAC: 12 bits over 0 to 2.5 V, amplified three times below -17.074 V.
  static constexpr float kDacFullScale = 2.5f;
  static constexpr float kDacCodes = 4095.0f;
  static constexpr float kBiasOffset = -17.0f - 0.074f;

  CTofVbdCtrlLoop() = default;

  /// The calibration's set voltage from its 10-bit code. Returns 0.
  int SetVSet(unsigned code);
  /// Sets the bias by hand, held to the DAC's range. Returns 0.
  int SetVSPAD(float volts);
  /// One frame's temperature code; 1 while the loop has no calibration, else 0.
  int ProcessNewFrameTemp(unsigned raw, unsigned, unsigned char code, unsigned debug);
  /// Loads the calibration; the temperature history is cleared on the first call only.
  void Initialise(const float setA[3], const float setB[3], uint8_t threshold);

  /// Degrees Celsius of a sensor temperature code.
  static float TemperatureOfCode(uint8_t code);
  /// The bias for a DAC voltage, and the DAC voltage (held to its range) for a bias.
  static float BiasOfDac(float dac) { return kBiasOffset - 3.0f * dac; }

  CPowerSupply* supply = nullptr;
  float drive = 0;  // volts, three times the DAC output
  float vspad = 0;  // volts, negative
  float vset = 0;
  uint8_t vsetValid = 0;
  uint8_t initialised = 0;
  float setA[3] = {};     // above the threshold
  float setB[3] = {};     // at or below it
  uint8_t threshold = 0;  // degrees Celsius
  float gain = 0;
  float initialDrive = 0;
  float history[kHistory] = {};
  float sum = 0;
  uint32_t index = 0;
  uint32_t count = 0;

 private:
  void Apply(float volts);
};

}  // namespace irisk
