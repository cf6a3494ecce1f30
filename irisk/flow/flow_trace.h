// The kernel-trace events that the image flow marks as it builds its objects and graph.
#pragma once

#include <cstdint>

namespace irisk {

enum class eFlowTraceEvent : uint32_t {
  kPDAFCreated = 281,
  kMotionCreated = 384,
  kLensControllerCreated = 385,
  kTimeMachineCreated = 386,
  kVideoFlowCreated = 388,
  kStillFlowCreated = 389,
  kUserAgentCreated = 390,
  kKeyCreated = 393,
  kFDDcnCreated = 394,
  kADDcnCreated = 395,
  kZAZudCreated = 396,
  kVioCreated = 397,
  kPDECreated = 398,
  kFODCreated = 400,
  kAlgoCtrlCreated = 401,
  kBackEndInited = 402,
  kSetupStart = 403,
  kCommonBufPoolCreated = 404,
  kFEStatCreated = 405,
  kVisResCreated = 406,
  kAlgoFEStatCreated = 407,
  kIspEngineClientCreated = 408,
  kAlgoDownstreamInit = 409,
  kImageFlowInited = 410,
  kSetupAEStart = 440,
  kSetupAEEnd = 441,
  kSetupAWBStart = 442,
  kSetupAWBEnd = 443,
};

}  // namespace irisk
