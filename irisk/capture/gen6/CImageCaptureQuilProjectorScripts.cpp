// The IR projector's scripts from the host: a test script (marked "#!framelength") becomes the
// per-frame test table, any other a control script of mode lines and loops.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_projector_control.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk {

using namespace quil_projector;

int CImageCaptureQuil::CmdProjectorScriptSet(uint64_t size, const char* payload) {
  if (payload == nullptr || size == 0 || size > kMaxScriptBytes) {
    vrm::CLogger::Print("%s ERROR: ch %lu, script parameters invalid %x %u\n",
                        "CmdProjectorScriptSet", static_cast<unsigned long>(channel_),
                        payload != nullptr ? static_cast<unsigned>(payload[0]) : 0u,
                        static_cast<unsigned>(size));
    return -1;
  }
  if (projectorScript_ != nullptr) {
    vrm::CLogger::Print("%s ERROR: Script of ch %lu not cleared yet, will dump anyway.\n", Name(),
                        static_cast<unsigned long>(channel_));
    delete[] projectorScript_;
    projectorScript_ = nullptr;
  }
  // The text with two terminating zeros; each line becomes a string.
  auto* text = new char[size + 2]();
  std::memcpy(text, payload, size);
  uint32_t lines = 1;
  for (uint64_t i = 0; i < size; ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      text[i] = '\0';
      ++lines;
    }
  }
  const bool test = std::strncmp(text, kTestScriptMark, sizeof kTestScriptMark - 1) == 0;
  int status = test ? ProjectorTestScriptLoad(text, size, lines)
                    : ProjectorControlScriptLoad(text, size, lines);
  delete[] text;
  return status;
}

template <typename Visit>
void ForEachScriptLine(char* text, uint64_t size, Visit visit) {
  for (uint64_t at = 0; at < size;) {
    char* line = text + at;
    const size_t length = std::strlen(line);
    int32_t values[kScriptValues] = {};
    // The parser counts the values that a space follows, so a line's last value is stored but
    // not counted: every value is read, and a line is one when it holds anything but a comment.
    CImageCaptureQuil::ParseScriptCmd(line, values, kScriptValues, 0);
    const char* first = line + std::strspn(line, " \t");
    if (*first != '\0' && *first != '#' && *first != '/') {
      visit(values, kScriptValues);
    }
    at += length + 1;
  }
}

int CImageCaptureQuil::ProjectorTestScriptLoad(char* text, uint64_t size, uint32_t lines) {
  vrm::CLogger::Print("%s misc script.\n", Name());
  auto* table = new sQuilTestScriptEntry[lines]();
  uint32_t n = 0;
  // The first line is the script's mark.
  const size_t mark = std::strlen(text) + 1;
  ForEachScriptLine(text + mark, size > mark ? size - mark : 0, [&](const int32_t* v, int count) {
    if (n >= lines || count < 2) {
      return;
    }
    sQuilTestScriptEntry& e = table[n++];
    e.frameRate = static_cast<uint16_t>(v[0]);
    e.gain = static_cast<uint16_t>(v[1]);
    for (int i = 0; i < 4; ++i) {
      e.values[i] = static_cast<uint16_t>(i + 2 < count ? v[i + 2] : 0);
    }
  });
  CProjectorLock lock(projectorLock_);
  delete[] testTable_;
  testTable_ = n != 0 ? table : nullptr;
  testEntries_ = n;
  testIndex_ = 0;
  if (n == 0) {
    delete[] table;
  }
  vrm::CLogger::Print("%s: %d proj params loaded.\n", Name(), static_cast<int>(n));
  return 0;
}

int CImageCaptureQuil::ProjectorControlScriptLoad(char* text, uint64_t size, uint32_t lines) {
  auto* table = new IRProjectorControl[lines + 1]();
  uint32_t n = 0;
  int32_t loopStart = -1;
  ForEachScriptLine(text, size, [&](const int32_t* v, int count) {
    if (n >= lines || count < 1) {
      return;
    }
    const auto command = static_cast<uint32_t>(v[0]);
    if (command == kScriptLoopStart) {
      loopStart = static_cast<int32_t>(n);
      return;
    }
    IRProjectorControl& entry = table[n++];
    if (command == kScriptLoopEnd) {
      const auto repeat = static_cast<uint32_t>(count > 1 ? v[1] : 0);
      entry.mode.control = kKindLoop;
      entry.repeat = repeat > kScriptForever ? -1 : static_cast<int32_t>(repeat);
      entry.index = loopStart >= 0 ? static_cast<uint32_t>(loopStart) : 0;
      return;
    }
    entry.mode.control = kKindFrame;
    entry.flags = kEntryValid | kEntryLit;
    for (int g = 0; g < 3; ++g) {
      const auto current = static_cast<uint32_t>(g + 1 < count ? v[g + 1] : 0);
      entry.mode.groups[g].current = current > 0xFFFE ? 0 : current;
      entry.mode.groups[g].delay = static_cast<uint32_t>(count > 4 ? v[4] : 0);
      entry.mode.groups[g].width = static_cast<uint32_t>(count > 5 ? v[5] : 0);
    }
    if (strobe_ != nullptr) {
      entry.pulseWidth = strobe_->GetPrimaryPulseWidth(&entry.mode);
    }
  });
  if (n == 0) {
    delete[] table;
    vrm::CLogger::Print("%s ERROR: ch %lu, script parameters invalid %x %u\n",
                        "CmdProjectorScriptSet", static_cast<unsigned long>(channel_), 0u,
                        static_cast<unsigned>(size));
    return -1;
  }
  delete[] scriptTable_;
  scriptTable_ = table;
  scriptCount_ = n;
  projectorScript_ = new uint8_t[1]();  // loaded, not yet enabled
  vrm::CLogger::Print("%s: %d proj params loaded.\n", Name(), static_cast<int>(n));
  return 0;
}

void CImageCaptureQuil::ProjectorScriptEnable() {
  if (scriptTable_ == nullptr || projectorScript_ == nullptr) {
    return;
  }
  CProjectorLock lock(projectorLock_);
  ProjectorCtrlUpdate(scriptTable_, scriptCount_);
  scriptTable_ = nullptr;
  scriptCount_ = 0;
  delete[] projectorScript_;
  projectorScript_ = nullptr;
}

void CImageCaptureQuil::TestMiscUpdate(bool init) {
  if (testTable_ == nullptr || testEntries_ == 0 || sensor_ == nullptr) {
    return;
  }
  if (init) {
    requestedFrameRate_ = testTable_[0].frameRate;
    startGain_ = testTable_[0].gain;
    testIndex_ = 0;
    return;
  }
  const sQuilTestScriptEntry& entry = testTable_[testIndex_];
  if (meta_ != nullptr) {
    meta_->ae.analogGain = startGain_;
  }
  uBTColorEntry16 gain = {};
  gain.all = entry.gain;
  sensor_->AnalogGainUpdate(gain);
  startGain_ = entry.gain;
  if (meta_ != nullptr) {
    meta_->frameRate = static_cast<uint16_t>(frameRate_);
    meta_->ae.frameLengthLines = sensor_->TotalVSizeGet();
  }
  testIndex_ = (testIndex_ + 1) % testEntries_;
  const sQuilTestScriptEntry& next = testTable_[testIndex_];
  const sCImageSensorConfig* mode = SensorConfig();
  const uint16_t limit = mode != nullptr ? mode->maxFrameRate : next.frameRate;
  const auto rate = static_cast<uint16_t>(std::min(next.frameRate, limit));
  sensor_->FrameRateSet(rate);
  frameRate_ = rate;
  if ((ProjectorOptions() & kOptionStartPrints) != 0) {
    vrm::CLogger::Print("TestMiscUpdate[%d] %x {%x %x} @%llu uS\n", static_cast<int>(testIndex_),
                        rate, entry.gain, next.gain,
                        static_cast<unsigned long long>(IspTimeCodeGet() / kTicksPerMicrosecond));
  }
}

void CImageCaptureQuil::ProjectorDopplerDump() {}

}  // namespace irisk
