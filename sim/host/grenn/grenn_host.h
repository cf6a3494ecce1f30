#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "grenn/abi/config.h"
#include "grenn/abi/handoff.h"
#include "grenn/abi/init.h"
#include "grenn/abi/power.h"
#include "grenn/abi/rings.h"
#include "grenn/abi/runtime.h"
#include "grenn/abi/status.h"
#include "sim/boards/grenn/grenn_board.h"
#include "sim/host/ulmex/ulmex_host.h"
#include "ulmex/abi/translator_handoff.h"

namespace sim {

/// The host's driver for grenn. As the loader it maps the physical address space into the
/// firmware's upper space and shares the translator's context table and handoff record; as the
/// page-protection layer it keeps that record's side of the lock; as the driver it builds the
/// shared records, sends the init word and reads the firmware's log rings on every doorbell.
///
///     GrennBoard board(chip);
///     GrennHost host(board);
///     host.Boot();
class GrennHost : public UlmexHost {
 public:
  explicit GrennHost(GrennBoard& board);

  GrennBoard& board() const { return board_; }

  /// Lets the firmware power the GPU through Murno and down after `idle_ticks` quiet progress
  /// ticks. Before Boot.
  void ManagePower(uint32_t idle_ticks);

  /// Starts the image and waits until its service threads run.
  void Boot() override;
  /// Starts the image again with the same records.
  void Restart();

  /// Starts the image and sends it `word` in place of the init word.
  void StartWith(uint64_t init_word);
  uint64_t InitWord() const;

  /// Gives address space `space` tables of its own: the physical space one to one, as every
  /// space sees it, and also the 32 MiB block at `virtual_block` mapped to `physical_block`.
  void MapBlockInSpace(uint32_t space, uint64_t virtual_block, uint64_t physical_block);

  /// The physical address of a record that the firmware sees at `address`.
  static uint64_t Physical(uint64_t address);
  /// The firmware's address of a record at a physical address.
  static uint64_t Virtual(uint64_t physical);

  template <typename Record>
  Record& At(uint64_t physical) {
    return memory().At<Record>(physical);
  }
  grenn::abi::InitRecord& init() { return At<grenn::abi::InitRecord>(init_); }
  grenn::abi::RuntimeBlock& runtime() { return At<grenn::abi::RuntimeBlock>(runtime_); }
  grenn::abi::ConfigBlock& config() { return At<grenn::abi::ConfigBlock>(config_); }
  grenn::abi::HardwareRecord& hardware() { return At<grenn::abi::HardwareRecord>(hardware_); }
  grenn::abi::QuiesceBlock& quiesce() { return At<grenn::abi::QuiesceBlock>(quiesce_); }
  grenn::abi::HostHandoff& handoff() { return At<grenn::abi::HostHandoff>(handoff_); }
  ULX_translator_handoff& translator() { return At<ULX_translator_handoff>(translator_); }
  grenn::abi::PowerStateBlock& power() {
    return At<grenn::abi::PowerStateBlock>(Physical(runtime().power_state_block));
  }
  grenn::abi::VertexStatus& vertex() {
    return At<grenn::abi::VertexStatus>(Physical(runtime().unit_status[0]));
  }
  grenn::abi::PixelStatus& pixel() {
    return At<grenn::abi::PixelStatus>(Physical(runtime().unit_status[1]));
  }
  grenn::abi::ComputeStatus& compute() {
    return At<grenn::abi::ComputeStatus>(Physical(runtime().unit_status[2]));
  }

  /// The records of the event ring that the host has not read yet, which it then has.
  std::vector<grenn::abi::EventRecord> TakeEvents();
  /// Likewise, the trace ring.
  std::vector<grenn::abi::TraceRecord> TakeTrace();
  /// Likewise, the statistics ring.
  std::vector<grenn::abi::StatisticsRecord> TakeStatistics();
  /// Waits until the firmware has handed control over after a quiesce, runs `meanwhile` (where
  /// a host would reset the GPU) and gives control back.
  void AnswerHandover(const std::function<void()>& meanwhile = {});

  /// Writes a record into the control ring; the next ring pass takes it.
  void PostControl(const grenn::abi::ControlRecord& record);
  /// Likewise, a message of one of the control types.
  template <typename Message>
  void PostControl(const Message& message) {
    static_assert(sizeof(Message) == sizeof(grenn::abi::ControlRecord));
    grenn::abi::ControlRecord record;
    memcpy(&record, &message, sizeof record);
    PostControl(record);
  }
  /// Writes a record into the submission ring of a priority group and DM.
  void PostSubmission(uint32_t group, uint32_t dm, const grenn::abi::SubmissionRecord& record);

  /// Sends a short command on endpoint 33.
  void Command(uint64_t word);
  /// A kick word that raises the DM's event bit and counts nothing.
  void Kick(uint32_t dm);
  /// The number of log lines that hold `text`.
  size_t LinesWith(std::string_view text) const;
  /// Every line of the firmware's log rings so far, oldest first.
  const std::vector<std::string>& log() const { return log_; }
  /// Lines that the firmware counted but could not post.
  uint64_t lost_lines() const { return lost_lines_; }

 private:
  void Load();
  void BuildRecords();
  void MapPhysicalSpace();
  void ReadLogs();

  GrennBoard& board_;
  uint64_t context_table_ = 0;
  uint64_t translator_ = 0;
  uint64_t window_table_ = 0;
  uint64_t init_ = 0;
  uint64_t runtime_ = 0;
  uint64_t config_ = 0;
  uint64_t hardware_ = 0;
  uint64_t quiesce_ = 0;
  uint64_t handoff_ = 0;
  uint32_t log_read_[grenn::abi::kLogContexts] = {};
  uint32_t last_counter_[grenn::abi::kLogContexts] = {};
  std::vector<std::string> log_;
  uint64_t lost_lines_ = 0;
};

}  // namespace sim
