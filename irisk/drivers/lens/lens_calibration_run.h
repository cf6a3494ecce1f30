// The frame that every actuator calibration of the lens driver runs in: the chip's device power,
// the module's temperature and serial, the manual raw run mode, the sensor biases, the check that
// the module stood still, and the position and stabiliser reads that the procedures sample with.
// A run lives on the lens task for the length of one procedure, which holds that task for a
// second or more; it waits in kernel ticks, so it must not be used from an interrupt handler.
#pragma once

#include <cstdint>

#include "irisk/records/lens_calibration_results.h"

namespace irisk {

class CLensCtrlDrv;

/// Flag bits that mean the same in every calibration record.
inline constexpr uint32_t kLensCalOutsideLinear = 0x4;
inline constexpr uint32_t kLensCalFarFromNominal = 0x8;
inline constexpr uint32_t kLensCalTemperature = 0x10;
inline constexpr uint32_t kLensCalMotion = 0x80;
inline constexpr uint32_t kLensCalCommonMode = 0x100;

class CLensCalibrationRun {
 public:
  explicit CLensCalibrationRun(CLensCtrlDrv& driver) : driver_(driver) {}

  /// Device power of the actuators on chips that switch it; the field calibration's power is
  /// the lens controller's.
  void PowerOn();
  void PowerOff();
  /// The module's temperature, read twice 10 ticks apart with the forced read on, and its serial.
  void ReadModule();
  /// Run mode 2, manual raw drive, in the driver and the lens service; nothing restores it.
  void EnterRawMode();
  /// Whether the procedure proper can run: a focus device with its position sensor and, when
  /// asked, a stabiliser.
  bool Measurable(bool needsStabiliser) const;
  void BiasesOn();
  void BiasesOff();
  /// The focus device's reset and start, with `between` run between the two.
  void ResetAndStart(void (*between)(CLensCtrlDrv&) = nullptr);

  /// False when the module moved by more than 1.2 g on any axis since the last check: `flags`
  /// then holds the motion bit alone and the chip's power is off. The procedure returns at once.
  bool MotionQuiet(uint32_t* flags);

  struct sPositionReading {
    int32_t position;  // x 256
    int16_t w, e;
    int oisX, oisY;  // the stabiliser's position that the computation used
  };
  /// The focus position that the raw signals read now give at `drive`, through the stabiliser
  /// when the module has one.
  sPositionReading PositionRead(int16_t drive);
  /// The same a tick later.
  int32_t PositionSample(int16_t drive, int16_t* w = nullptr, int16_t* e = nullptr);

  struct sStabiliserSample {
    int32_t x, y;            // x 256
    int16_t driveX, driveY;  // raw actuator values
    int16_t w, e;
  };
  /// Waits a tick and reads the stabiliser's position and drive.
  sStabiliserSample StabiliserSample();

  /// The focus position of the raw signals and drive, by the device's own computation.
  int32_t PositionOf(int16_t w, int16_t e, int16_t drive, int oisX, int oisY);
  /// Moves the device's active offset estimate into its saved slot and clears it.
  void SetOffsetAside();

  /// The position and common-mode signals of the two raw sensor signals, by the device's polarity.
  int32_t PositionSignal(int16_t w, int16_t e) const;
  int32_t CommonModeSignal(int16_t w, int16_t e) const;
  uint32_t CommonModeFlag(int16_t w, int16_t e) const;
  /// Temperatures above 65 °C, and with `lowLimit` those below 0 °C or no number.
  uint32_t TemperatureFlag(bool lowLimit) const;
  void SerialCopy(uint8_t (&serial)[kLensModuleSerialBytes]) const;

  float temperature = 0.0f;  // °C; 0 without an image sensor

 private:
  CLensCtrlDrv& driver_;
  uint8_t serial_[kLensModuleSerialBytes] = {};
};

}  // namespace irisk
