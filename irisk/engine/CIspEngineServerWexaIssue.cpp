// The server loop: new requests, the issue of a request whose banks are reserved, and the banks
// that the execution loop returns.

#include <cstring>

#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspEngineExeLoop.h"
#include "irisk/engine/CIspEngineServerWexa.h"
#include "irisk/engine/CIspFDRegConfig.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CIspHWState.h"
#include "irisk/engine/CIspHwResourceService.h"
#include "irisk/engine/CIspOperationWexa.h"
#include "irisk/engine/engine_queues.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {

namespace {

constexpr uint32_t kFaceDetectionSection = 43;
/// Queue 1 holds the companion and grouped requests: an ungrouped head there gets two tries.
constexpr uint32_t kUngroupedHeadAttempts = 2;

// The slot array holds two entries, so an index of 2 would read past its end. A slot is null
// before Init has built the live banks and again after Destroy.
CIspHWRegConfig* BankImage(uint32_t bank) {
  VRM_ASSERT_TEXT(bank < kRegisterBankCount, "register bank beyond 1");
  CIspHWRegConfig* live = CIspHWRegConfig::pHWBank[bank];
  VRM_ASSERT_TEXT(live != nullptr, "no live register bank");
  return live;
}

}  // namespace

void CIspEngineServerWexa::DataProcessor(uint64_t input, uint64_t length, void* payload) {
  // The lock covers the whole message, because both kinds of message work on the same queues and
  // on the one issueBanks_ array.
  vrm::CScopedLock hold(lock_);
  if (input == kPinRequests && length >= sizeof(_sISPEngineUserRequestCmd*)) {
    _sISPEngineUserRequestCmd* request = nullptr;
    // The payload of this pin is a pointer to the request, not the request itself. Copying it out
    // with memcpy asks no alignment of the payload.
    std::memcpy(&request, payload, sizeof(request));
    NewRequest(request);
  } else if (input == kPinBankReturns && length >= sizeof(_sRegisterBankUpdateMsg)) {
    _sRegisterBankUpdateMsg message;
    std::memcpy(&message, payload, sizeof(message));
    BanksReturned(message);
  }
}

uint32_t CIspEngineServerWexa::QueueOf(const _sISPEngineUserRequestCmd& request) const {
  // The second selector picks a row of secondDimension_ queues and the first a place within it:
  // with secondDimension_ 4, first selector 1 and second selector 2 give queue 1 + 4 * 2 = 9.
  const uint32_t queue =
      request.firstQueueSelector + secondDimension_ * request.secondQueueSelector;
  VRM_ASSERT_TEXT(queue < queueCount_, "queue selectors beyond the server's queues");
  return queue;
}

// On success issueBanks_[k] is the bank for request.sections[k]. The array is a member that the
// next attempt reuses, so a request must be issued before banks are acquired for another.
bool CIspEngineServerWexa::BanksAcquire(const _sISPEngineUserRequestCmd& request) {
  VRM_ASSERT_TEXT(request.sectionCount <= regmap::kSectionCount, "more than 58 sections");
  return service_->AcquireBanks(request.sections, request.sectionCount, issueBanks_, user_, false,
                                true);
}

void CIspEngineServerWexa::RequestReturn(_sISPEngineUserRequestCmd* request) {
  requests_->Return(request);
}

void CIspEngineServerWexa::NewRequest(_sISPEngineUserRequestCmd* request) {
  // Without a register image there is nothing to program, so the request goes back at once and
  // takes neither a bank nor a place in a queue.
  if (request->regConfig == nullptr) {
    RequestReturn(request);
    return;
  }
  RunOrQueue(
      *queues_[QueueOf(*request)], request,
      [this](const _sISPEngineUserRequestCmd& waiting) { return BanksAcquire(waiting); },
      [this](_sISPEngineUserRequestCmd* ready) { IssueAndReturn(ready); });
}

void CIspEngineServerWexa::IssueAndReturn(_sISPEngineUserRequestCmd* request) {
  // The request goes back only after Issue, which reads its fields and passes its section and
  // channel arrays to the execution loop.
  Issue(*request);
  RequestReturn(request);
}

void CIspEngineServerWexa::Issue(_sISPEngineUserRequestCmd& request) {
  // The order matters: ApplyActions needs the face-detection result of the copy, and it sets
  // cmpnDmaCount and cmpnConfigResult_, which the job and the send below read.
  const bool faceDetection = CopySections(request);
  if (request.dmaManager != nullptr) {
    ApplyActions(request, faceDetection);
  }
  // The id is signed, so the negative case is tested before the cast, which would turn -1 into a
  // huge index.
  VRM_ASSERT_TEXT(request.connectionId >= 0 &&
                      static_cast<uint32_t>(request.connectionId) < connectionCapacity_,
                  "a request of no connection");
  const auto& connection = *static_cast<const _sUserConnection*>(
      connections_->ElementAt(static_cast<uint32_t>(request.connectionId)));
  const _sIspRequest job{.regConfig = request.regConfig,
                         .fdRegConfig = request.fdRegConfig,
                         .user = connection.user,
                         .interruptCallback = connection.interrupt,
                         .completionCallback = connection.completion,
                         .requestIndex = request.requestIndex,
                         .userValue = request.userValue,
                         .secondQueueSelector = request.secondQueueSelector,
                         .firstQueueSelector = request.firstQueueSelector,
                         .groupId = request.groupId,
                         .cmpnConfigValue = cmpnConfigResult_,
                         .readBackArgument = request.readBackArgument};
  loop_->SendHWRequest(request.dataSource, job, request.sections, issueBanks_, request.sectionCount,
                       request.fdBytes, request.fdByteCount, request.cmpnDmaIdx,
                       request.cmpnDmaCount);
}

// An operation writes itself; a shadow is copied section by section into the bank reserved for
// each. True when the request touches the face-detection section.
bool CIspEngineServerWexa::CopySections(_sISPEngineUserRequestCmd& request) {
  CIspHWRegConfigWexa& config = CIspHWRegConfigWexa::Of(request.regConfig);
  // A light image has no register space to copy from, so the operation writes its registers into
  // the first reserved bank. The result is false whatever sections the request names, which also
  // keeps ApplyActions off the face-detection channels.
  if (config.IsLight()) {
    static_cast<CIspOperationWexa&>(config).WriteRegisterFromPIO(issueBanks_[0]);
    return false;
  }
  bool faceDetection = false;
  for (uint32_t k = 0; k < request.sectionCount; ++k) {
    const uint32_t section = request.sections[k];
    VRM_ASSERT_TEXT(section < regmap::kSectionCount, "section beyond 57");
    // Sections of one request may sit in different banks, so the target is looked up for each k
    // and not once for the loop.
    BankImage(issueBanks_[k])->CopySectionFrom(request.regConfig, section, true, true, true);
    if (section != kFaceDetectionSection) {
      continue;
    }
    faceDetection = true;
    CIspFDRegConfig* fdBank = CIspFDRegConfig::pHWBank[issueBanks_[k]];
    // The face-detection slots stay empty in this generation, so the null test skips this copy,
    // while faceDetection is still reported as true.
    if (fdBank != nullptr && request.fdRegConfig != nullptr) {
      fdBank->CopySectionFrom(request.fdRegConfig, request.fdBytes[0], true, true, false);
    }
  }
  return faceDetection;
}

// The DMA manager's collected writes go to the first reserved bank, then its companion channels'
// ping-pong flips and stream ids, and, for face detection, its own channels.
void CIspEngineServerWexa::ApplyActions(_sISPEngineUserRequestCmd& request, bool faceDetection) {
  CIspHWRegConfig* bank = BankImage(issueBanks_[0]);
  CISPRegActionWexa* action = request.dmaManager->Action();
  // These writes follow the section copies, since a forced copy of a section would overwrite a
  // pair written earlier to one of its registers. Pairs are applied in list order, so the last one
  // wins for a repeated offset.
  for (uint32_t n = 0; n < action->PairCount(); ++n) {
    bank->WriteRegValue(action->Pairs()[n].offset, action->Pairs()[n].value);
  }
  bank->WriteRegisterFromPIOPackets(action->PioBuffer(), action->PioWordsUsed(),
                                    action->PioPacketCount(), 0);
  // The action belongs to the DMA manager and outlives this request. Left uncleared, its pairs and
  // packets would be sent again with the next request that uses the manager.
  action->ClearPairsAndPackets();
  unsigned int count = 0;
  action->TakeCmpnAction(bank, cmpnPairs_, request.cmpnDmaIdx, count);
  VRM_ASSERT_TEXT(count <= kCmpnDMAIdxCount, "more than 40 companion channels");
  request.cmpnDmaCount = count;
  cmpnConfigResult_ = action->TakeCmpnConfigAction(bank);
  if (!faceDetection) {
    return;
  }
  for (uint32_t n = 0; n < CISPLogicalDMAManagerWexa::kFDDmaCount; ++n) {
    // A channel that the manager does not have comes back null and is skipped; the others are
    // still written.
    if (CISPLogicalFDDMAWexa* dma = request.dmaManager->FDDmaGet(n); dma != nullptr) {
      dma->WriteToHW(issueBanks_[0]);
    }
  }
}

void CIspEngineServerWexa::BanksReturned(const _sRegisterBankUpdateMsg& message) {
  // An empty message releases nothing and retries nothing, but it still reaches the power-off
  // check below.
  if (message.count != 0) {
    VRM_ASSERT_TEXT(message.count <= regmap::kSectionCount, "a bank return beyond 58 sections");
    // The release has to precede the retry, so that waiting requests can take the banks just
    // freed. The power-off check comes last, after those requests have had their chance to claim
    // sections.
    service_->ReleaseBanks(message.sections, message.count, message.banks, user_);
    RetryQueues();
  }
  PowerOffIdleDomain();
}

void CIspEngineServerWexa::RetryQueues() {
  RetryQueueHeads<_sISPEngineUserRequestCmd>(
      queues_,
      [](uint32_t queue, const _sISPEngineUserRequestCmd* head) {
        // An empty queue has no head to read a group from, so kNoGroup stands in for it.
        return GroupQueueAttempts(queue, head != nullptr,
                                  head != nullptr ? head->groupId : kNoGroup,
                                  kUngroupedHeadAttempts);
      },
      [this](const _sISPEngineUserRequestCmd& request) { return BanksAcquire(request); },
      [this](_sISPEngineUserRequestCmd* request) { IssueAndReturn(request); });
}

void CIspEngineServerWexa::PowerOffIdleDomain() {
  uint32_t count = 0;
  const uint32_t* sections = service_->PowerOffOneDomain(CIspHWStateWexa::kGatedDomain, count);
  if (sections == nullptr || count == 0) {
    return;
  }
  // The sections lost power in both banks, so both images must forget them: 3 sections make 6
  // calls. An image that still believed its old contents could skip registers in the next copy.
  for (uint32_t bank = 0; bank < kRegisterBankCount; ++bank) {
    for (uint32_t n = 0; n < count; ++n) {
      BankImage(bank)->PowerOffSection(sections[n]);
    }
  }
}

}  // namespace irisk
