// Projector scripts: text that the host loads with command 123, one command a line. A text whose
// first line is "#!framelength" is a misc script, a frame rate and gain for each frame in turn;
// any other is a projector script that becomes the control table when the host enables it.
//
// The text's address and length are the host's. It is copied whole into a buffer of our own
// before it is parsed, every line ends inside that buffer, and the tables are sized by the lines
// that the copy actually holds, including a last line without an end of line.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

constexpr char kMiscScriptMark[] = "#!framelength";
constexpr uint32_t kScriptSlack = 82;  // the copy's room past the text
constexpr int kScriptValues = 20;
constexpr int kOpcodeLoopStart = 240;
constexpr int kOpcodeLoopEnd = 241;
constexpr uint32_t kEntryValid = 1u << 4;
constexpr uint32_t kLoopBackControl = 0xA000;
constexpr int32_t kRepeatForever = -1;
constexpr uint32_t kLargestRepeat = 0xFFFFFE;
constexpr uint32_t kLargestCurrent = 0xFFFE;
constexpr uint32_t kControlTableLogging = 1u << 2;  // of the debug flags
constexpr uint32_t kStartLogging = 1u << 0;

/// A line that the parser reads values from: not empty, not a comment.
bool HasValues(const char* line) {
  while (*line == ' ' || *line == '\t') {
    ++line;
  }
  return *line != '\0' && *line != '#' && *line != '/';
}

}  // namespace

vrm::Resource CImageCaptureCore::ProjectorLock() {
  if (projectorLock_ == nullptr) {
    projectorLock_ = new vrm::CPooledResource("projector lock");
  }
  return *projectorLock_;
}

void CImageCaptureCore::ScriptTablesFree() {
  delete[] scriptTable_;
  scriptTable_ = nullptr;
  scriptCount_ = 0;
  delete[] miscTable_;
  miscTable_ = nullptr;
  miscCount_ = 0;
  miscIndex_ = 0;
}

int CImageCaptureCore::ScriptTextCopy(uint32_t address, uint32_t length, char* text) {
  vrm::CMMU* mmu = vrm::CMMU::instance;
  if (mmu == nullptr) {
    return -1;
  }
  const uint64_t where = mmu->WireShared(address, length, 0);
  if (where == 0) {
    return -1;
  }
  std::memcpy(text, reinterpret_cast<const void*>(where), length);
  mmu->UnwireShared(address, length, 0, 0);
  return 0;
}

int CImageCaptureCore::CmdProjectorScriptSet(uint32_t length, uint32_t address) {
  if (length == 0 || address == 0 || length > kScriptMaxBytes) {
    vrm::CLogger::Print("%s ERROR: ch %lu, script parameters invalid %x %u\n", Name(),
                        static_cast<unsigned long>(channel_), static_cast<unsigned>(address),
                        static_cast<unsigned>(length));
    return -5;
  }
  std::unique_ptr<char[]> text(new (std::nothrow) char[length + kScriptSlack]());
  if (text == nullptr) {
    vrm::CLogger::Print("%s ERROR: cannot allocate memory.\n", Name());
    return -1;
  }
  if (ScriptTextCopy(address, length, text.get()) != 0) {
    vrm::CLogger::Print("%s ERROR: ch %lu, script parameters invalid %x %u\n", Name(),
                        static_cast<unsigned long>(channel_), static_cast<unsigned>(address),
                        static_cast<unsigned>(length));
    return -5;
  }
  vrm::CScopedLock lock(ProjectorLock());
  if (scriptTable_ != nullptr || miscTable_ != nullptr) {
    vrm::CLogger::Print("%s ERROR: Script of ch %lu not cleared yet, will dump anyway.\n", Name(),
                        static_cast<unsigned long>(channel_));
    ScriptTablesFree();
  }
  // Lines end at CR or LF; a last line without one counts too.
  uint32_t lines = 1;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      text[i] = '\0';
      ++lines;
    }
  }
  const bool misc = std::strncmp(text.get(), kMiscScriptMark, sizeof kMiscScriptMark - 1) == 0;
  const int result = misc ? MiscScriptLoad(text.get(), length, lines)
                          : ProjectorScriptLoad(text.get(), length, lines);
  if ((DebugFlags() & kControlTableLogging) != 0) {
    vrm::CLogger::Print("%s: %d proj params loaded.\n", Name(),
                        static_cast<int>(misc ? miscCount_ : scriptCount_));
  }
  return result;
}

int CImageCaptureCore::MiscScriptLoad(char* text, uint32_t length, uint32_t lines) {
  vrm::CLogger::Print("%s misc script.\n", Name());
  miscTable_ = new (std::nothrow) sProjectorMiscEntry[lines]();
  if (miscTable_ == nullptr) {
    vrm::CLogger::Print("%s ERROR: cannot allocate memory.\n", Name());
    return -1;
  }
  const bool logging = (DebugFlags() & kControlTableLogging) != 0;
  for (uint32_t at = 0; at < length && miscCount_ < lines; at += std::strlen(text + at) + 1) {
    char* line = text + at;
    if (!HasValues(line)) {
      continue;
    }
    int32_t values[kScriptValues] = {};
    ParseScriptCmd(line, values, kScriptValues, 0);
    sProjectorMiscEntry& entry = miscTable_[miscCount_];
    entry.frameRate = static_cast<uint16_t>(values[1]);
    entry.gain = static_cast<uint16_t>(values[3]);
    entry.values[0] = static_cast<uint16_t>(values[7]);
    entry.values[1] = static_cast<uint16_t>(values[9]);
    entry.values[2] = static_cast<uint16_t>(values[11]);
    entry.values[3] = static_cast<uint16_t>(values[5]);
    entry.index = static_cast<uint16_t>(miscCount_);
    if (logging) {
      vrm::CLogger::Print("#%d: %x, %x, %x, %x, %x, %x\n", static_cast<int>(miscCount_),
                          entry.frameRate, entry.gain, entry.values[0], entry.values[1],
                          entry.values[2], entry.values[3]);
    }
    ++miscCount_;
  }
  return 0;
}

int CImageCaptureCore::ProjectorScriptLoad(char* text, uint32_t length, uint32_t lines) {
  // One entry more than the lines: the control table's end entry.
  scriptTable_ = new (std::nothrow) IRProjectorControl[lines + 1]();
  if (scriptTable_ == nullptr) {
    vrm::CLogger::Print("%s ERROR: cannot allocate memory.\n", Name());
    return -1;
  }
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  const bool logging = (DebugFlags() & kControlTableLogging) != 0;
  int32_t loopStart = -1;
  for (uint32_t at = 0; at < length && scriptCount_ < lines; at += std::strlen(text + at) + 1) {
    char* line = text + at;
    if (!HasValues(line)) {
      continue;
    }
    int32_t values[kScriptValues] = {};
    ParseScriptCmd(line, values, kScriptValues, 0);
    if (values[0] == kOpcodeLoopStart) {
      loopStart = static_cast<int32_t>(scriptCount_);
      continue;
    }
    IRProjectorControl& entry = scriptTable_[scriptCount_];
    if (values[0] == kOpcodeLoopEnd) {
      if (loopStart < 0) {
        continue;  // a loop end without its start
      }
      const auto repeat = static_cast<uint32_t>(values[1]);
      entry.flags = kEntryValid;
      entry.repeat = repeat > kLargestRepeat ? kRepeatForever : static_cast<int32_t>(repeat);
      entry.index = static_cast<uint32_t>(loopStart);
      entry.mode.control = kLoopBackControl;
    } else {
      entry.flags = kEntryValid;
      entry.repeat = 1;
      for (int group = 0; group < 3; ++group) {
        const auto current = static_cast<uint32_t>(values[1 + group]);
        entry.mode.groups[group].current = current > kLargestCurrent ? 0 : current;
        entry.mode.groups[group].delay = static_cast<uint32_t>(values[4]);
        entry.mode.groups[group].width = static_cast<uint32_t>(values[5]);
      }
      entry.pulseWidth = strobe != nullptr ? strobe->GetPrimaryPulseWidth(&entry.mode) : 0;
    }
    if (logging) {
      vrm::CLogger::Print(
          "#%d: %x, %d, %d, %d, %d, %d\n", static_cast<int>(scriptCount_), entry.mode.control,
          static_cast<int>(entry.repeat), static_cast<int>(entry.mode.groups[0].current),
          static_cast<int>(entry.mode.groups[1].current),
          static_cast<int>(entry.mode.groups[2].current), static_cast<int>(entry.pulseWidth));
    }
    ++scriptCount_;
  }
  return 0;
}

void CImageCaptureCore::ProjectorScriptEnable() {
  vrm::CScopedLock lock(ProjectorLock());
  if (scriptTable_ == nullptr) {
    return;
  }
  if (scriptCount_ != 0) {
    ProjectorCtrlUpdate(scriptTable_, scriptCount_);
  } else {
    delete[] scriptTable_;
  }
  scriptTable_ = nullptr;
  scriptCount_ = 0;
}

void CImageCaptureCore::ProjectorCtrlUpdate(IRProjectorControl* table, uint32_t count) {
  // The entry after the table's end lands the change on the mode in use: the loop reaches the new
  // table through it. Without a table in use, a first mode whose pulse is shorter than the frame's
  // exposure starts from a dark copy of itself, so that the sensor's exposure can follow.
  if (controlTable_ != nullptr) {
    table[count] = controlInUse_;
    table[count].repeat = kRepeatForever;
    delete[] controlTable_;
    controlIndex_ = count;
  } else if (rvsyncCount_ >= 0 && meta_ != nullptr &&
             table[0].pulseWidth < meta_->ae.exposureTimeUs) {
    table[count] = table[0];
    for (ProjectorMode::sPulseGroup& group : table[count].mode.groups) {
      group.current = 0;
    }
    table[count].repeat = kRepeatForever;
    controlIndex_ = count;
  } else {
    controlIndex_ = 0;
  }
  controlTable_ = table;
  controlCount_ = count;
  if ((DebugFlags() & kControlTableLogging) != 0) {
    for (uint32_t i = 0; i < count; ++i) {
      const IRProjectorControl& entry = table[i];
      vrm::CLogger::Print(
          "%s - %d:  %x, %d, {%d %d, %d}, {%d, %d, %d}, {%d, %d, %d}, {%d, %d, %d}\n",
          "ProjectorCtrlUpdate", static_cast<int>(i), entry.mode.control,
          static_cast<int>(entry.repeat), static_cast<int>(entry.pulseWidth),
          static_cast<int>(entry.index), static_cast<int>(entry.useCount),
          entry.mode.groups[0].current, entry.mode.groups[0].delay, entry.mode.groups[0].width,
          entry.mode.groups[1].current, entry.mode.groups[1].delay, entry.mode.groups[1].width,
          entry.mode.groups[2].current, entry.mode.groups[2].delay, entry.mode.groups[2].width);
    }
  }
}

void CImageCaptureCore::TestMiscUpdate(bool first) {
  if (miscTable_ == nullptr || miscCount_ == 0) {
    return;  // a script of comment lines only: nothing to step through
  }
  CImageSensor* sensor = Sensor();
  if (first) {
    const sProjectorMiscEntry& entry = miscTable_[0];
    if (entry.frameRate != 0) {
      miscPendingRate_ = entry.frameRate;
    }
    if (entry.gain != 0) {
      manualAnalogGain_ = entry.gain;
    }
    miscIndex_ = 0;
    return;
  }
  if (meta_ != nullptr) {
    meta_->ae.analogGain = manualAnalogGain_;
  }
  const sProjectorMiscEntry& entry = miscTable_[miscIndex_];
  if (entry.gain != 0 && sensor != nullptr) {
    uBTColorEntry16 gain{};
    gain.channel = {entry.gain, entry.gain, entry.gain, entry.gain};
    sensor->AnalogGainUpdate(gain);
    manualAnalogGain_ = entry.gain;
  }
  if (meta_ != nullptr && sensor != nullptr) {
    meta_->frameRate = frameRate_;
    meta_->ae.frameLengthLines = sensor->TotalVSizeGet();
  }
  miscIndex_ = (miscIndex_ + 1) % miscCount_;
  const sProjectorMiscEntry& next = miscTable_[miscIndex_];
  const sCImageSensorConfig* mode = sensor != nullptr ? sensor->ConfigGet(configuration_) : nullptr;
  if (next.frameRate != 0 && sensor != nullptr) {
    const uint16_t rate =
        mode != nullptr ? std::min<uint16_t>(next.frameRate, mode->maxFrameRate) : next.frameRate;
    // The sensor takes a new rate at its next frame boundary.
    sensor->FrameRateSet(rate);
    miscPendingRate_ = rate;
  }
  if ((DebugFlags() & kStartLogging) != 0) {
    vrm::CLogger::Print("TestMiscUpdate[%d] %x {%x %x} @%llu uS\n", static_cast<int>(miscIndex_),
                        static_cast<unsigned>(next.frameRate), static_cast<unsigned>(next.gain),
                        static_cast<unsigned>(manualAnalogGain_),
                        static_cast<unsigned long long>(IspTimeCodeGet() / 6));
  }
}

}  // namespace irisk
