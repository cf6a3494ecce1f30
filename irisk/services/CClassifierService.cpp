/*
 * Stores the host's scene-class confidences and gives auto exposure and white balance the few
 * classes they read, plus the lowest and highest value. CClassifiersSet copies the command,
 * recomputes both extremes and raises one fresh flag per reader. Each reader clears only its own
 * flag, so a read by exposure does not hide a command from white balance. Confidences are kept by
 * channel, while the flags and extremes exist once for the whole service.
 */
#include "irisk/services/CClassifierService.h"

#include <cstring>

#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

CClassifierService::CClassifierService(const char* name, vrm::CObject* parent)
    : CObject(name, parent) {
  instance = this;
}

CClassifierService::~CClassifierService() { instance = nullptr; }

void CClassifierService::CClassifiersSet(uint32_t channel,
                                         const sCIspCmdSceneClassifierSet* command) {
  // The channel is the host's word.
  if (channel >= kServiceChannels) {
    VRM_ERROR("scene classifiers for channel %u: no such channel", channel);
    return;
  }
  vrm::CScopedLock hold(locks_[channel]);
  std::memcpy(values_[channel], command->value, sizeof(values_[channel]));
  aeFresh = true;
  awbFresh = true;
  // Starting at 0 and 1 means highest never ends below 0 and lowest never above 1; 0.2, 0.7 and
  // 0.1 give 0.7 and 0.1.
  float highest = 0.0f;
  float lowest = 1.0f;
  for (unsigned k = 0; k < kSceneClassConfidences; ++k) {
    const float value = command->value[k];
    if (value > highest) {
      highest = value;
    }
    if (value < lowest) {
      lowest = value;
    }
  }
  highestConfidence = highest;
  lowestConfidence = lowest;
}

bool CClassifierService::GetSceneClassConfidenceforAE(uint32_t channel, float* lowest,
                                                      float* highest, float* confidence,
                                                      bool* fresh) {
  VRM_ASSERT(channel < kServiceChannels);
  if (!aeEnable) {
    return false;
  }
  *fresh = aeFresh;
  aeFresh = false;
  *lowest = lowestConfidence;
  *highest = highestConfidence;
  *confidence = values_[channel][kExposureClass];
  // True says only that the reader is enabled: the outputs are written on this path even when
  // fresh is false.
  return true;
}

bool CClassifierService::GetSceneClassConfidenceforAWB(uint32_t channel, float* lowest,
                                                       float* highest, float* confidenceA,
                                                       float* confidenceB, bool* fresh) {
  VRM_ASSERT(channel < kServiceChannels);
  if (awbEnable) {
    *fresh = awbFresh;
    if (awbFresh) {
      *lowest = lowestConfidence;
      *highest = highestConfidence;
      awbFresh = false;
      *confidenceA = values_[channel][kWhiteBalanceClassA];
      *confidenceB = values_[channel][kWhiteBalanceClassB];
    }
  }
  return awbEnable;
}

}  // namespace irisk
