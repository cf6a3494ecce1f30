// What the capture core keeps of its numbered properties: the words that the properties set, those
// without a reader in the core kept for the host to read back, and the white balance that a
// capture stop saved for the next start. All of it is used on the serving task.

#pragma once

#include <cstdint>

namespace irisk {

/// The capture core's property state; the core takes it in as a base.
struct sCaptureCorePropertyState {
 protected:
  // Property words. Those without a reader in this core are kept for the host to read back.
  // The receiver-control byte: its low 4 bits have the receiver report each MIPI error, and a
  // value above 15 takes a second metadata buffer for every frame.
  static constexpr uint8_t kReceiverControlReport = 0xF;
  static constexpr uint8_t kReceiverControlSecondMeta = 15;
  uint8_t receiverControl_ = 0;
  uint8_t propertySwitch_ = 0;
  bool debugHalt_ = false;
  uint32_t exposureMatch_[2] = {};  // the group's exposure matching reads them
  bool wbSave_ = false;
  // The white balance that a capture stop kept while the save switch was set: the first frame of
  // the next start begins with it instead of the defaults.
  struct sSavedWhiteBalance {
    bool valid = false;
    uint16_t gain[4] = {};
    uint16_t colour[3][4] = {};
    int16_t matrix[9] = {};
    uint16_t spread = 0;
    float exposureRatio = 0.0f;
  };
  sSavedWhiteBalance savedWb_;
  uint8_t replayKeepBuffer_ = 0;
  uint32_t controlWords_[2] = {};  // the second one byte
  uint32_t controlWord_ = 0;
  uint32_t modeWord_ = 0;
  uint8_t splitPdRequest_ = 0;  // 0 none, 1 disable, 2 enabled, 3 enable
  uint32_t busIndex_ = 0xFFFF;
  uint32_t errorFlagKeep_ = 0;
  uint32_t projectorTableIndex_ = 0;
  bool thumbnailForced_ = false;
  uint8_t switches_[2] = {};
  uint32_t tofControl_ = 0;
};

}  // namespace irisk
