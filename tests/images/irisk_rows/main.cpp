// irisk_rows: irisk's command controller, with a product controller that answers channel
// commands through the base layer itself and probe filters behind the real proxies. The host sends
// the base rows on "IO" in their order; the image arms its probes with a row as its message
// arrives, and judges what reached them when the next message comes, one line per row on the log:
// "ROW <n> PASSED" or "ROW <n> FAILED: <what differed>". After the last row, "ROWS DONE <passed>
// <failed>".

#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/tests/plain_product.h"
#include "platform/environment/CPlatformEnvironment.h"
#include "tests/images/irisk_rows/probes.h"
#include "tests/images/irisk_rows/quiet_flow.h"
#include "vrm/core/CRoot.h"
#include "vrm/log/CLogger.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk_rows {
namespace {

using irisk::testing::BaseCases;
using irisk::testing::CPlainProduct;
using irisk::testing::CVerdict;
using irisk::testing::eProbe;

// A smaller number is more urgent. The filters run just above the controller's own channel
// tasks, as they would in the product.
constexpr int kMainPriority = 64;
constexpr size_t kMainStackSize = 1024;
constexpr int kControllerPriority = 56;
constexpr int kFilterPriority = 40;
constexpr uint64_t kStreams = 6;
constexpr uint32_t kCaptureChannels = 2;  // the capture filter's own; the rows set up 2 and 3

/// The command controller over the probes. Every message on "IO" passes here first: a message
/// that is the next row's arms the probes for it; any message closes the row before it.
class CRowController : public CDualStreamControllerBase {
 public:
  explicit CRowController(vrm::CEnvironment& environment)
      : CDualStreamControllerBase(
            "ISP", vrm::CRoot::Instance(), kControllerPriority, environment.ChannelManagerGet("IO"),
            environment.ChannelIndexGet("IO"), environment.ChannelManagerGet("IO_T2H"),
            environment.ChannelIndexGet("IO_T2H"), environment.ChannelManagerGet("BUF_H2T"),
            environment.ChannelIndexGet("BUF_H2T"), environment.ChannelManagerGet("BUF_T2H"),
            environment.ChannelIndexGet("BUF_T2H"), false, false, kStreams, false) {
    capture_.hw.hw1 = 1;
    Setup();
  }

 protected:
  CDSControllerBase* ControllerCreate(const char*, int, vrm::CBufferPoolDynamicManagerSynch* pools,
                                      bool, uint64_t streams) override {
    product_ = new CPlainProduct(pools, streams);
    product_->CommonInitialization();
    product_->imageFlow = &flow_;
    for (uint32_t c = 0; c < kCaptureChannels && c < streams; ++c) {
      product_->ChannelInfoGet(c)->icFilter = &capture_;
    }
    return product_;
  }
  void ControllerDelete(CDSControllerBase* controller) override {
    delete controller;
    product_ = nullptr;
  }

  int CmdProcessor(void* message, uint32_t length, uint32_t* replyLength) override {
    Close();
    if (length >= sizeof(sCIspCmdChHeader) && next_ < BaseCases().size()) {
      const auto* head = static_cast<const sCIspCmdChHeader*>(message);
      const sCase& row = BaseCases()[next_];
      if (head->header.id == row.id && head->channel == row.channel) {
        Open(row);
      }
    }
    return CDualStreamControllerBase::CmdProcessor(message, length, replyLength);
  }

 private:
  void Open(const sCase& row) {
    if (next_ == 0) {
      irisk::testing::CaseRecords(product_->ChannelInfoGet(2), product_->ChannelInfoGet(3),
                                  &capture_, &ae_, &awb_, &af_);
      // The generation's focus commands go to the flow's focus filter of the rows' channel.
      flow_.focus = &af_;
      flow_.focusChannel = 2;
    }
    capture_.log.Clear();
    ae_.log.Clear();
    awb_.log.Clear();
    af_.log.Clear();
    gArmedRow = &row;
    open_ = true;
  }

  /// Judges the open row and reports it; after the last one, the count.
  void Close() {
    if (!open_) {
      return;
    }
    open_ = false;
    const sCase& row = *gArmedRow;
    gArmedRow = nullptr;
    const CHeardLog& log = row.probe == eProbe::kCapture        ? capture_.log
                           : row.probe == eProbe::kExposure     ? ae_.log
                           : row.probe == eProbe::kWhiteBalance ? awb_.log
                                                                : af_.log;
    sHeard heard[CHeardLog::kCalls];
    const size_t count = log.Heard(heard, row.probe == eProbe::kCapture ? row.argsAt : 0);
    std::optional<bool> started;
    if (row.started.has_value()) {
      started = row.probe == eProbe::kExposure       ? ae_.IsChannelStarted(row.channel)
                : row.probe == eProbe::kWhiteBalance ? awb_.IsChannelStarted(row.channel)
                                                     : af_.IsChannelStarted(row.channel);
    }
    CVerdict verdict;
    if (log.Overflowed()) {
      verdict.Differs("more than %zu commands\n", CHeardLog::kCalls);
    }
    irisk::testing::JudgeAtProbe(row, {heard, count}, started, verdict);
    Report(next_, verdict);
    ++next_;
    if (next_ == BaseCases().size()) {
      vrm::CLogger::Print("ROWS DONE %u %u\n", passed_, next_ - passed_);
    }
  }

  void Report(uint32_t index, const CVerdict& verdict) {
    if (verdict.Passed()) {
      ++passed_;
      vrm::CLogger::Print("ROW %u PASSED\n", index);
      return;
    }
    // One line: the differences apart by "; ".
    char line[512] = {};
    size_t at = 0;
    for (const char* c = verdict.Text(); *c != '\0' && at + 3 < sizeof line; ++c) {
      if (*c == '\n') {
        if (c[1] != '\0') {
          line[at++] = ';';
          line[at++] = ' ';
        }
      } else {
        line[at++] = *c;
      }
    }
    vrm::CLogger::Print("ROW %u FAILED: %s\n", index, line);
  }

  CQuietFlow flow_{kFilterPriority};
  CRowCapture capture_{kStreams, kFilterPriority + 2};
  CRowExposure ae_{"ProbeAE", kFilterPriority + 1};
  CRowWhiteBalance awb_{"ProbeAWB", kFilterPriority + 1};
  CRowFocus af_{"ProbeAF", kFilterPriority + 1};
  CPlainProduct* product_ = nullptr;
  uint32_t next_ = 0;  // the next row to come
  uint32_t passed_ = 0;
  bool open_ = false;
};

void Start(void*) {
  new CRowController(*vrm::CEnvironment::instance);
  vrm::CTaskPool::instance->Terminate(0);
}

}  // namespace
}  // namespace irisk_rows

int main() {
  constexpr uint64_t kBootArgWords = 20;
  vrm::CPlatformEnvironment::Create(kBootArgWords, nullptr, false, false, true, false);
  vrm::CTaskPool::instance->Spawn("MAIN", irisk_rows::kMainPriority, irisk_rows::kMainStackSize,
                                  irisk_rows::Start, nullptr);
  vrm::CEnvironment::instance->Idle();
  return 0;
}
