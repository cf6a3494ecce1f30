// A time-of-flight sensor model, a laser and a power supply for the sequencer's tests.
//
// The sensor keeps what each of its four banks was given, in the bytes it received, and plays the
// transmitter-bank cycle it was programmed with: Capture() writes the next frame's own data (the
// frame tag of the bank it took, a temperature code) into a raw buffer, as the sensor echoes it.
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "irisk/abi/tof_records.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/records/projector_mode.h"

namespace irisk::testing {

// Replaces the sensor, laser, supply and calibration memory with models that record calls and
// answer from fields a test can set. The sensor's calls form a chain: TofBankConfigSet or
// TofBankConfigCopy fills a bank, TofTbcSeqSet sets the order of banks, and Capture takes the next
// bank in that order and writes its tag into a raw buffer. The call logs keep growing until a test
// clears them, so a test that reuses a model has to empty them itself.
class CTofSensorModel final : public CTOFSensor {
 public:
  CTofSensorModel() : CTOFSensor("TofSensor", nullptr, nullptr, nullptr, 0x10, nullptr, false) {
    kind = kSensorKindTimeOfFlight;
  }
  using CImageSensor::powered;
  using CImageSensor::streaming;
  uint16_t ModuleValueGet() override { return bankFormValue; }
  int InitSettingsSet(uint32_t) override { return 0; }
  int ModuleInfoGet() override { return 0; }
  int ConfigSet(uint32_t) override { return 0; }
  const sCImageSensorConfig* ConfigGet(uint32_t) override { return nullptr; }
  int FrameRateSet(uint16_t) override { return 0; }
  int AnalogGainUpdate(uBTColorEntry16) override { return 0; }
  int DigitalGainUpdate(uBTColorEntry16) override { return 0; }
  int ExposureUpdate(uint32_t) override { return 0; }
  int ExposureWithTotalVUpdate(uint32_t, uint32_t) override { return 0; }
  int StreamingStart() override {
    streaming = 1;
    return 0;
  }
  int StreamingStop() override {
    streaming = 0;
    return 0;
  }
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  int TotalVSizeSet(uint32_t) override { return 0; }
  int InfoGet(sCImageSensorInfo*) override { return 0; }
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 0; }
  int SensorAnalogGainQuery(uint16_t&) override { return 0; }

  int TriggerManualSync() override {
    ++manualSyncs;
    return 0;
  }
  int TofBankConfigSet(const sCIspTofBankCommandParams* params, bool* changed,
                       const sCIspTofBankConfig* config) override {
    // The configuration starts at byte 4 of the bank, where Capture looks for the tag, and so must
    // fit in the remaining 2044 bytes.
    std::memcpy(banks[params->bank].data() + 4, config, sizeof *config);
    *changed = true;
    log.push_back("bank " + std::to_string(params->bank));
    // The result chosen by the test is returned after the bytes are stored and logged, so a call
    // made to fail still changes the bank.
    return failBank;
  }
  int TofBankConfigSet(const sCIspTofBankCommandParams* params, bool* changed,
                       const sCIspTofBankConfigES1* config) override {
    // The other configuration layout lands at the same offset, so Capture reads the tag the same
    // way for both.
    std::memcpy(banks[params->bank].data() + 4, config, sizeof *config);
    *changed = true;
    log.push_back("bank " + std::to_string(params->bank));
    return failBank;
  }
  int TofBankConfigCopy(uint8_t from, uint8_t to) override {
    // Copies the whole bank, tag included, so Capture gives the source's tag for the target until
    // that is configured again.
    banks[to] = banks[from];
    log.push_back("copy " + std::to_string(from) + " " + std::to_string(to));
    return 0;
  }
  int TofBankXyShiftSet(const sCIspTofBankCommandParams* params, bool* changed,
                        const sCIspTofBankXyShiftParams* shift, const uint8_t*, uint32_t, uint32_t,
                        sCIspTofOffsetFrameInternal*) override {
    // Shifts are logged and leave the bank's bytes as they are.
    shifts.push_back({params->bank, shift->deltaX, shift->deltaY});
    *changed = true;
    return 0;
  }
  int TofGlobalConfigSet(const sCIspTofGlobalConfig* global, bool*, uint32_t flags) override {
    lastGlobal = *global;
    // Both overloads write this field, so it holds the flags of whichever ran last, while each
    // layout has its own copy of the configuration.
    lastGlobalFlags = flags;
    return 0;
  }
  int TofGlobalConfigSet(const sCIspTofGlobalConfigES1* global, bool*, uint32_t flags) override {
    lastGlobalES1 = *global;
    lastGlobalFlags = flags;
    return 0;
  }
  int TofTbcSeqSet(const sCIspTofTransmitterBankContext* context) override {
    tbcs.push_back(*context);
    // The new cycle replaces the old one and keeps at most four banks. captured is not reset, so
    // after 5 frames a new cycle of four starts at entry 5 % 4 = 1. With frames at 0 the cycle
    // stays empty and Capture falls back to bank 0.
    cycle.clear();
    for (uint8_t i = 0; i < std::min<uint8_t>(context->frames, 4); ++i) {
      cycle.push_back(context->bank[i]);
    }
    return 0;
  }
  int TofTbcConfigSet(uint8_t a, uint8_t b) override {
    resyncs.push_back({a, b});
    return 0;
  }
  void TofPauseStreaming(bool pause) override { pauses.push_back(pause); }
  int TofI2CCutoffDetectionVerify() override { return 0; }
  int TofForceI2CCutoff() override { return 0; }
  int TofCalDataGet(sTofCalData* data) override {
    *data = calibration;
    return 0;
  }
  int TofSetExternalNVM(void* image) override {
    // Keeps the pointer and makes no copy, so the image has to outlive the checks that read it.
    nvm = image;
    return 0;
  }
  void TofPllVtMpySet(uint16_t value, bool now) override {
    pll = value;
    pllWrites.push_back(now);
  }
  uint16_t TofPllVtMpyGet() override { return pll; }
  void TofSetFreeRun(bool on) override { freeRuns.push_back(on); }
  uint64_t SpecialFn(uint64_t code, uint64_t b, uint64_t c, uint64_t d) override {
    // Logged before the switch, so codes that fall to the default and return 0 are recorded too.
    specials.push_back({code, b});
    switch (code) {
      case 5:  // the self-test's configuration `b`, into `c`
        // Fills d bytes at address c with a value that tells configurations apart: b = 2 gives
        // bytes of 0x42.
        std::memset(reinterpret_cast<void*>(c), static_cast<int>(0x40 + b), d);
        return 0;
      case 6:  // selects a self-test configuration
        return b;
      case 7:
        return dnl ? 1 : 0;
      case 10:
        return dnlCycling ? 1 : 0;
      case 11:
        return variant;
      default:
        return 0;
    }
  }
  int shouldReconfigureFSyncTimer() override { return reconfigureFsync; }
  sSensorStreamInfo* StreamInfoGet(uint32_t) override {
    // Written on each call, so a metadataOffset changed by a test shows the next time the record
    // is fetched.
    std::memcpy(reinterpret_cast<uint8_t*>(streamInfo) + 48, &metadataOffset, 4);
    return streamInfo;
  }

  /// The next frame of the programmed cycle into `raw`: the tag of the bank it came from.
  uint8_t Capture(uint8_t* raw, uint8_t temperatureCode = 48) {
    // With four banks and captured at 6, entry 6 % 4 = 2 is taken. The empty check also keeps the
    // remainder from dividing by zero.
    const uint8_t bank = cycle.empty() ? 0 : cycle[captured % cycle.size()];
    ++captured;
    uint16_t tag = 0;
    std::memcpy(&tag, banks[bank].data() + 4, 2);
    // The tag changes byte order on the way: bank bytes 0x12 0x34 reach raw as 0x34 0x12. raw
    // needs at least 9 bytes, as the temperature code goes to byte 8.
    tag = __builtin_bswap16(tag);
    std::memcpy(raw + 4, &tag, 2);
    raw[8] = temperatureCode;
    return bank;
  }

  struct sShift {
    uint8_t bank;
    int8_t x;
    int8_t y;
  };
  uint16_t bankFormValue = 1;
  int failBank = 0;
  uint32_t metadataOffset = 64;
  uint64_t variant = 1;
  int reconfigureFsync = 1;
  bool dnl = false;  // the DNL self-test runs
  bool dnlCycling = false;
  uint16_t pll = 800;
  std::array<std::array<uint8_t, 2048>, 4> banks = {};
  std::vector<std::string> log;
  std::vector<sShift> shifts;
  std::vector<sCIspTofTransmitterBankContext> tbcs;
  std::vector<uint8_t> cycle;
  // Counts captures over the model's whole life, across changes of cycle.
  uint32_t captured = 0;
  std::vector<std::array<uint8_t, 2>> resyncs;
  std::vector<bool> pauses;
  std::vector<bool> freeRuns;
  std::vector<bool> pllWrites;
  std::vector<std::array<uint64_t, 2>> specials;
  sCIspTofGlobalConfig lastGlobal = {};
  sCIspTofGlobalConfigES1 lastGlobalES1 = {};
  uint32_t lastGlobalFlags = 0;
  uint32_t manualSyncs = 0;
  sTofCalData calibration = {};
  void* nvm = nullptr;
};

/// The ToF laser: its intensity per bank, and whether it is lit.
class CTofLaserModel final : public CStrobeDriver {
 public:
  CTofLaserModel() : CStrobeDriver("TofLaser", nullptr, nullptr, nullptr, 0x20) {}
  int Reset() override { return 0; }
  int Standby(bool enter) override {
    // Kept apart from lit: entering standby leaves lit as it was, and PowerOff is what clears it.
    standby = enter;
    return 0;
  }
  void PowerOff() override { lit = false; }
  void LEDTorchControl(uint32_t command) override { torch.push_back(command); }
  bool WDTExpired() override { return watchdogExpired; }
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
  uint32_t GetLEDType() override { return 12; }
  int TofSetLaserIntensity(uint16_t value) override {
    intensity = value;
    set.push_back(value);
    return 0;
  }
  int TofGetLaserIntensity(uint16_t* value) override {
    *value = intensity;
    return 0;
  }
  int TofSetBankLaserIntensity(uint8_t bank) override {
    // bank must be 0 to 3; with the default table bank 2 gives 30. The value joins the same list
    // as direct settings, so a test sees both in call order.
    intensity = bankIntensity[bank];
    set.push_back(intensity);
    return 0;
  }
  int TofSetLaserIntensityScale(float value) override {
    scale = value;
    return 0;
  }
  int ProjectorState(bool, uint8_t* state) override {
    *state = standby ? 1 : 2;
    return 0;
  }
  int MiscOutputParamGet(eProjectorOutputParam, float* value) override {
    *value = output;
    // The level doubles as the presence flag: 0 reports no output and returns 0, and another level
    // returns 1.
    return output != 0 ? 1 : 0;
  }
  /// As the laser's driver fills the record: the NTC at byte 12, the die at byte 24, and the
  /// overheat indication in the half-word at byte 32.
  int ProjectorTemperatureReadGet(sProjectorTemperature* out) override {
    *out = {};
    // The array begins at byte 4 of the record, so entry 2 is at 4 + 2 * 4 = 12 and entry 5 at 4 +
    // 5 * 4 = 24.
    out->temperature[2] = celsius[0];
    out->temperature[5] = celsius[1];
    out->status = overheated ? 1 : 0;
    // Sets both half-words to 1, so the indication reads the same from either half.
    out->metaWord = overheated ? 0x00010001u : 0;
    return 1;
  }

  uint16_t intensity = 0;
  uint16_t bankIntensity[4] = {10, 20, 30, 40};
  std::vector<uint16_t> set;
  std::vector<uint32_t> torch;  // the torch commands, in order
  bool watchdogExpired = false;
  float scale = 0;
  bool standby = false;
  bool lit = true;
  float celsius[2] = {};  // NTC, die
  bool overheated = false;
  float output = 0;  // its supply output's level; 0: none
};

/// Records what reaches the board's programmable outputs.
class CSupplyModel final : public CPowerSupply {
 public:
  CSupplyModel() : CPowerSupply("Supply", nullptr, 0) {}
  bool CmdTurnOffDevicePower(uint32_t) override { return true; }
  uint32_t ConvertPowerRailBitfields(uint32_t, ePowerRail) override { return 0; }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  bool MiscOutputSet(ePowerOutputSrc source, float value, int, uint32_t) override {
    // The source is kept with the value, in call order, so a test can check which output was
    // driven last as well as its level.
    outputs.push_back({source, value});
    return true;
  }
  bool MiscOutputParamGet(ePowerOutputParam, unsigned* out) override {
    *out = param;
    return true;
  }
  struct sOutput {
    ePowerOutputSrc source;
    float value;
  };
  std::vector<sOutput> outputs;
  unsigned param = 0;
};

/// A calibration memory of given bytes.
class CMemoryModel final : public CNVStorage {
 public:
  // The base is given a size of 0; SizeGet reports the real one from bytes_.
  explicit CMemoryModel(std::vector<uint8_t> bytes)
      : CNVStorage("Nvm", nullptr, uint64_t{0}), bytes_(std::move(bytes)) {}
  uint32_t SizeGet() const override { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t Read(int32_t offset, uint8_t* data, uint32_t length) override {
    // Reads must start at 0 but may be shorter than the memory: with 256 bytes held, a length of
    // 256 succeeds and 257 returns 0 with data untouched.
    if (offset != 0 || length > bytes_.size()) {
      return 0;
    }
    std::memcpy(data, bytes_.data(), length);
    return 1;
  }
  // Writes are refused with 0, so the bytes stay as they were constructed.
  uint32_t Write(int32_t, const uint8_t*, uint32_t) override { return 0; }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace irisk::testing
