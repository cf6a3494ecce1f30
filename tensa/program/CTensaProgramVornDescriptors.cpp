// Preparing a program's task descriptors when it is set: each engine operation's chain is brought
// into the one shape the task queues expect (chaining, end of network, the events logged and the
// debug events enabled), or, for descriptors the host wants untouched, checked against it. The
// pass also counts the debug events that one call of the program produces.

#include <bit>

#include "tensa/debug/CTraceBuffer.h"
#include "tensa/drivers/CPemvoTDDrv.h"
#include "tensa/drivers/CPemvoTMDrv.h"
#include "tensa/program/CTensaProgramVorn.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

// Walks a program's engine operations and leaves each one's run of task descriptors chained, or
// refuses the program. updateTdProp chooses per operation between rewriting, checking only, and
// counting without a look. The first two share ForEachTd, which parses one descriptor at a time
// into a local header and hands it to a step. The rewriting step changes that header, checks it
// and writes it back to the text; the checking step writes nothing. All paths add to
// totalDbgEvent_, whose value is complete only when the whole pass has returned true.
constexpr uint32_t kLogBaseAddressError = 1u << TENSA_TM_EVENT_BASE_ADDRESS_ERROR;  // 0x2000
constexpr uint32_t kLogLastDescriptor = kLogBaseAddressError |
                                        1u << TENSA_TM_EVENT_FINISH_EXECUTION |
                                        1u << TENSA_TM_EVENT_COMMIT;  // 0x2022
// Bits 3, 5 and 6 make 0x68, and kDebugPerTd has three bits as well, so a descriptor that is given
// both masks counts for six events.
constexpr uint32_t kDebugStartEndSwitch = 0x68;                       // events 3, 5 and 6
constexpr uint32_t kDebugPerTd = 0x1C00;                              // events 10, 11 and 12
/// What a TD the host keeps read-only may count for, when it is not looked at.
constexpr uint32_t kReadOnlyEventsPerTd = TENSA_TM_EVENT_MAX;

// The result is always false, so a failed check can log its condition and refuse in one `return
// Refuse(...)`.
bool Refuse(const char* condition) {
  VRM_LOG_ERROR("ASSERT: %s", condition);
  return false;
}

template <typename... Arguments>
void TraceItem(const char* format, Arguments... arguments) {
  // Without a trace buffer the item is dropped, so tracing never decides whether a program is
  // accepted.
  if (CTraceBuffer::instance != nullptr) {
    CTraceBuffer::instance->addItem(kTraceToBuffer, format, arguments...);
  }
}

/// The engine-enable mask that the image's active core count asks for: 1, 3, 15 or 255.
uint32_t ExpectedEnables(const TENSARegs_t& image) {
  // The register offset is in bytes while the image is an array of 32-bit words, hence the
  // division by 4.
  const uint32_t active =
      engine::image::kActiveEngines.Get(image.words[engine::image::kCommonConfig.offset / 4]);
  // The field holds the power of two of the core count: 2 means 1 << 2 = 4 cores, and (1 << 4) - 1
  // = 15 sets one bit for each of them.
  return (1u << (1u << active)) - 1;
}

}  // namespace

bool CTensaProgramVorn::updateTdProp(uint8_t* text, TENSARegs_t& image) {
  // The helpers only add to the count, so it has to start from zero each time.
  totalDbgEvent_ = 0;
  for (uint32_t i = 0; i < operationNbr; ++i) {
    const sCPemvoCmdProgramOperationProperty& op = *operations_[i];
    if (op.opType != kOperationEngine) {
      continue;
    }
    if (tdReadOnly_ && !readOnlyCheck_) {
      // An upper bound stands in for the real count, as these descriptors are not parsed. `end` is
      // inclusive: 10 to 13 is four descriptors.
      totalDbgEvent_ += (op.data.tensaOp.end - op.data.tensaOp.start + 1) * kReadOnlyEventsPerTd;
      continue;
    }
    const bool prepared = tdReadOnly_ ? updateReadOnlyTdPropOneOperation(
                                            text, image, op.data.tensaOp.start, op.data.tensaOp.end)
                                      : updateTdPropOneOperation(text, image, op.data.tensaOp.start,
                                                                 op.data.tensaOp.end);
    // The first refusal ends the pass. Descriptors that were already rewritten stay rewritten;
    // nothing is rolled back.
    if (!prepared) {
      return false;
    }
  }
  return true;
}

// Rewriting comes first, so the checks see the header as it will be stored. They run before the
// write-back, so a descriptor that fails them keeps its old bytes in the text.
bool CTensaProgramVorn::updateTdPropOneOperation(uint8_t* text, TENSARegs_t& image, uint32_t start,
                                                 uint32_t end) {
  return ForEachTd(text, image, start, end, [&](tensa_TD_HEADER_t& header, uint32_t i) {
    if (!Rewrite(header, i, start, i == end) || !CheckTaskIds(header, i, start) ||
        !CheckEnables(header, image, i, start, end, false)) {
      return false;
    }
    // With fullEvent_ and perTdEvents_ off, an operation of four descriptors counts 3 + 0 + 0 + 3
    // = 6; with perTdEvents_ on it counts 6 + 3 + 3 + 6 = 18.
    totalDbgEvent_ +=
        std::popcount(td::kDebugEvents.Get(header.Hdr3) & (kDebugStartEndSwitch | kDebugPerTd));
    const sCPemvoCmdProgramTDProperty& entry = tdProps_->prop[i];
    if (CPemvoTDDrv::pInstance->UpdateTDHdr(text + entry.offset, entry.len, &header, false) == 0) {
      VRM_LOG_ERROR("TD[%d] header cannot be written back", i);
      return false;
    }
    return true;
  });
}

// Here a wrong link or flag is a refusal, where Rewrite would log and correct it. The header is
// never written back.
bool CTensaProgramVorn::updateReadOnlyTdPropOneOperation(uint8_t* text, TENSARegs_t& image,
                                                         uint32_t start, uint32_t end) {
  return ForEachTd(text, image, start, end, [&](tensa_TD_HEADER_t& header, uint32_t i) {
    if (!CheckShape(header, i, start, end) || !CheckTaskIds(header, i, start)) {
      return false;
    }
    // Whatever the host enabled counts, since it is left as it is.
    totalDbgEvent_ += std::popcount(td::kDebugEvents.Get(header.Hdr3));
    return CheckEnables(header, image, i, start, end, true);
  });
}

// A step that returns false stops the walk and becomes the result. The step gets a parsed copy, so
// its changes reach the text only if it writes them back itself.
template <typename Step>
bool CTensaProgramVorn::ForEachTd(uint8_t* text, TENSARegs_t& image, uint32_t start, uint32_t end,
                                  Step step) {
  const sCPemvoCmdProgramTDSectionListHeader& list = *tdProps_;
  if (start > list.tot && Refuse("start <= pbuf->tot")) {
    return false;
  }
  if ((end >= list.tot || end < start) && Refuse("end < pbuf->tot && end >= start")) {
    return false;
  }
  TraceItem("Td Prop Section : Tot %d", list.tot);
  uint32_t switches = 0;
  for (uint32_t i = start; i <= end; ++i) {
    const sCPemvoCmdProgramTDProperty& entry = list.prop[i];
    TraceItem("TD Property[%d] : taskId %d offset 0x%x len 0x%x", i, entry.taskId, entry.offset,
              entry.len);
    tensa_TD_HEADER_t header{};
    if (CPemvoTMDrv::pInstance->ParseTD(text + entry.offset, entry.len, &image, &header, false) ==
        0) {
      VRM_LOG_ERROR("TD[%d] cannot be parsed", i);
      return false;
    }
    // Counted for the closing trace item only; nothing else depends on it.
    if (td::kTaskSwitch.Get(header.Hdr4) != 0) {
      ++switches;
    }
    if (!step(header, i)) {
      return false;
    }
  }
  TraceItem("NetStat numTSR %d nTd %d", switches, end - start + 1);
  return true;
}

bool CTensaProgramVorn::CheckEnables(const tensa_TD_HEADER_t& header, const TENSARegs_t& image,
                                     uint32_t i, uint32_t start, uint32_t end,
                                     bool readOnly) const {
  if (td::kEngineEnables.Get(header.Hdr6) == ExpectedEnables(image)) {
    return true;
  }
  // The details are logged for read-only descriptors only, but a mismatch is refused on both
  // paths, since Rewrite does not set the enables.
  if (readOnly) {
    VRM_LOG_ERROR("wrong ENE: i=%d, start=%d, end=%d, dbgEvent=0x%x", i, start, end,
                  td::kEngineEnables.Get(header.Hdr6));
    VRM_LOG_ERROR("should be: 0x%x", ExpectedEnables(image));
  }
  return Refuse("outTd.r.Hdr6.f.ENE == ( (1<< (1<<(pOutTensa->ab.Common.r.Cfg.f.ActiveNE))) - 1)");
}

bool CTensaProgramVorn::Rewrite(tensa_TD_HEADER_t& header, uint32_t i, uint32_t start, bool last) {
  const sCPemvoCmdProgramTDSectionListHeader& list = *tdProps_;
  if (!last) {
    const sCPemvoCmdProgramTDProperty& next = list.prop[i + 1];
    // Replaces the whole word, which also drops whatever Exceptions held; CheckShape demands zero
    // there for a linked descriptor. The last descriptor has only its log events replaced.
    header.Hdr2 = kLogBaseAddressError;
    header.Hdr0 = td::kEndOfNetwork.Set(header.Hdr0, 0);
    if (header.Hdr5 == 0) {
      TraceItem("TD Next Pointer is NULL");
    }
    // The property table wins over the header: a link that disagrees with it is logged and
    // corrected, and the program is still accepted.
    if (header.Hdr5 != next.offset) {
      VRM_LOG_ERROR("TD Next Pointer is not consistent with TD Prop 0x%x 0x%x", header.Hdr5,
                    next.offset);
      header.Hdr5 = next.offset;
    }
    // The size is stored in words less one: a next descriptor of 256 bytes is 64 words, stored as
    // 63.
    if (td::kNextSize.Get(header.Hdr1) + 1 != next.len / 4) {
      VRM_LOG_ERROR("TD Next Size is not consistent with TD Prop 0x%x 0x%x",
                    td::kNextSize.Get(header.Hdr1) + 1, next.len / 4);
      header.Hdr1 = td::kNextSize.Set(header.Hdr1, next.len / 4 - 1);
    }
  } else {
    header.Hdr2 = td::kLogEvents.Set(header.Hdr2, kLogLastDescriptor);
    // A null link and the end flag close the chain together. NextSize in Hdr1 is left as it was.
    header.Hdr5 = 0;
    header.Hdr0 = td::kEndOfNetwork.Set(header.Hdr0, 1);
  }
  header.Hdr0 = td::kNetId.Set(header.Hdr0, 1);
  // Only the operation's first descriptor has 0 here, because none precedes it in the chain;
  // CheckShape tests the same rule.
  header.Hdr0 = td::kLastNetId.Set(header.Hdr0, i == start ? 0 : 1);
  // Both ends of an operation always get these events, the ones between only with fullEvent_. An
  // operation of one descriptor is first and last at once and gets them once.
  uint32_t events = i == start || last || fullEvent_ ? kDebugStartEndSwitch : 0;
  if (perTdEvents_) {
    events |= kDebugPerTd;
  }
  header.Hdr3 = td::kDebugEvents.Set(header.Hdr3, events);
  return true;
}

// The read-only counterpart of Rewrite: it compares the links, end flag, log events and LastNetId,
// but not NetId or the debug events, which the host may choose.
bool CTensaProgramVorn::CheckShape(const tensa_TD_HEADER_t& header, uint32_t i, uint32_t start,
                                   uint32_t end) const {
  const sCPemvoCmdProgramTDSectionListHeader& list = *tdProps_;
  const bool last = i == end;
  const uint32_t logEvents = td::kLogEvents.Get(header.Hdr2);
  if (!last) {
    const sCPemvoCmdProgramTDProperty& next = list.prop[i + 1];
    // A linked descriptor must log exactly this one event; an additional bit is refused just like
    // a missing one.
    if (logEvents != kLogBaseAddressError) {
      VRM_LOG_ERROR("wrong LogEvent: i=%d, start=%d, end=%d, logEvent=0x%x", i, start, end,
                    logEvents);
      VRM_LOG_ERROR("should be: 0x%x", kLogBaseAddressError);
      return false;
    }
    if (td::kExceptions.Get(header.Hdr2) != 0) {
      return Refuse("outTd.r.Hdr2.f.Exceptions == 0");
    }
    if (td::kEndOfNetwork.Get(header.Hdr0) != 0) {
      return Refuse("outTd.r.Hdr0.f.EON == 0");
    }
    if (header.Hdr5 != next.offset) {
      VRM_LOG_ERROR("TD Next Pointer is not consistent with TD Prop 0x%x 0x%x", header.Hdr5,
                    next.offset);
      return Refuse("outTd.r.Hdr5.f.NextPointer == pbuf->prop[i+1].offset");
    }
    if (td::kNextSize.Get(header.Hdr1) != next.len / 4 - 1) {
      return Refuse("outTd.r.Hdr1.f.NextSize == (pbuf->prop[i+1].len/4 -1 )");
    }
  } else {
    if ((logEvents & (1u << TENSA_TM_EVENT_FINISH_EXECUTION)) == 0) {
      VRM_LOG_ERROR("TENSA_TM_EVENT_FINISH_EXECUTION is off\n");
      return false;
    }
    if ((logEvents & kLogBaseAddressError) == 0) {
      VRM_LOG_ERROR("TENSA_TM_EVENT_BASE_ADDRESS_ERROR is off\n");
      return false;
    }
    if ((logEvents & (1u << TENSA_TM_EVENT_COMMIT)) == 0) {
      VRM_LOG_ERROR("TENSA_TM_EVENT_COMMIT is off\n");
    }
    // 0xDFDD is the 16-bit complement of kLogLastDescriptor, 0x2022. A value of 0x2026 leaves
    // 0x0004 and is refused.
    if ((logEvents & 0xDFDD) != 0) {
      VRM_LOG_ERROR("Should not have extra other events on\n");
      return false;
    }
    if (header.Hdr5 != 0) {
      return Refuse("outTd.r.Hdr5.f.NextPointer == 0");
    }
    if (td::kEndOfNetwork.Get(header.Hdr0) != 1) {
      return Refuse("outTd.r.Hdr0.f.EON == 1");
    }
  }
  if (i == start && td::kLastNetId.Get(header.Hdr0) != 0) {
    return Refuse("outTd.r.Hdr0.f.LNID == 0");
  }
  if (i != start && td::kLastNetId.Get(header.Hdr0) != 1) {
    return Refuse("outTd.r.Hdr0.f.LNID == 1");
  }
  return true;
}

bool CTensaProgramVorn::CheckTaskIds(const tensa_TD_HEADER_t& header, uint32_t i,
                                     uint32_t start) const {
  // The ids are compared only when per-descriptor events are enabled; otherwise any id passes.
  if (!perTdEvents_) {
    return true;
  }
  const uint32_t taskId = td::kTaskId.Get(header.Hdr0);
  if (taskId != tdProps_->prop[i].taskId) {
    VRM_LOG_ERROR("TaskIDs are inconsisent between TD header and TDProp: %d vs %d", taskId,
                  tdProps_->prop[i].taskId);
    return false;
  }
  // Ids count from the operation's own first descriptor: with start 4, descriptor 6 must carry id
  // 2.
  if (taskId != i - start) {
    VRM_LOG_ERROR("TaskIDs are inconsisent between TD header and index in TDProp: %d vs %d", taskId,
                  i - start);
    return false;
  }
  return true;
}

}  // namespace tensa
