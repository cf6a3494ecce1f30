// The time-of-flight sequencer of a generation-6 capture filter. Each such filter owns one; it
// keeps the frames, sequences, bank images and timing of the capture core's sequencer and parts
// from it where the filter sequences otherwise:
// - a sequence sent while the sensor streams is built and programmed at once, with the sensor's
//   streaming paused while its banks are written, not deferred to the end of the running cycle;
// - agile clock parameters wait for the next hardware configuration, which restarts the stream
//   when the PLL moves;
// - the built-in and compliance sequences only select the sensor's sync mode;
// - there is no V-sync step: a frame with sub-frames goes into its bank at the frame done before,
//   and its cycle is sent again at the cycle's end, as every other frame is; otherwise a bank
//   would keep its first frame for good, and a cycle its first banks;
// - the DNL self-test's frames are paced by a 5 Hz one-shot timer and stamped whatever runs.
//
// The owning filter overrides the two hooks that reach its own state. All of it runs on the
// filter's task, except TofTimerISRCallBack (interrupt context).

#pragma once

#include <cstdint>

#include "irisk/capture/tof/CTofSequencer.h"

namespace irisk {

class CTofSequencerQuil : public CTofSequencer {
 public:
  explicit CTofSequencerQuil(const sTofLinks& links);

  int TofFrameSeqInit() override;
  int TofFrameSeqCreateSequence(const sCIspTofFrameSequences* sequences) override;
  int TofFrameSeqConfigureHW() override;
  int TofCurrAgileFreqArraySet(unsigned long channel, const unsigned* params,
                               unsigned count) override;
  void TofAgileClockingParamsUpdate() override;
  void TofOnFakeFSyncTimer() override;
  int TofFrameSeqOnFrameDone(uint8_t* raw, uint64_t rawBytes) override;
  int TofStartComplianceMode(unsigned mode, bool oneShot) override;
  void TofUpdateTempMeasurements(bool hasMetadata) override;

  bool AgilePending() const { return agilePending_; }
  bool DnlChosen() const { return dnlChosen_; }

 protected:
  /// Trains the link receiver again at the sensor's new rate, as a capture start does.
  virtual void LinkRateSetup() {}
  /// Writes the projector temperatures (signed, five fraction bits) into the frame's host
  /// metadata, where the filter has it.
  virtual void TemperatureSectionWrite(uint32_t tag, int32_t first, int32_t second) {
    (void)tag;
    (void)first;
    (void)second;
  }

  int SequenceStart(const sCIspTofFrameSequences* sequences) override;
  void BuiltinSyncMode(unsigned type) override;
  void ComplianceSyncMode() override;
  void FrameIntensity(uint8_t captured, uint8_t next, uint16_t* readBack) override;
  void DnlFrameDone(uint8_t* raw, uint64_t rawBytes) override;

 private:
  void PllRead();

  bool agilePending_ = false;
  bool dnlChosen_ = false;  // the self-test's configuration index was chosen for this round
};

}  // namespace irisk
