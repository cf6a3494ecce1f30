// The frame-boundary deferral of the algorithm filters. A command posted with its apply-now flag
// clear is kept, with a copy of its arguments, until the next trigger message reaches the filter;
// then every kept command runs on the filter's task in the order it was posted, all in one pass.
//
// The executor's CmdProcessor hands each command to CmdRunOrDefer with the handler of its type.
// The pending and the run queue share one pool of kDepth entries, and the run queue is empty
// outside DataProcessor, so at most kDepth commands wait at once. One that finds no room is not
// kept: its sender's Cmd returns -1 rather than the 0 of a command that will run.
//
// Everything here runs on the filter's own task, so nothing locks.

#pragma once

#include <algorithm>

#include "vrm/containers/CFifo.h"
#include "vrm/containers/CMsgQueue.h"
#include "vrm/io/CIOObject.h"
#include "vrm/log/report.h"

namespace irisk {

template <typename Base>
class CFrameDeferral : public Base {
 public:
  static constexpr int kDepth = 16;

  /// A kept command's handler: the filter (a vrm::CIOObject*), the command type, the length of
  /// the arguments and the arguments, which begin with the channel of a per-channel command.
  using Handler = vrm::CMsgQueue::Callback;

  using Base::Base;

  /// The handler for a member function of a filter class.
  template <typename Filter, void (Filter::*Method)(uint64_t type, uint64_t length, void* record)>
  static void Call(void* filter, uint64_t type, uint64_t length, void* record) {
    auto* object = static_cast<Filter*>(static_cast<vrm::CIOObject*>(filter));
    (object->*Method)(type, length, record);
  }

  uint64_t PendingCount() const { return pending_.Count(); }

 protected:
  /// For the executor's CmdProcessor, with its arguments: runs `handler` at once when `applyNow`
  /// is set, else keeps the command for the next trigger. Returns 0, or -1 when no room was left;
  /// a sender that waits then gets -1 from its Cmd.
  int CmdRunOrDefer(uint64_t type, uint64_t length, uint64_t room, void* record, bool applyNow,
                    Handler handler) {
    if (applyNow) {
      handler(static_cast<vrm::CIOObject*>(this), type, length, record);
      return 0;
    }
    // A waiting sender's record offers the whole argument room; a handler may read all of it.
    const uint64_t kept =
        std::min<uint64_t>(std::max(length, room), vrm::sCIOObjectCmd::kArgumentRoom);
    if (pending_.Put(type, kept, record, handler) == 0) {
      return 0;
    }
    VRM_ERROR("%s: no room to keep command %llu until the next frame", this->Name(),
              static_cast<unsigned long long>(type));
    this->CmdAcknowledge(this->CmdDeferringRequest(), -1);
    return -1;
  }

  /// A trigger runs every kept command; any other data message is the derived filter's.
  void DataProcessor(uint64_t /*input*/, uint64_t length, void* payload) override {
    if (!vrm::CIOObject::IsTrigger(length, payload)) {
      return;
    }
    while (vrm::CMsgQueue::sEntry* entry = pending_.GetCmd()) {
      run_.Put(entry);
    }
    run_.ProcessCmd();
  }

 private:
  static constexpr uint64_t kEntryAlignment = 8;

  vrm::CPool pool_{kDepth, vrm::CMsgQueue::EntrySize(vrm::sCIOObjectCmd::kArgumentRoom),
                   kEntryAlignment};
  vrm::CMsgQueue run_{&pool_, static_cast<vrm::CIOObject*>(this), kDepth};
  vrm::CMsgQueue pending_{&pool_, static_cast<vrm::CIOObject*>(this), kDepth};
};

}  // namespace irisk
