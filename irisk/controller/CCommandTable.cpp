// The refusals of the command tables, which every layer shares.

#include "irisk/controller/CCommandTable.h"

#include <iterator>

#include "irisk/controller/command_string.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr const char* kTargetNames[] = {
    "controller",
    "capture filter",
    "exposure filter",
    "white-balance filter",
    "focus filter",
    "lens-shading filter",
    "tone-curve filter",
    "local tone-mapping filter",
    "algorithm control",
    "Bayer-processing control",
    "noise and colour processing control",
    "back-end scaler control",
    "frame-history filter",
    "phase-detection filter",
    "lens controller",
    "motion-capture filter",
    "depth processing",
    "depth histogram",
    "image flow",
    "front-end statistics filter",
    "defective-pixel filter",
    "vision resizer",
    "finger-occlusion detector",
};
static_assert(std::size(kTargetNames) == static_cast<size_t>(eCommandTarget::kFingerOcclusion) + 1);

}  // namespace

const char* CommandTargetName(eCommandTarget target) {
  const auto index = static_cast<size_t>(target);
  return index < std::size(kTargetNames) ? kTargetNames[index] : "target";
}

bool CommandFits(const vrm::CObject& layer, uint32_t payloadEnd, uint32_t replyEnd,
                 const sCommandCall& call) {
  const uint32_t end = std::max(payloadEnd, replyEnd);
  if (end <= call.Extent()) {
    return true;
  }
  VRM_ERROR_AT(
      layer.DbgLevel(), "[%s] CMD = %#04x [%s]: needs %u bytes, the message has %u and room for %u",
      layer.Name(), call.Id(), CommandString(layer, call.Id()), end, call.length, *call.replyRoom);
  return false;
}

void CommandTargetMissing(const vrm::CObject& layer, eCommandTarget target,
                          const sCommandCall& call) {
  VRM_ERROR_AT(layer.DbgLevel(), "[%s] CMD = %#04x [%s]: no %s", layer.Name(), call.Id(),
               CommandString(layer, call.Id()), CommandTargetName(target));
}

}  // namespace irisk
