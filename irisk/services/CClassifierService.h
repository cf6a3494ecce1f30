// Keeps the scene classifier's confidences that the host sends for each channel, and hands them to
// auto exposure and white balance, each of which learns whether a command came since its last read.
#pragma once

#include <cstdint>

#include "irisk/abi/scene_classifier_command.h"
#include "irisk/services/CHostMetaDataService.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CClassifierService : public vrm::CObject {
 public:
  static inline CClassifierService* instance = nullptr;

  // The classes that exposure and white balance read.
  static constexpr unsigned kExposureClass = 1;
  static constexpr unsigned kWhiteBalanceClassA = 9;
  static constexpr unsigned kWhiteBalanceClassB = 4;

  CClassifierService(const char* name, vrm::CObject* parent);
  ~CClassifierService() override;

  /// Stores the command's values for its channel and marks them fresh for both readers; a channel
  /// past the last is refused.
  /// The extremes cover the class confidences of this command only, whatever its channel.
  void CClassifiersSet(uint32_t channel, const sCIspCmdSceneClassifierSet* command);

  /// False, with the outputs untouched, while exposure classification is off.
  bool GetSceneClassConfidenceforAE(uint32_t channel, float* lowest, float* highest,
                                    float* confidence, bool* fresh);
  /// The extremes and confidences are written only when a command came since the last read.
  bool GetSceneClassConfidenceforAWB(uint32_t channel, float* lowest, float* highest,
                                     float* confidenceA, float* confidenceB, bool* fresh);

 private:
  float values_[kServiceChannels][kSceneClassifierValues] = {};
  bool aeEnable = true;
  bool awbEnable = true;
  // Shared by the channels, written under the writing channel's lock and read without one.
  bool aeFresh = false;
  bool awbFresh = false;
  float highestConfidence = 0.0f;
  float lowestConfidence = 1.0f;
  vrm::CPooledResource locks_[kServiceChannels];
};

}  // namespace irisk
