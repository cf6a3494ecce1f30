// Repeating infrared sequences: a fixed cycle of exposures, each lit by its own projector strobe,
// that a second sensor-update queue repeats until it is cancelled. Each entry of the cycle is two
// repeat sets: an R-sync set that writes the next entry's exposure and strobes this one, and an
// F-sync set that reports this entry's frame. An applied repeat set goes back to the tail, so the
// queue holds the lead-in's sets, then the cycle, for as long as it runs.
//
// Both capture filters keep such a queue; this class is the queue's cycle logic, used on the
// owner's task only (no lock, no blocking).

#pragma once

#include <cstdint>

#include "irisk/records/update_unit.h"

namespace irisk {

class CImageCaptureAEMultiQ;
struct sAEMetaDataExt;

class CRepeatingIRCycle {
 public:
  /// The owner's fit of an exposure into a frame length (pixel clocks, lines).
  using Fit = uint32_t (*)(void* owner, uint32_t exposure, uint32_t frameLength);

  CRepeatingIRCycle(CImageCaptureAEMultiQ* queue, Fit fit, void* owner)
      : queue_(queue), fit_(fit), owner_(owner) {}

  /// A cycle runs: the head set repeats and more than the lead-in's two sets are queued.
  bool Running() const;
  /// Replaces what the queue holds by the lead-in and a cycle of two repeat sets an entry (at
  /// least two entries: a single one is repeated). `report` is the frame record that the result's
  /// frames report, before each entry's own values. False, and nothing changed, without entries.
  bool Start(const sAEMetaDataExt& result, const sUpdateFrameRecord& report);
  /// Ends the cycle: the step being shown keeps its records, and the lead-in's sets carry no
  /// exposure, so the queue runs empty after them.
  void Cancel(const sAEMetaDataExt& result);

  enum eChange { kChanged, kNoChange, kNotRunning, kFull };
  /// The result's exposure into every step of the cycle lit by the result's strobe type.
  eChange ExposureChange(const sAEMetaDataExt& result);
  /// A new frame length into every repeat set of the cycle: the frame-length unit of an R-sync
  /// set, the frame record of an F-sync set.
  void FrameLengthSet(uint32_t lines);

  /// Hands the step of the cycle being shown to a bracket that takes the sensor over: copies the
  /// frame-record unit of the frame sync set at the head (`lead`, left empty when the head is a
  /// readout set), the tag of the readout set after it and the frame-record unit of the frame
  /// sync set after that (`strobe`). Those sets leave the head as applied ones do, a repeat set
  /// back to the tail, so that the cycle resumes with its next step. False, and nothing changed,
  /// with fewer than four sets queued.
  bool StepSplit(sUpdateUnit* lead, uint32_t* tag, sUpdateUnit* strobe);

  /// Flushes the queue and queues the lead-in of a sequence: what is shown now (`first`), then
  /// entry 0's exposure with the last strobe (`second`'s) and that frame; without the exposure
  /// when cancelling.
  void LeadingEntries(const sAEMetaDataExt& result, const sUpdateFrameRecord* first,
                      const sUpdateFrameRecord* second, bool cancel);

 private:
  void SetFetch(sUpdateUnit** set, bool rSync, bool repeat, uint32_t strobeType);
  /// Takes the sets of the step being shown out of a running cycle, keeping their records; false
  /// when no cycle runs (`anyLength`: however few sets are queued).
  bool RecordsTake(bool anyLength, sUpdateFrameRecord* first, sUpdateFrameRecord* second,
                   bool* haveFirst, bool* haveSecond);
  void LeadIn(const sAEMetaDataExt& result, bool cancel);
  uint32_t Fitted(uint32_t exposure, uint32_t frameLength) const {
    return fit_(owner_, exposure, frameLength);
  }

  CImageCaptureAEMultiQ* queue_;
  Fit fit_;
  void* owner_;
};

}  // namespace irisk
