// A rear capture core that owns the time-of-flight sequencer, run by a test without a wrapper,
// and the core's commands as the host sends them.
#pragma once

#include <vector>

#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "vrm/core/CRoot.h"

namespace irisk {

class CTofCore : public CImageCaptureCoreWexa {
 public:
  CTofCore() : CImageCaptureCoreWexa("IC4", vrm::CRoot::Instance(), 60, 4, nullptr, false) {}
  using CImageCaptureCore::DeInitialization;
  using CImageCaptureCore::hostMeta_;
  using CImageCaptureCore::Initialization;
  using CImageCaptureCore::nvStorage_;
  using CImageCaptureCore::OneFrameDone;
  using CImageCaptureCore::ProcessStopping;
  using CImageCaptureCore::PropertyAccess;
  using CImageCaptureCore::raw_;
  using CImageCaptureCore::tof_;
  using CImageCaptureCore::TofFrameDone;
  using CImageCaptureCoreWexa::CmdProcessor;
  // Without a wrapper: a refusal is recorded here.
  vrm::sDeferredCmd DeferCurrent() override { return {}; }
  void Answer(vrm::sDeferredCmd&, int status) override { answers.push_back(status); }
  std::vector<int> answers;
};

template <typename Command>
bool Send(CTofCore& core, typename Command::Arguments args) {
  tChannelRecord<Command> record = {};
  record.args = args;
  return core.TofCommand(Command::code, sizeof record, reinterpret_cast<uint8_t*>(&record));
}

}  // namespace irisk
