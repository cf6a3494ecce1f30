// Lux adaptation: the channel's lux controller keeps one table per tuned feature, each with its
// bias, operation mode and manual knob. These commands suspend and resume a table, set and read
// its table and bias, the lux scale, and a table's operation mode.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"

namespace irisk {

namespace {

/// The operation mode in which a table follows the lux level; any other mode takes its manual knob.
constexpr uint32_t kLAOpModeLuxAdaptive = 1;
constexpr unsigned kSuspendableTables = 5;

int Suspend(sAlgoControlChDescr& d, void* block, uint8_t suspended) {
  const uint32_t id = BlockOf<sAlgoControlWordCmd>(block).value;
  if (id >= kSuspendableTables) {
    return -1;
  }
  d.params.laSuspended[id] = suspended;
  return 0;
}

}  // namespace

const sAlgoCmdRow CAlgoControlCmds::kLux[] = {
    {kAlgoCmdLuxAdaptationSuspend, "CmdLuxAdaptationSuspend",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return Suspend(d, block, 1); },
     BlockSize<sAlgoControlWordCmd>(), kTargetNone, true},
    {kAlgoCmdLuxAdaptationResume, "CmdLuxAdaptationResume",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return Suspend(d, block, 0); },
     BlockSize<sAlgoControlWordCmd>(), kTargetNone, true},
    {kAlgoCmdLuxAdaptationTableSet, "CmdLuxAdaptationTableSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlLuxTableCmd>(block);
       sLATable table;
       sLATableBias bias;
       std::memcpy(&table, c.table, sizeof(table));
       std::memcpy(&bias, c.bias, sizeof(bias));
       const auto id = static_cast<eLATableID>(c.id);
       if (d.luxCtrl->SetLATable(id, &table) != 0) {
         return -1;
       }
       return d.luxCtrl->SetLABias(id, &bias);
     },
     BlockSize<sAlgoControlLuxTableCmd>(), kTargetLux, true},
    {kAlgoCmdLuxAdaptationTableGet, "CmdLuxAdaptationTableGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlLuxTableCmd>(block);
       const auto id = static_cast<eLATableID>(c.id);
       if (d.luxCtrl->GetLATable(id, static_cast<sLATable*>(c.tableOut)) != 0) {
         return -1;
       }
       return d.luxCtrl->GetLABias(id, static_cast<sLATableBias*>(c.biasOut));
     },
     BlockSize<sAlgoControlLuxTableCmd>(), kTargetLux, true},
    {kAlgoCmdLuxAdaptationInputModeSet, "CmdLuxAdaptationInputModeSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       return d.luxCtrl->SetLuxScale(
           static_cast<eLuxScale>(BlockOf<sAlgoControlWordCmd>(block).value));
     },
     BlockSize<sAlgoControlWordCmd>(), kTargetLux, true},
    {kAlgoCmdLuxAdaptationInputModeGet, "CmdLuxAdaptationInputModeGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       return d.luxCtrl->GetLuxScale(static_cast<eLuxScale*>(
           const_cast<void*>(BlockOf<sAlgoControlPointerCmd>(block).pointer)));
     },
     BlockSize<sAlgoControlPointerCmd>(), kTargetLux, true},
    {kAlgoCmdLuxAdaptationOpModeSet, "CmdLuxAdaptationOpModeSet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) {
       const auto& c = BlockOf<sAlgoControlWordPairCmd>(block);
       if (c.first >= kSuspendableTables) {
         return -1;
       }
       const auto id = static_cast<eLATableID>(c.first);
       uint32_t automatic = 0;
       uint16_t manual = 0;
       if (d.luxCtrl->GetLAMode(id, &automatic, &manual) != 0) {
         return -1;
       }
       return d.luxCtrl->SetLAMode(id, c.second == kLAOpModeLuxAdaptive ? 1 : 0, manual);
     },
     BlockSize<sAlgoControlWordPairCmd>(), kTargetLux, true},
};
const uint32_t CAlgoControlCmds::kLuxCount = std::size(CAlgoControlCmds::kLux);

// Senders.

int CAlgoControl::LuxAdaptationSuspend(uint64_t channel, eLATableID id) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = 1, .value = id};
  return CmdCall(kAlgoCmdLuxAdaptationSuspend, &c);
}

int CAlgoControl::LuxAdaptationResume(uint64_t channel, eLATableID id) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = 1, .value = id};
  return CmdCall(kAlgoCmdLuxAdaptationResume, &c);
}

int CAlgoControl::LuxAdaptationTableSet(uint64_t channel, eLATableID id, const sLATable* table,
                                        const sLATableBias* bias) {
  if (table == nullptr || bias == nullptr) {
    return -1;
  }
  sAlgoControlLuxTableCmd c = {.channel = channel, .flag = 1, .id = id};
  std::memcpy(c.table, table, sizeof(c.table));
  std::memcpy(c.bias, bias, sizeof(c.bias));
  return CmdCall(kAlgoCmdLuxAdaptationTableSet, &c);
}

int CAlgoControl::LuxAdaptationTableGet(uint64_t channel, eLATableID id, sLATable* table,
                                        sLATableBias* bias) {
  sAlgoControlLuxTableCmd c = {
      .channel = channel, .flag = 1, .id = id, .tableOut = table, .biasOut = bias};
  return CmdCall(kAlgoCmdLuxAdaptationTableGet, &c);
}

int CAlgoControl::LuxAdaptationInputModeSet(uint64_t channel, eLuxScale scale) {
  sAlgoControlWordCmd c = {.channel = channel, .flag = 1, .value = scale};
  return CmdCall(kAlgoCmdLuxAdaptationInputModeSet, &c);
}

int CAlgoControl::LuxAdaptationInputModeGet(uint64_t channel, eLuxScale* scale) {
  sAlgoControlPointerCmd c = {.channel = channel, .flag = 1, .pointer = scale};
  return CmdCall(kAlgoCmdLuxAdaptationInputModeGet, &c);
}

int CAlgoControl::LuxAdaptationOpModeSet(uint64_t channel, eLATableID id, uint32_t mode) {
  sAlgoControlWordPairCmd c = {.channel = channel, .flag = 1, .first = id, .second = mode};
  return CmdCall(kAlgoCmdLuxAdaptationOpModeSet, &c);
}

}  // namespace irisk
