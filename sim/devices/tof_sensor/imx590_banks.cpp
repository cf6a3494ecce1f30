// The bank commands: an update opens on a working copy, a shift moves its spots, and a commit
// checks its CRC and makes it the bank.

#include "sim/devices/tof_sensor/imx590.h"

namespace sim {
namespace {

constexpr uint16_t kCrcPolynomial = 0xB400;  // reflected
constexpr uint8_t kBankField = 0x07;         // the bank and source fields have 3 bits
constexpr uint8_t kSkipCheck = 0x01;

// Where the spots lie in a bank: 144 X coordinates, then 144 Y coordinates.
constexpr unsigned kSpotX = 2;
constexpr unsigned kSpotY = 146;
constexpr unsigned kSpots = 144;

// Works least significant bit first from a start value of 0 with no final inversion, so an empty
// span gives 0.
uint16_t Crc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ kCrcPolynomial)
                           : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

}  // namespace

// Restarts the busy time from now rather than adding to what is left. A command sent too early is
// counted but still carried out, since BankCommand goes on after this call.
void Imx590::Busy(Time time) {
  if (clock_.Now() < busy_until_) {
    ++writes_while_busy_;
  }
  busy_until_ = clock_.Now() + time;
}

void Imx590::BankCommand() {
  const uint8_t command = registers_[kBankCommand];
  const uint8_t first = registers_[kBankCommand + 1];
  const uint8_t high = registers_[kBankCommand + 2];
  const uint8_t low = registers_[kBankCommand + 3];
  switch (command) {
    case kBegin: {
      const uint8_t bank = first & kBankField;
      const uint8_t source = low & kBankField;
      Busy(kBeginBusy);
      if (bank >= kBanks) {
        ++stray_bank_writes_;
        return;
      }
      // A source outside the banks stands for the bank itself: with four banks, source 4 copies
      // banks_[bank]. An update still open is replaced, and its uncommitted bytes are lost.
      update_ = Update{.bank = bank, .copy = banks_[source < kBanks ? source : bank]};
      shown_bank_ = bank;
      return;
    }
    case kCommit: {
      Busy(kCommitBusy);
      if (!update_) {
        ++stray_bank_writes_;
        return;
      }
      const bool verified = (first & kSkipCheck) == 0;
      const uint16_t crc = static_cast<uint16_t>(high << 8 | low);
      // Worked out even for an unchecked commit, because the commit log records it beside the CRC
      // that was sent.
      const uint16_t crc_of_copy = Crc16(std::span(update_->copy).first(bank_bytes()));
      bool accepted = !verified || crc == crc_of_copy;
      // An injected failure is spent by a checked commit alone; an unchecked one leaves the count
      // as it is.
      if (verified && commits_to_fail_ != 0) {
        --commits_to_fail_;
        accepted = false;
      }
      if (accepted) {
        banks_[update_->bank] = update_->copy;
      } else {
        registers_[kTbcError] = 1;
      }
      commits_.push_back({.time = clock_.Now(),
                          .bank = update_->bank,
                          .verified = verified,
                          .crc = crc,
                          .crc_of_copy = crc_of_copy,
                          .accepted = accepted});
      // A refused commit closes the update too, so another try needs a new begin and its bytes
      // written again.
      update_.reset();
      return;
    }
    case kShift:
      Busy(kShiftBusy);
      if (!update_) {
        ++stray_bank_writes_;
        return;
      }
      for (unsigned spot = 0; spot < kSpots; ++spot) {
        // Adding modulo 256 lets an unsigned byte carry a signed move: 0xFE takes 10 to 264, kept
        // as 8, which is a move by -2.
        update_->copy[kSpotX + spot] = static_cast<uint8_t>(update_->copy[kSpotX + spot] + first);
        update_->copy[kSpotY + spot] = static_cast<uint8_t>(update_->copy[kSpotY + spot] + low);
      }
      return;
    default:
      return;  // not a command
  }
}

}  // namespace sim
