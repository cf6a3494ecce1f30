// The values that motion components publish to each other on their event channels, for the
// channels whose layout more than one component reads. Each is a plain record: the producer fills
// it whole and readers copy it out under the channel's lock.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace lumo::motion {

/// The gyro-bias channel's value: what the bias estimation knows of the gyro's zero-rate offset.
/// The bias to subtract is `dynamicBias`, plus `temperatureBias` when `temperatureBiasValid`.
struct sGyroBiasState {
  float dynamicBias[3];      // rad/s, learnt while the device lay still
  float temperatureBias[3];  // rad/s, predicted from the gyro's temperature
  uint64_t timeUs;           // of the last estimator update
  float modelUncertainty;    // rad/s, of the temperature model
  float variance[3];         // (rad/s)^2, of the dynamic bias
  float uncertainty[3];      // deg/s, one sigma of the total bias
  uint32_t zeroRateUpdates;  // still windows learnt from since the last reset
  uint8_t converged;         // the dynamic bias has settled
  uint8_t ready;             // the estimation has seen a full window
  uint8_t worstCase;         // the temperature model is out of its range and not converged
  uint8_t worstCaseInput;    // the temperature model is out of its range
  uint8_t reserved;
  uint8_t temperatureBiasValid;
  uint8_t reserved2[2];
};
ASSERT_OFFSET(sGyroBiasState, temperatureBias, 12);
ASSERT_OFFSET(sGyroBiasState, timeUs, 24);
ASSERT_OFFSET(sGyroBiasState, modelUncertainty, 32);
ASSERT_OFFSET(sGyroBiasState, variance, 36);
ASSERT_OFFSET(sGyroBiasState, uncertainty, 48);
ASSERT_OFFSET(sGyroBiasState, zeroRateUpdates, 60);
ASSERT_OFFSET(sGyroBiasState, converged, 64);
ASSERT_OFFSET(sGyroBiasState, ready, 65);
ASSERT_OFFSET(sGyroBiasState, temperatureBiasValid, 69);
ASSERT_SIZE(sGyroBiasState, 72);

/// The host's on-body parameter set, as the service passes it on (the command's bytes 4-80). The
/// layout is ours; the fields stand in the order in which the detector uses them.
struct PACKED sOnBodyParameters {
  uint8_t kind;  // 0: no parameters
  uint8_t reserved1[3];
  float k[6];  // logistic coefficients
  float low;   // decision thresholds, in feature units
  float high;
  float secondary;
  float probabilityThreshold;  // a window votes on body above it
  float magnitudeThreshold;
  uint8_t latched;
  uint8_t magnitudeCheck;
  uint8_t ringLength;  // used when 1..29, else 30
  uint8_t reserved51;
  float outputThreshold;  // the flag is set above it
  uint8_t reserved56[21];
};
ASSERT_OFFSET(sOnBodyParameters, k, 4);
ASSERT_OFFSET(sOnBodyParameters, latched, 48);
ASSERT_OFFSET(sOnBodyParameters, outputThreshold, 52);
ASSERT_SIZE(sOnBodyParameters, 77);

/// The on-body decision, on its channel.
struct sOnBodyState {
  uint32_t state;  // 0 off body, 1 on body, 3 undecided
  uint32_t flag;
};
ASSERT_SIZE(sOnBodyState, 8);

}  // namespace lumo::motion
