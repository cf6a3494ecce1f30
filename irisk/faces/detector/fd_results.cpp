#include "irisk/faces/detector/fd_results.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CDebugUtility.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

bool Differs(float a, float b) { return std::fabs(a - b) >= 0.001f; }

constexpr uint32_t kFileBytes = 1024;  // the block the file is read into; text is at most 1023
constexpr uint32_t kLineChars = 255;
constexpr uint32_t kSectionLines = 15;
constexpr uint32_t kSharedTag = 0x4D495343;

enum eSection {
  kSectionFD,
  kSectionAttention,
  kSectionGlass,
  kSectionAngle,
  kSectionLandmark,
  kSectionOcclusion,
  kSectionOther
};

eSection SectionOf(const char* line, uint32_t length) {
  static constexpr const char* kNames[] = {"FD",    "ATTENTION", "GLASS",
                                           "ANGLE", "LANDMARK",  "OCCLUSION"};
  const char* name = length > 3 ? line + 3 : "";
  const uint32_t nameLength = length > 3 ? length - 3 : 0;
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(kNames[i]));
    if (nameLength >= n && std::strncmp(name, kNames[i], n) == 0) {
      return static_cast<eSection>(i);
    }
  }
  return kSectionOther;
}

/// Up to `count` numbers of one value line, separated by single spaces. True when all were there.
bool Numbers(const char* line, uint32_t length, float* values, uint32_t count) {
  char copy[kLineChars + 1];
  std::memcpy(copy, line, length);
  copy[length] = '\0';
  const char* p = copy;
  for (uint32_t i = 0; i < count; ++i) {
    char* end = nullptr;
    values[i] = std::strtof(p, &end);
    if (end == p) {
      return false;
    }
    p = *end == ' ' ? end + 1 : end;
  }
  return true;
}

struct sLine {
  const char* text;
  uint32_t length;
};

/// The lines of a section, then the parse by that section's rule.
struct sSection {
  eSection kind = kSectionOther;
  bool open = false;
  sLine lines[kSectionLines] = {};
  uint32_t count = 0;
};

bool ApplyToAttention(const sSection& s, sCIspFwDetectorADResults* r) {
  if (s.count == 0 || s.kind == kSectionFD || s.kind == kSectionOther) {
    return true;
  }
  float v[4];
  switch (s.kind) {
    case kSectionAttention:
      if (!Numbers(s.lines[0].text, s.lines[0].length, v, 1))
        return false;
      r->attentive = 1;
      r->attentionScore = v[0];
      return true;
    case kSectionGlass:
      if (!Numbers(s.lines[0].text, s.lines[0].length, v, 1))
        return false;
      r->glasses = 1;
      r->glassesScore = v[0];
      return true;
    case kSectionAngle:
      if (!Numbers(s.lines[0].text, s.lines[0].length, v, 4))
        return false;
      std::memcpy(r->angles, v, sizeof r->angles);
      return true;
    case kSectionLandmark:
      if (s.count < 7)
        return false;
      for (uint32_t i = 0; i < 7; ++i) {
        if (!Numbers(s.lines[i].text, s.lines[i].length, v, 3))
          return false;
        r->landmarks.points[i] = {v[0], v[1], v[2]};
      }
      return true;
    case kSectionOcclusion:
      if (!Numbers(s.lines[0].text, s.lines[0].length, v, 4))
        return false;
      std::memcpy(r->occlusion, v, sizeof r->occlusion);
      r->occluded = 1;
      return true;
    default:
      return true;
  }
}

/// Walks the text line by line. `onHeader` sees each section header, `onValue` each value line;
/// either may stop the walk by returning false. False when the text breaks the file's limits.
template <typename Header, typename Value>
bool WalkLines(const char* text, uint32_t length, Header onHeader, Value onValue) {
  if (length >= kFileBytes) {
    return false;
  }
  uint32_t start = 0;
  while (start < length) {
    uint32_t end = start;
    while (end < length && text[end] != '\n' && text[end] != '\0') {
      ++end;
    }
    const uint32_t n = end - start;
    if (n > kLineChars) {
      return false;
    }
    if (n > 0) {
      const char* line = text + start;
      const bool header = n >= 2 && line[0] == '/' && line[1] == '/';
      if (!(header ? onHeader(line, n) : onValue(line, n))) {
        return true;
      }
    }
    if (end < length && text[end] == '\0') {
      break;
    }
    start = end + 1;
  }
  return true;
}

/// The file from the host into a shared block, handed to `use`; 0 and nothing read without it.
template <typename Use>
int WithTestValues(int withoutBlock, Use use) {
  CDebugUtility* debug = CDebugUtility::instance;
  uint32_t size = 0;
  if (debug == nullptr ||
      !debug->getFileSize(kFdadTestValuesFile, CDebugUtility::kNameBytes, &size) || size == 0) {
    return 0;
  }
  vrm::CSharedMemory* shared = vrm::CSharedMemory::instance;
  char* block = shared == nullptr
                    ? nullptr
                    : static_cast<char*>(shared->Malloc(kFileBytes, kSharedTag, nullptr, nullptr,
                                                        vrm::CSharedMemory::kCached,
                                                        "CDcnQeltMetaManager", __LINE__));
  if (block == nullptr) {
    return withoutBlock;
  }
  int result = 0;
  if (size < kFileBytes &&
      debug->loadDataFile(kFdadTestValuesFile, CDebugUtility::kNameBytes, block, size)) {
    block[size] = '\0';
    result = use(block, size);
  } else if (size >= kFileBytes) {
    VRM_LOG_ERROR("%s: %u bytes, more than %u", kFdadTestValuesFile, size, kFileBytes - 1);
  }
  shared->Free(block, kSharedTag);
  return result;
}

}  // namespace

const char* qeltEngagementStatusStrRepFirstMatch(uint32_t status) {
  static constexpr const char* kTexts[] = {"NoFace",  "Close",  "TooFar",  "PoseOfR", "NoAttn",
                                           "FaceOcc", "CamObs", "FaceFov", "3DObs"};
  if (status == 0) {
    return "Success";
  }
  for (uint32_t bit = 0; bit < 9; ++bit) {
    if ((status & (1u << bit)) != 0) {
      return kTexts[bit];
    }
  }
  return "N/A";
}

int compareADResult(const sCIspFwDetectorADResults& a, const sCIspFwDetectorADResults& b, int) {
  if (a.faceId != b.faceId || a.attentive != b.attentive || a.glasses != b.glasses ||
      Differs(a.attentionScore, b.attentionScore) || Differs(a.glassesScore, b.glassesScore)) {
    return -2;
  }
  for (uint32_t i = 0; i < 7; ++i) {
    const sCIspFwDetectorLandmark& p = a.landmarks.points[i];
    const sCIspFwDetectorLandmark& q = b.landmarks.points[i];
    if (Differs(p.x, q.x) || Differs(p.y, q.y) || Differs(p.v, q.v)) {
      return -3;
    }
  }
  if (a.occluded != b.occluded) {
    return -4;
  }
  for (uint32_t i = 0; i < 144; ++i) {
    if (Differs(a.grid[i], b.grid[i])) {
      return -5;
    }
  }
  return 0;
}

int compareODResult(const sCIspFwDetectorOdResults& a, const sCIspFwDetectorOdResults& b, int) {
  if (a.detected != b.detected) {
    return -1;
  }
  return Differs(a.score, b.score) ? -2 : 0;
}

void LogFDResult(const sCIspFwDetectorFace& face, int sink) {
  auto* out = sink == 0 ? &vrm::CLogger::Log : sink == 1 ? &vrm::CLogger::Print : nullptr;
  if (out == nullptr) {
    return;
  }
  out("Face %c(%.1f %.1f %.1f %.1f) Score: %.3f\n", face.selected != 0 ? '*' : ' ',
      static_cast<double>(face.x), static_cast<double>(face.y), static_cast<double>(face.width),
      static_cast<double>(face.height), static_cast<double>(face.score));
  out("\t Pose (%.3f %.3f %.3f) Z %.3f\n", static_cast<double>(face.pose[0]),
      static_cast<double>(face.pose[1]), static_cast<double>(face.pose[2]),
      static_cast<double>(face.z));
}

void LogADResult(const sCIspFwDetectorADResults&, int) {}
void LogODResult(const sCIspFwDetectorOdResults&, int) {}
void LogFDFrameProfile() {}

int fwDetectorDummyFDFromText(const char* text, uint32_t length, sCIspFwDetectorFace* face) {
  bool inFD = false;
  bool found = false;
  float v[5];
  const bool whole = WalkLines(
      text, length,
      [&](const char* line, uint32_t n) {
        if (inFD) {
          return false;  // the next section ends the search
        }
        inFD = SectionOf(line, n) == kSectionFD;
        return true;
      },
      [&](const char* line, uint32_t n) {
        if (!inFD) {
          return true;
        }
        found = Numbers(line, n, v, 5);
        return false;
      });
  if (!whole || !found) {
    return 0;
  }
  // The box is whole pixels; the file is the host's, so a value past an integer's range saturates.
  face->x = static_cast<float>(base::SaturatingCast<int32_t>(v[0]));
  face->y = static_cast<float>(base::SaturatingCast<int32_t>(v[1]));
  face->width = static_cast<float>(base::SaturatingCast<int32_t>(v[2]));
  face->height = static_cast<float>(base::SaturatingCast<int32_t>(v[3]));
  face->score = v[4];
  face->selected = 1;
  face->orientation = 1;
  return 1;
}

int fwDetectorDummyADFromText(const char* text, uint32_t length,
                              sCIspFwDetectorADResults* results) {
  sSection section;
  bool failed = false;
  const bool whole = WalkLines(
      text, length,
      [&](const char* line, uint32_t n) {
        if (section.open && !ApplyToAttention(section, results)) {
          failed = true;
          return false;
        }
        section = {};
        section.open = true;
        section.kind = SectionOf(line, n);
        return true;
      },
      [&](const char* line, uint32_t n) {
        if (!section.open || section.count == kSectionLines) {
          failed = true;  // a value before any section, or a section longer than its store
          return false;
        }
        section.lines[section.count++] = {line, n};
        return true;
      });
  if (!whole || failed) {
    return 0;
  }
  return section.open && !ApplyToAttention(section, results) ? 0 : 1;
}

int getDummyFDResult(sCIspFwDetectorFace* face) {
  return WithTestValues(0, [face](const char* text, uint32_t size) {
    return fwDetectorDummyFDFromText(text, size, face);
  });
}

int getDummyADResult(sCIspFwDetectorADResults* results) {
  // Without the block nothing was read, so this is a failure, not the file's verdict.
  return WithTestValues(0, [results](const char* text, uint32_t size) {
    return fwDetectorDummyADFromText(text, size, results);
  });
}

}  // namespace irisk
