// The B revisions' keys: the exchange of public keys inside a boot, the key-derivation input,
// the host's keys and epoch, attestation, secure streaming with its per-frame signature watch,
// and the status dump.
//
// Only public values are logged. The pairing key, which the sensor derives from the attestation's
// shared secret, is masked wherever the status page is dumped.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorVD56G0.h"
#include "irisk/drivers/sensors/vd56g0_time.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace vd56g0;

constexpr uint8_t kAllBits = 0xFF;
constexpr uint32_t kKeyPolls = 100;
constexpr uint32_t kHostKeyPolls = 10;
constexpr uint32_t kHostKeyPollsBA = 100;
constexpr uint32_t kEpochPolls = 100;
constexpr uint32_t kSecretPolls = 50;
constexpr uint32_t kStartPolls = 45;
constexpr uint32_t kStreamOffPolls = 50;
constexpr uint32_t kEpochTakenPolls = 20;
constexpr uint8_t kAttestAllKeys = 0x07;
constexpr uint64_t kKeyReadPauseNs = 5000000;
constexpr uint32_t kStatusLength = 8;  // the status bytes PublicKeyGet fills
/// Where a secure frame carries its five signature words.
constexpr uint64_t kSignatureOffset = 0x1C4040;
constexpr uint32_t kSignatureWords = 5;

}  // namespace

bool CImageSensorVD56G0::KcvStatusValid() const {
  const bool zeros =
      std::all_of(std::begin(kcvStatus), std::end(kcvStatus), [](uint8_t b) { return b == 0x00; });
  const bool ones =
      std::all_of(std::begin(kcvStatus), std::end(kcvStatus), [](uint8_t b) { return b == 0xFF; });
  return !zeros && !ones;
}

uint32_t CImageSensorVD56G0::KDF_HMACBoot() {
  // Only the host's input is sent: the firmware has no derivation input of its own. The bytes
  // past the host's length are 0.
  if (std::all_of(kdfInput, kdfInput + 8, [](uint8_t b) { return b == 0; })) {
    return 0;
  }
  uint8_t values[kKdfBytes] = {};
  std::memcpy(values, kdfInput, std::min(kdfInputLength, kKdfBytes));
  uint16_t list[kKdfBytes][2];
  BytesFill(kKdfInput, values, kKdfBytes, list);
  return SensorConfigUpdate(list, kKdfBytes);
}

uint32_t CImageSensorVD56G0::HostKeyListSend() {
  BytesFill(kHostKey, hostPublicKey, kPublicKeyBytes, hostKeyList);
  hostKeyList[kPublicKeyBytes][0] = kBootCommand;
  hostKeyList[kPublicKeyBytes][1] = kBootHostKey;
  return SensorConfigUpdate(hostKeyList, kPublicKeyBytes + 1);
}

uint32_t CImageSensorVD56G0::HostKeyStep(uint32_t polls) {
  if (isSecureArmed != 0 || !IsProvisioned() || isHostKeySet == 0) {
    return 0;
  }
  HostKeyListSend();
  if (!WaitForState(kKeyStatus, kHostKeysTaken, kHostKeysTaken, polls)) {
    VRM_ERROR("Wait for host public keys time out\n");
    return 1;
  }
  constexpr uint8_t kEpochBit = kEpochReady & 0xFF;
  if (!WaitForState(kBootStatus + 1, kEpochBit, kEpochBit, kEpochPolls)) {
    VRM_ERROR("Wait for EPOCH time out\n");
    return 1;
  }
  isSecureArmed = 1;
  return 0;
}

uint32_t CImageSensorVD56G0::PublicKeyExchange(uint32_t flags) {
  if ((flags & kBootReadKey) != 0 && IsProvisioned()) {
    UpdateTimeStamp("PublicKeyExchange start");
    SensorConfigUpdate(vd56g0_lists::kPublishKeys, std::size(vd56g0_lists::kPublishKeys));
    if (!WaitForState(kKeyStatus, kSensorKeysReady, kSensorKeysReady, kKeyPolls)) {
      VRM_ERROR("Wait for sensor public keys time out\n");
    }
    if (Read(kSensorKey, sensorPublicKey, kPublicKeyBytes) == 0) {
      isSensorKeyRead = 1;
    } else {
      VRM_ERROR("PublicKey Read fail!\n");
    }
    UpdateTimeStamp("PublicKeyExchange end");
  }
  if ((flags & kBootSkipKeys) != 0) {
    return 0;
  }
  KDF_HMACBoot();
  return HostKeyStep(kHostKeyPolls);
}

uint32_t CImageSensorVD56G0BA::PublicKeyExchange(uint32_t flags) {
  if (((flags & kBootReadKey) != 0 && IsProvisioned()) || (flags & kBootAfterKeys) != 0) {
    UpdateTimeStamp("PublicKeyExchange start");
    SensorConfigUpdate(vd56g0_lists::kPublishKeys, std::size(vd56g0_lists::kPublishKeys));
    if (Read(kSensorKey, sensorPublicKey, kPublicKeyBytes) != 0) {
      VRM_ERROR("PublicKey Read fail!\n");
    }
    isSensorKeyRead = 1;
    UpdateTimeStamp("PublicKeyExchange end");
  }
  if ((flags & kBootSkipKeys) != 0) {
    return 0;
  }
  KDF_HMACBoot();
  return HostKeyStep(kHostKeyPollsBA);
}

int CImageSensorVD56G0::PublicKeyGet(uint8_t* key, uint32_t keyLength, uint8_t* status,
                                     uint32_t statusLength) {
  if (!IsProvisioned() || key == nullptr || keyLength < kPublicKeyBytes) {
    VRM_WARNING("PublicKeyGet: Not Available. %d\n", static_cast<int>(keyLength));
    return 0;
  }
  if (isSensorKeyRead == 0) {
    vrm::CLogger::Print("%s %s reading ...\n", Name(), "PublicKeyGet");
    vd56g0_time::DelayNs(kKeyReadPauseNs);
    if (BootSequence(kBootReadKey) == 0) {
      return 0;
    }
    // A sensor that was booted already publishes no key: there is nothing to hand out.
    if (isSensorKeyRead == 0) {
      VRM_WARNING("PublicKeyGet: Not Available. %d\n", static_cast<int>(keyLength));
      return 0;
    }
  }
  std::memcpy(key, sensorPublicKey, kPublicKeyBytes);
  if (status == nullptr) {
    return kPublicKeyBytes;
  }
  std::memset(status, 0, statusLength);
  if (!KcvStatusValid()) {
    VRM_ERROR("PublicKeyGet: Invalid nvm rev & kcv status. %x %x %x %x\n", kcvStatus[0],
              kcvStatus[1], kcvStatus[2], kcvStatus[3]);
    return 0;
  }
  // The status bytes that fit in the caller's buffer.
  const uint8_t bytes[kStatusLength] = {
      0, 0, 0, kcvStatus[0], 0, kcvStatus[3], kcvStatus[2], kcvStatus[1]};
  std::memcpy(status, bytes, std::min(statusLength, kStatusLength));
  return kPublicKeyBytes;
}

int CImageSensorVD56G0::AttestKeySet(uint8_t* nonce, uint32_t length) {
  if (nonce == nullptr) {
    VRM_ERROR("No buf for Attest key\n");
    return -1;
  }
  if (length != kNonceBytes) {
    VRM_WARNING("Attest nonce len not match (%d, %d)\n", static_cast<int>(length),
                static_cast<int>(kNonceBytes));
  }
  std::memcpy(attestNonce, nonce, std::min(length, kNonceBytes));
  return 0;
}

int CImageSensorVD56G0::AttestKeyGet(uint8_t* signature, uint32_t signatureLength, uint8_t* pairing,
                                     uint32_t pairingLength) {
  if (BootSequence(kBootReadKey | kBootAfterKeys) == 0) {
    VRM_ERROR("BootSequence failed\n");
    return 0;
  }
  uint8_t last = 0;
  constexpr uint8_t kSecretBit = kSharedSecret >> 8;
  if (!WaitForState(kBootStatus, kSecretBit, kSecretBit, kSecretPolls, &last)) {
    VRM_ERROR("Failed Attest key shared secret check(0xA8): 0x%x.\n", last);
    StatusRegistersDump(true);
    return 0;
  }
  // The nonce goes to the bank of this revision, then the start command runs the attestation.
  uint16_t list[kNonceBytes + 1][2];
  BytesFill(attestBank == 1 ? kHostKey : kKdfInput, attestNonce, kNonceBytes, list);
  list[kNonceBytes][0] = kBootCommand;
  list[kNonceBytes][1] = kBootStart;
  SensorConfigUpdate(list, kNonceBytes + 1);
  if (!WaitForState(kSystemState, kStateStandby, kAllBits, kStartPolls)) {
    uint8_t state = 0;
    uint8_t keys = 0;
    uint8_t errors = 0;
    GetSysModeStatus(&state);
    Read(kAttestStatus, &keys, 1);
    Read(kAttestErrors, &errors, 1);
    VRM_ERROR(
        "Attest Key set time out, SYSMODE %d, ATTEST_KEYS_STATUS(0x%x): 0x%x, "
        "ATTEST_KEYS_ERRORS(0x%x): 0x%x\n",
        state, kAttestStatus, keys, kAttestErrors, errors);
    StatusRegistersDump(true);
    return 0;
  }
  uint8_t keys = 0;
  if (Read(kAttestStatus, &keys, 1) != 0) {
    VRM_WARNING("%s Cannot read Keys Status reg.\n", "AttestKeyGet");
  } else if ((keys & kAttestAllKeys) != kAttestAllKeys) {
    VRM_WARNING("!All bits set (Pairing|Sig|Key, 0x7F0): 0x%x\n", keys);
    uint8_t errors = 0;
    Read(kAttestErrors, &errors, 1);
    VRM_ERROR("Attest keys errors(0x7F1): 0x%x\n", errors);
    StatusRegistersDump(true);
    return 0;
  }
  const auto fetch = [this](uint16_t reg, uint8_t* out, uint32_t length, uint32_t expected,
                            const char* bufferIssue, const char* mismatch, const char* failed) {
    if (out == nullptr) {
      VRM_ERROR(bufferIssue, "AttestKeyGet");
      return false;
    }
    if (length != expected) {
      VRM_WARNING(mismatch, static_cast<int>(length), static_cast<int>(expected));
    }
    const uint32_t n = std::min(length, expected);
    if (n == 0) {
      vrm::CLogger::Print("%s num: %d\n", "BASeqRead", 0);
      VRM_ERROR(failed, "AttestKeyGet");
      return false;
    }
    if (Read(reg, out, n) != 0) {
      VRM_ERROR(failed, "AttestKeyGet");
      return false;
    }
    return true;
  };
  if (!fetch(kSignature, signature, signatureLength, kSignatureBytes,
             "%s: AttestNonceSignature buffer issue.\n", "Attest sig len not match (%d, %d)\n",
             "%s: Failed to get AttestNonceSignature.\n") ||
      !fetch(kPairingKey, pairing, pairingLength, kPairingKeyBytes,
             "%s: Pairing Key buffer issue.\n", "Attest pairing len not match (%d, %d)\n",
             "%s: Failed to get Pairing Key.\n")) {
    return 0;
  }
  return static_cast<int>(signatureLength + pairingLength);
}

uint32_t CImageSensorVD56G0::SecureStreamingStart() {
  uint8_t state = 0;
  GetSysModeStatus(&state);
  if ((debugFlags & kDebugState) != 0) {
    vrm::CLogger::Print("VD56G0 state %02x\n", state);
  }
  if (state != kStateStandby && state != kStateStreaming) {
    VRM_ERROR("SecureStreamingStart: Unexpected sensor state %x\n", state);
  }
  if (state == kStateStreaming) {
    vrm::CLogger::Print("VD56G0 is streaming\n");
    if (!WaitForState(kSystemState, kStateStandby, kAllBits, kStreamOffPolls)) {
      GetSysModeStatus(&state);
      vrm::CLogger::Print("Wait for streaming off time out %x\n", state);
    }
  }
  uint8_t bytes[kEpochBytes];
  for (uint32_t i = 0; i < kEpochBytes; ++i) {
    bytes[i] = epoch != 0 ? static_cast<uint8_t>(epoch >> (8 * (kEpochBytes - 1 - i))) : 0xFF;
  }
  uint16_t list[kEpochBytes + 1][2];
  BytesFill(kEpoch, bytes, kEpochBytes, list);
  list[kEpochBytes][0] = kStreamCommand;
  list[kEpochBytes][1] = kStreamEpochUpdate;
  SensorConfigUpdate(list, kEpochBytes + 1);
  uint8_t command = 0;
  if (!WaitForState(kStreamCommand, 0, kStreamEpochUpdate, kEpochTakenPolls, &command)) {
    vrm::CLogger::Print("Wait for nonce update time out %x\n", command);
    return PlainStreamingStart();
  }
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  vrm::CLogger::Print("VD56G0 %c streaming %d on @%llu\n", 'S',
                      config != nullptr ? config->height : 0,
                      static_cast<unsigned long long>(vd56g0_time::NowUs()));
  const uint32_t status = Write8(kStreamCommand, kStreamSecure);
  isSecureStreaming = 1;
  return status;
}

void CImageSensorVD56G0::MiscEventUpdate(evtType, uint64_t time, void* buffer, void*) {
  if (currentConfig < 0) {
    return;
  }
  const auto* frame = static_cast<const vrm::CBuffer*>(buffer);
  const uint8_t* data =
      frame != nullptr && frame->PlaneCount() != 0 ? frame->Data<const uint8_t>() : nullptr;
  if (data == nullptr) {
    VRM_WARNING("no data received by %s @ %llu\n", Name(), static_cast<unsigned long long>(time));
    return;
  }
  if (static_cast<uint32_t>(currentConfig) != kSecureMode) {
    return;
  }
  if (isSecureStreaming == 0) {
    VRM_WARNING("%s not secure streaming %d @ %llu\n", Name(), streaming,
                static_cast<unsigned long long>(time));
    return;
  }
  // A frame too small to hold the signature has none to look at.
  if (frame->Size() < kSignatureOffset + kSignatureWords * sizeof(uint64_t)) {
    return;
  }
  uint64_t words[kSignatureWords];
  std::memcpy(words, data + kSignatureOffset, sizeof words);
  if (words[0] == 0 && words[1] == 0) {
    VRM_ERROR("%s invalid signature: %016llx%016llx%016llx%016llx%016llx\n", Name(),
              static_cast<unsigned long long>(words[0]), static_cast<unsigned long long>(words[1]),
              static_cast<unsigned long long>(words[2]), static_cast<unsigned long long>(words[3]),
              static_cast<unsigned long long>(words[4]));
  }
}

}  // namespace irisk
