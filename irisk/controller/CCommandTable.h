// The commands that one layer of the controller answers, a row each, and the one check that runs
// before any of their handlers. The controller-wide commands and the three channel layers all keep
// their commands this way.
//
//   constexpr sCommandRow<CLayer> kRows[] = {
//       {CISP_CMD_CH_ISO_PARAMS_SET, &CLayer::IsoParamsSet, 0x18, 0x0C, eCommandTarget::kCapture},
//       {CISP_CMD_CH_ISO_PARAMS_GET, &CLayer::IsoParamsGet, 0x10, 0x18, eCommandTarget::kNone},
//   };
//   constexpr CCommandTable kCommands{kRows};
//
//   const sCommandResult answer = kCommands.Dispatch(*this, call);
//   if (answer.outcome == eCommandOutcome::kNotInLayer) {
//     return CLowerLayer::ChannelCommand(...);
//   }
//   return answer.result;
//
// A message lies in the host's memory, which holds at least as many bytes as the larger of the
// message's length and the host's room for the reply. A command that would read or write past
// both is refused whole: its handler does not run, the message is left as it came, and the result
// is -1, which the host sees as status 1.

#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "irisk/abi/commands.h"

namespace vrm {
class CObject;
}

namespace irisk {

/// What a handler needs besides the controller and the channel record. A command whose target
/// the channel lacks is refused, so that a handler never meets a missing object.
enum class eCommandTarget : uint8_t {
  kNone,                   // the controller and the channel record, always there
  kCapture,                // the capture filter
  kExposure,               // the exposure filter
  kWhiteBalance,           // the white-balance filter
  kFocus,                  // the focus filter
  kLensShading,            // the lens-shading filter
  kToneCurve,              // the tone-curve filter
  kLocalToneMapping,       // the local tone-mapping filter
  kAlgoControl,            // the algorithm control
  kBayerProcessing,        // the algorithm control's Bayer-processing part
  kNoiseColourProcessing,  // its noise and colour part
  kBackEndScaling,         // its back-end scaler part
  kFrameHistory,           // the frame-history filter
  kPhaseDetection,         // the phase-detection filter
  kLensController,         // the lens controller
  kMotionCapture,          // the motion-capture filter
  kDepthProcessing,        // the depth processing filter
  kDepthHistogram,         // the depth histogram
  kImageFlow,              // the image flow
  kFrontEndStatistics,     // the front-end statistics filter
  kDefectPixels,           // the defective-pixel filter
  kVisionResize,           // the vision resizer
  kFingerOcclusion,        // the finger-occlusion detector
};

/// For logs: "capture filter", and so on.
const char* CommandTargetName(eCommandTarget target);

/// One command as a layer receives it.
struct sCommandCall {
  sCIspCmdHeader* message;  // in the host's memory; the reply is written over it
  uint32_t length;          // of the message as it came
  uint32_t* replyRoom;      // the host's room for the reply; a layer may change it
  uint32_t* status;         // the command's own status word, for "not accepted now"
  bool internal;            // passed from layer to layer; the controller's, not the host's

  eCIspCmdID Id() const { return message->id; }
  /// The bytes that the host's memory surely holds from the start of the message. A handler that
  /// reads or writes as many bytes as the host asks keeps within this.
  uint32_t Extent() const { return std::max(length, *replyRoom); }
  /// The message as the record that a command reads and answers in.
  template <typename Record>
  Record& Message() const {
    static_assert(std::is_trivially_copyable_v<Record>);
    return *reinterpret_cast<Record*>(message);
  }
};

/// A command of one layer. `Layer` is the class whose method answers it.
template <typename Layer>
struct sCommandRow {
  using Handler = int (Layer::*)(const sCommandCall& call);

  eCIspCmdID id;
  Handler handler;  // returns 0 when done; another value fails the command
  // Each end counts from the start of the message: `payloadEnd` to the end of the last byte that
  // the handler reads, `replyEnd` to the end of the last byte that it writes. A handler that also
  // takes a shorter form of the command gives the short form's ends here and tests the length
  // before it goes further; one that reads or writes as much as the host asks keeps within the
  // call's Extent.
  uint32_t payloadEnd;
  uint32_t replyEnd;
  eCommandTarget target;
};

enum class eCommandOutcome : uint8_t {
  kNotInLayer,  // no row: the layer passes the command on, or answers it as unknown
  kTooLong,     // refused: its payload or reply would pass the message
  kNoTarget,    // refused: the target is missing
  kRan,         // the handler ran
};

struct sCommandResult {
  eCommandOutcome outcome;
  int result;  // the handler's; -1 when refused or not in the layer
};

/// Whether the layer has the object that a row needs for this command's channel. The table asks
/// only for rows whose target is not kNone.
template <typename Layer>
concept CommandLayer = std::derived_from<Layer, vrm::CObject> &&
    requires(const Layer& layer, eCommandTarget target, const sCommandCall& call) {
  { layer.CommandTargetPresent(target, call) } -> std::same_as<bool>;
};

/// False, with an error at the layer's debug level, when the command would read or write past
/// the host's memory.
bool CommandFits(const vrm::CObject& layer, uint32_t payloadEnd, uint32_t replyEnd,
                 const sCommandCall& call);
/// The error for a command whose target is missing.
void CommandTargetMissing(const vrm::CObject& layer, eCommandTarget target,
                          const sCommandCall& call);

// Not defined, and not constexpr: a table whose ids do not rise fails to compile here.
void CommandRowsMustRiseByIdWithoutRepeats();

/// The rows of one layer, in increasing order of id.
template <typename Layer>
class CCommandTable {
 public:
  template <size_t kRows>
  consteval explicit CCommandTable(const sCommandRow<Layer> (&rows)[kRows]) : rows_(rows) {
    for (size_t i = 1; i < kRows; ++i) {
      if (rows[i - 1].id >= rows[i].id) {
        CommandRowsMustRiseByIdWithoutRepeats();
      }
    }
  }

  std::span<const sCommandRow<Layer>> Rows() const { return rows_; }

  /// The row of `id`, or null.
  const sCommandRow<Layer>* Find(uint32_t id) const {
    const auto row = std::lower_bound(
        rows_.begin(), rows_.end(), id,
        [](const sCommandRow<Layer>& r, uint32_t wanted) { return r.id < wanted; });
    return row != rows_.end() && row->id == id ? &*row : nullptr;
  }

  /// Finds the command's row, checks it and runs its handler on the caller's task. Writes nothing
  /// into the message itself; a refusal leaves the status word alone, as it leaves the rest.
  sCommandResult Dispatch(Layer& layer,
                          const sCommandCall& call) const requires CommandLayer<Layer> {
    const sCommandRow<Layer>* row = Find(call.Id());
    if (row == nullptr) {
      return {eCommandOutcome::kNotInLayer, -1};
    }
    if (!CommandFits(layer, row->payloadEnd, row->replyEnd, call)) {
      return {eCommandOutcome::kTooLong, -1};
    }
    if (row->target != eCommandTarget::kNone &&
        !std::as_const(layer).CommandTargetPresent(row->target, call)) {
      CommandTargetMissing(layer, row->target, call);
      return {eCommandOutcome::kNoTarget, -1};
    }
    return {eCommandOutcome::kRan, (layer.*row->handler)(call)};
  }

 private:
  std::span<const sCommandRow<Layer>> rows_;
};

template <typename Layer, size_t kRows>
CCommandTable(const sCommandRow<Layer> (&)[kRows]) -> CCommandTable<Layer>;

}  // namespace irisk
