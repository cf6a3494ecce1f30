// The probing-pattern detector: its code books, the spot database, the code match and the
// learning of a dead emitter.

#include "irisk/depth/ProbingPatternDetection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "irisk/depth/ProbingPatternDetectionImpl.h"

namespace irisk {

// Each word has five chips lit: its first five chips spell a number k from 0 to 31 and the last
// five the complement (type 0), or the other way round (type 1). Two words differ in at least two
// chips, and a score that is the same on every chip correlates to 0 with all of them.
const int8_t kPPDCodeBooks[2][kPPDBookWords][kPPDChips] = {
    {
        {-1, -1, -1, -1, -1, 1, 1, 1, 1, 1},  // type 0 word 0: 0x01F
        {-1, -1, -1, -1, 1, 1, 1, 1, 1, -1},  // type 0 word 1: 0x03E
        {-1, -1, -1, 1, -1, 1, 1, 1, -1, 1},  // type 0 word 2: 0x05D
        {-1, -1, -1, 1, 1, 1, 1, 1, -1, -1},  // type 0 word 3: 0x07C
        {-1, -1, 1, -1, -1, 1, 1, -1, 1, 1},  // type 0 word 4: 0x09B
        {-1, -1, 1, -1, 1, 1, 1, -1, 1, -1},  // type 0 word 5: 0x0BA
        {-1, -1, 1, 1, -1, 1, 1, -1, -1, 1},  // type 0 word 6: 0x0D9
        {-1, -1, 1, 1, 1, 1, 1, -1, -1, -1},  // type 0 word 7: 0x0F8
        {-1, 1, -1, -1, -1, 1, -1, 1, 1, 1},  // type 0 word 8: 0x117
        {-1, 1, -1, -1, 1, 1, -1, 1, 1, -1},  // type 0 word 9: 0x136
        {-1, 1, -1, 1, -1, 1, -1, 1, -1, 1},  // type 0 word 10: 0x155
        {-1, 1, -1, 1, 1, 1, -1, 1, -1, -1},  // type 0 word 11: 0x174
        {-1, 1, 1, -1, -1, 1, -1, -1, 1, 1},  // type 0 word 12: 0x193
        {-1, 1, 1, -1, 1, 1, -1, -1, 1, -1},  // type 0 word 13: 0x1B2
        {-1, 1, 1, 1, -1, 1, -1, -1, -1, 1},  // type 0 word 14: 0x1D1
        {-1, 1, 1, 1, 1, 1, -1, -1, -1, -1},  // type 0 word 15: 0x1F0
        {1, -1, -1, -1, -1, -1, 1, 1, 1, 1},  // type 0 word 16: 0x20F
        {1, -1, -1, -1, 1, -1, 1, 1, 1, -1},  // type 0 word 17: 0x22E
        {1, -1, -1, 1, -1, -1, 1, 1, -1, 1},  // type 0 word 18: 0x24D
        {1, -1, -1, 1, 1, -1, 1, 1, -1, -1},  // type 0 word 19: 0x26C
        {1, -1, 1, -1, -1, -1, 1, -1, 1, 1},  // type 0 word 20: 0x28B
        {1, -1, 1, -1, 1, -1, 1, -1, 1, -1},  // type 0 word 21: 0x2AA
        {1, -1, 1, 1, -1, -1, 1, -1, -1, 1},  // type 0 word 22: 0x2C9
        {1, -1, 1, 1, 1, -1, 1, -1, -1, -1},  // type 0 word 23: 0x2E8
        {1, 1, -1, -1, -1, -1, -1, 1, 1, 1},  // type 0 word 24: 0x307
        {1, 1, -1, -1, 1, -1, -1, 1, 1, -1},  // type 0 word 25: 0x326
        {1, 1, -1, 1, -1, -1, -1, 1, -1, 1},  // type 0 word 26: 0x345
        {1, 1, -1, 1, 1, -1, -1, 1, -1, -1},  // type 0 word 27: 0x364
        {1, 1, 1, -1, -1, -1, -1, -1, 1, 1},  // type 0 word 28: 0x383
        {1, 1, 1, -1, 1, -1, -1, -1, 1, -1},  // type 0 word 29: 0x3A2
        {1, 1, 1, 1, -1, -1, -1, -1, -1, 1},  // type 0 word 30: 0x3C1
        {1, 1, 1, 1, 1, -1, -1, -1, -1, -1},  // type 0 word 31: 0x3E0
    },
    {
        {1, 1, 1, 1, 1, -1, -1, -1, -1, -1},  // type 1 word 0: 0x3E0
        {1, 1, 1, 1, -1, -1, -1, -1, -1, 1},  // type 1 word 1: 0x3C1
        {1, 1, 1, -1, 1, -1, -1, -1, 1, -1},  // type 1 word 2: 0x3A2
        {1, 1, 1, -1, -1, -1, -1, -1, 1, 1},  // type 1 word 3: 0x383
        {1, 1, -1, 1, 1, -1, -1, 1, -1, -1},  // type 1 word 4: 0x364
        {1, 1, -1, 1, -1, -1, -1, 1, -1, 1},  // type 1 word 5: 0x345
        {1, 1, -1, -1, 1, -1, -1, 1, 1, -1},  // type 1 word 6: 0x326
        {1, 1, -1, -1, -1, -1, -1, 1, 1, 1},  // type 1 word 7: 0x307
        {1, -1, 1, 1, 1, -1, 1, -1, -1, -1},  // type 1 word 8: 0x2E8
        {1, -1, 1, 1, -1, -1, 1, -1, -1, 1},  // type 1 word 9: 0x2C9
        {1, -1, 1, -1, 1, -1, 1, -1, 1, -1},  // type 1 word 10: 0x2AA
        {1, -1, 1, -1, -1, -1, 1, -1, 1, 1},  // type 1 word 11: 0x28B
        {1, -1, -1, 1, 1, -1, 1, 1, -1, -1},  // type 1 word 12: 0x26C
        {1, -1, -1, 1, -1, -1, 1, 1, -1, 1},  // type 1 word 13: 0x24D
        {1, -1, -1, -1, 1, -1, 1, 1, 1, -1},  // type 1 word 14: 0x22E
        {1, -1, -1, -1, -1, -1, 1, 1, 1, 1},  // type 1 word 15: 0x20F
        {-1, 1, 1, 1, 1, 1, -1, -1, -1, -1},  // type 1 word 16: 0x1F0
        {-1, 1, 1, 1, -1, 1, -1, -1, -1, 1},  // type 1 word 17: 0x1D1
        {-1, 1, 1, -1, 1, 1, -1, -1, 1, -1},  // type 1 word 18: 0x1B2
        {-1, 1, 1, -1, -1, 1, -1, -1, 1, 1},  // type 1 word 19: 0x193
        {-1, 1, -1, 1, 1, 1, -1, 1, -1, -1},  // type 1 word 20: 0x174
        {-1, 1, -1, 1, -1, 1, -1, 1, -1, 1},  // type 1 word 21: 0x155
        {-1, 1, -1, -1, 1, 1, -1, 1, 1, -1},  // type 1 word 22: 0x136
        {-1, 1, -1, -1, -1, 1, -1, 1, 1, 1},  // type 1 word 23: 0x117
        {-1, -1, 1, 1, 1, 1, 1, -1, -1, -1},  // type 1 word 24: 0x0F8
        {-1, -1, 1, 1, -1, 1, 1, -1, -1, 1},  // type 1 word 25: 0x0D9
        {-1, -1, 1, -1, 1, 1, 1, -1, 1, -1},  // type 1 word 26: 0x0BA
        {-1, -1, 1, -1, -1, 1, 1, -1, 1, 1},  // type 1 word 27: 0x09B
        {-1, -1, -1, 1, 1, 1, 1, 1, -1, -1},  // type 1 word 28: 0x07C
        {-1, -1, -1, 1, -1, 1, 1, 1, -1, 1},  // type 1 word 29: 0x05D
        {-1, -1, -1, -1, 1, 1, 1, 1, 1, -1},  // type 1 word 30: 0x03E
        {-1, -1, -1, -1, -1, 1, 1, 1, 1, 1},  // type 1 word 31: 0x01F
    }};

namespace {

constexpr size_t kHeaderBytes = 9;
constexpr size_t kBlockHeaderBytes = 5;
constexpr size_t kEntryBytes = 6;
constexpr unsigned kMaximumBlocks = 4;
constexpr unsigned kChipRange = 2 * kPPDChips;  // chips per dot that the two types use

template <typename T>
T Read(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

/// A word's value as a number: chip 0 is bit 9, a chip of +1 a set bit.
unsigned WordValue(const int8_t (&word)[kPPDChips]) {
  unsigned value = 0;
  for (unsigned c = 0; c < kPPDChips; ++c) {
    value = value << 1 | (word[c] == 1 ? 1u : 0u);
  }
  return value;
}

}  // namespace

ProbingPatternDetection::ProbingPatternDetection() : impl_(new ProbingPatternDetectionImpl) {}

ProbingPatternDetection::~ProbingPatternDetection() { delete impl_; }

bool ProbingPatternDetection::setSpotDB(const void* data, size_t length) {
  return impl_->setSpotDB(data, length);
}

bool ProbingPatternDetection::setPceCalib(const void* calibration, size_t length) {
  return impl_->setPceCalib(calibration, length);
}

void ProbingPatternDetection::detect(const Image& frame, PCEDepthConfig* depthConfig,
                                     PatternType patternType, uint32_t referenceNumber,
                                     ProbingType probingType, const Image& hShiftMap,
                                     const Image& vShiftMap, const FaceRoi& face, int* status) {
  impl_->detect(frame, hShiftMap, vShiftMap, patternType, referenceNumber, probingType, status,
                face, depthConfig);
}

ProbingPatternDetectionImpl::ProbingPatternDetectionImpl() {
  std::memcpy(books_, kPPDCodeBooks, sizeof books_);
  // The smoothing kernel over rows and columns -2 to +1 of the centre, with the 1/16 of the
  // infrared pixels' scale folded in.
  static constexpr double kTaps[4] = {0.0866441, 0.4133559, 0.4133559, 0.0866441};
  for (int a = 0; a < 4; ++a) {
    for (uint32_t b = 0; b < 4; ++b) {
      kernel_.At(a, b) = kTaps[a] * kTaps[b] / 16;
    }
  }
  std::fill(std::begin(scores_), std::end(scores_), std::numeric_limits<double>::quiet_NaN());
}

bool ProbingPatternDetectionImpl::setPceCalib(const void* calibration, size_t length) {
  if (length != sizeof(sCIspCmdChDrusaCalibration)) {
    return false;
  }
  calibration_ = static_cast<const sCIspCmdChDrusaCalibration*>(calibration);
  return true;
}

int ProbingPatternDetectionImpl::CodeIndex(ProbingType type, unsigned code) const {
  int index = -1;
  for (unsigned w = 0; w < kPPDBookWords; ++w) {
    if (WordValue(books_[type][w]) == code) {
      index = static_cast<int>(w);
    }
  }
  return index;
}

bool ProbingPatternDetectionImpl::setSpotDB(const void* data, size_t length) {
  for (auto& pattern : lists_) {
    for (sSpotList& list : pattern) {
      list = {};
    }
  }
  listCount_ = 0;
  loaded_ = false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr || length < kHeaderBytes) {
    return false;
  }
  const uint32_t version = Read<uint32_t>(bytes);
  const uint8_t blocks = bytes[8];
  if ((version != 1 && version != 2) || blocks > kMaximumBlocks) {
    return false;
  }
  codeWords_ = Read<uint32_t>(bytes + 4);
  size_t at = kHeaderBytes;
  bool counted = false;
  bool firstList = true;
  for (unsigned b = 0; b < blocks; ++b) {
    // Every header and list is checked against the file before it is read.
    if (length - at < kBlockHeaderBytes) {
      return false;
    }
    const uint32_t pattern = Read<uint32_t>(bytes + at);
    const uint8_t lists = bytes[at + 4];
    at += kBlockHeaderBytes;
    if (pattern >= kPPDPatternTypes) {
      return false;
    }
    if (lists != 0 && !counted) {
      if (lists > kPPDReferences) {
        return false;
      }
      listCount_ = lists;
      counted = true;
    } else if (counted && lists != listCount_) {
      return false;
    }
    for (unsigned l = 0; l < lists; ++l) {
      if (length - at < 2) {
        return false;
      }
      const uint16_t count = Read<uint16_t>(bytes + at);
      if (firstList) {
        chipsPerDot_ = count / 4u / 27u;
        firstList = false;
      }
      // Every chip of every dot must lie in the list: dot i's chips start at i times the chips
      // per dot, and both probing types' chips must fit in that stride.
      if (chipsPerDot_ < kChipRange || count < kPPDDots * chipsPerDot_ ||
          (length - at - 2) / kEntryBytes < count) {
        return false;
      }
      lists_[pattern][l] = {bytes + at + 2, count};
      at += 2 + kEntryBytes * size_t{count};
    }
  }
  codeIndex_[0] = CodeIndex(0, codeWords_ & 0x3FF);
  codeIndex_[1] = CodeIndex(1, codeWords_ >> 10 & 0x3FF);
  if (codeIndex_[0] < 0 || codeIndex_[1] < 0) {
    return false;
  }
  loaded_ = true;
  return true;
}

double ProbingPatternDetectionImpl::ComputeMedian(double* values, int count, int index) {
  if (count <= 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  double sorted[kPPDDots];
  const int n = std::min(count, static_cast<int>(std::size(sorted)));
  std::copy(values, values + n, sorted);
  std::sort(sorted, sorted + n);
  if (index >= 1 && index < n) {
    return (sorted[index - 1] + sorted[index]) / 2;
  }
  if (index == 0) {
    return sorted[0];
  }
  return n % 2 != 0 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

bool ProbingPatternDetectionImpl::doesMatchCodeWord(ProbingType type) {
  if (type > 1) {
    return false;
  }
  double best = -std::numeric_limits<double>::infinity();
  double second = best;
  int bestIndex = -1;
  for (unsigned w = 0; w < kPPDBookWords; ++w) {
    double correlation = 0;
    for (unsigned c = 0; c < kPPDChips; ++c) {
      correlation += scores_[c] * books_[type][w][c];
    }
    if (correlation > best) {
      second = best;
      best = correlation;
      bestIndex = static_cast<int>(w);
    } else if (correlation > second || correlation == best) {
      second = correlation;
    }
  }
  return bestIndex == codeIndex_[type] && best > second;
}

bool ProbingPatternDetectionImpl::tryDetectDeadEmitter(ProbingType type) {
  sHistory& h = history_[type];
  if (h.deadEmitter != kPPDNoDeadEmitter || h.count < kPPDDeadEmitterHistory) {
    return false;
  }
  double means[kPPDChips] = {};
  for (unsigned k = 0; k < kPPDDeadEmitterHistory; ++k) {
    const unsigned entry = (h.position + h.count + kPPDHistory - 1 - k) % kPPDHistory;
    for (unsigned c = 0; c < kPPDChips; ++c) {
      means[c] += h.scores[entry][c];
    }
  }
  for (double& m : means) {
    m /= kPPDDeadEmitterHistory;
  }
  double copy[kPPDChips];
  std::copy(std::begin(means), std::end(means), copy);
  const double median = ComputeMedian(copy, kPPDChips, kPPDChips / 2);
  const unsigned code = type == 0 ? (codeWords_ & 0x3FF) : (codeWords_ >> 10 & 0x3FF);
  for (unsigned c = 0; c < kPPDChips; ++c) {
    if ((code >> (9 - c) & 1) != 0 && means[c] < median) {
      h.deadEmitter = static_cast<uint8_t>(c);
      updateCodeBookWithDeadEmitters(type);
      return true;
    }
  }
  return false;
}

void ProbingPatternDetectionImpl::updateCodeBookWithDeadEmitters(ProbingType type) {
  const uint8_t dead = history_[type].deadEmitter;
  if (dead >= kPPDChips) {
    return;
  }
  for (auto& word : books_[type]) {
    word[dead] = 0;
  }
}

void ProbingPatternDetectionImpl::Remember(ProbingType type) {
  sHistory& h = history_[type];
  unsigned entry;
  if (h.count < kPPDHistory) {
    entry = (h.position + h.count) % kPPDHistory;
    ++h.count;
  } else {
    entry = h.position;
    h.position = static_cast<uint16_t>((h.position + 1) % kPPDHistory);
  }
  for (unsigned c = 0; c < kPPDChips; ++c) {
    h.scores[entry][c] = static_cast<float>(scores_[c]);
  }
}

}  // namespace irisk
