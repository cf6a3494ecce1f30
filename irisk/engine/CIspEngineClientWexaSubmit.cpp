// Submissions: a source started for a request index, the members of a group, and operations;
// and the debugging dump of a source request.

#include <cstring>

#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CIspOperationWexa.h"
#include "vrm/debug/CBundle.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kDumpDirectories = 6;
constexpr uint32_t kDumpFiles = 500;
constexpr uint32_t kDumpSlack = 0x100000;
/// The destinations' bit numbers in the dump count from this one.
constexpr uint32_t kDumpDestinationBase = 535;

_sISPEngineUserRequestCmd RequestMake(int32_t connection, uint32_t requestIndex, uint32_t userValue,
                                      uint32_t secondQueue, uint32_t firstQueue, uint32_t groupId,
                                      CIspHWRegConfig* config, CISPLogicalDMAManagerWexa* manager,
                                      uintptr_t readBack, uint32_t source) {
  _sISPEngineUserRequestCmd request{};
  request.connectionId = connection;
  request.requestIndex = requestIndex;
  request.userValue = userValue;
  request.firstQueueSelector = firstQueue;
  request.secondQueueSelector = secondQueue;
  request.groupId = groupId;
  request.regConfig = config;
  request.fdRegConfig = nullptr;
  request.dmaManager = manager;
  request.readBackArgument = readBack;
  request.submitted = 1;
  request.dataSource = source;
  request.fdByteCount = 0;
  request.cmpnDmaCount = 0;
  return request;
}

}  // namespace

bool CIspEngineClientWexa::Connected() const {
  if (server_ != nullptr && connectionId_ >= 0) {
    return true;
  }
  VRM_ERROR("%s: no connection to the engine server; the request is refused\n", Name());
  return false;
}

int CIspEngineClientWexa::SourceGo(eDataSource source, uint32_t requestIndex, uint32_t managerIndex,
                                   uint32_t userValue, uint32_t secondQueue, uint32_t firstQueue,
                                   bool dump) {
  return SourceGo(source, kNoGroup, requestIndex, managerIndex, userValue, secondQueue, firstQueue,
                  dump);
}

int CIspEngineClientWexa::SourceGo(eDataSource source, uint32_t groupId, uint32_t requestIndex,
                                   uint32_t managerIndex, uint32_t userValue, uint32_t secondQueue,
                                   uint32_t firstQueue, bool dump) {
  if (!Connected()) {
    return -1;
  }
  CISPLogicalDMAManagerWexa* manager = ManagerOf(managerIndex);
  _sISPEngineUserRequestCmd request =
      RequestMake(connectionId_, requestIndex, userValue, secondQueue, firstQueue, groupId,
                  RequestConfig(requestIndex), manager, 0, source);
  request.sectionCount = SectionsOf(source, requestIndex, request.sections);
  uint32_t dmaBytes = 0;
  if (manager != nullptr) {
    for (uint32_t k = 0; k < request.sectionCount; ++k) {
      manager->Convert2HWActionForSection(request.sections[k]);
      dmaBytes += manager->GetWholeDMASizeBySection(request.sections[k]);
    }
  }
  if (dump) {
    delete dumpBundle_;
    dumpBundle_ = nullptr;
    if (manager != nullptr) {
      Dump(source, request, dmaBytes);
    }
  }
  return server_->SendUserRequest(request) == 0 ? 0 : -1;
}

int CIspEngineClientWexa::SourceGoGroup(const eDataSource* sources, const uint32_t* requestIndexes,
                                        const uint32_t* managerIndexes, const uint32_t* userValues,
                                        uint32_t count, uint32_t secondQueue) {
  if (!Connected() || count == 0) {
    // No member would ever complete an empty group, so its id would never come back.
    return -1;
  }
  uint32_t groupId = server_->AllocateGroupId(count, 0);
  if (groupId == kNoGroup) {
    // Every group index is in flight: a group without its own id would never free one.
    return -1;
  }
  int result = 0;
  CIspEngineServer::lockCmpnReq();
  for (uint32_t i = 0; i < count; ++i) {
    if (SourceGo(sources[i], groupId, requestIndexes[i], managerIndexes[i], userValues[i],
                 secondQueue, 1, false) != 0) {
      result = -1;
    }
    groupId = (groupId & ~0xFFu) | ((groupId + 1) & 0xFF);
  }
  CIspEngineServer::unlockCmpnReq();
  return result;
}

int CIspEngineClientWexa::StartAnOperatoin(CIspOperationWexa* operation, uint32_t managerIndex,
                                           uint32_t userValue, uintptr_t readBackArgument,
                                           uint32_t secondQueue, uint32_t firstQueue,
                                           bool /*flag*/) {
  if (!Connected()) {
    return -1;
  }
  CISPLogicalDMAManagerWexa* manager = ManagerOf(managerIndex);
  _sISPEngineUserRequestCmd request =
      RequestMake(connectionId_, kNoRequestIndex, userValue, secondQueue, firstQueue, kNoGroup,
                  operation, manager, readBackArgument, operation->DataSource());
  const uint32_t count = operation->SectionCount();
  VRM_ASSERT_TEXT(count <= regmap::kSectionCount, "an operation of more than 58 sections");
  request.sectionCount = count;
  for (uint32_t k = 0; k < count; ++k) {
    VRM_ASSERT_TEXT(operation->Sections()[k] < regmap::kSectionCount, "section beyond 57");
    request.sections[k] = static_cast<uint8_t>(operation->Sections()[k]);
    if (manager != nullptr) {
      manager->Convert2HWActionForSection(request.sections[k]);
    }
  }
  return server_->SendUserRequest(request) == 0 ? 0 : -1;
}

void CIspEngineClientWexa::Dump(eDataSource source, const _sISPEngineUserRequestCmd& request,
                                uint32_t dmaBytes) {
  dumpBundle_ =
      new vrm::CBundle(kDumpDirectories, kDumpFiles, dmaBytes + kDumpSlack, "PipeDump", 8);
  const int directory = dumpBundle_->CreateDir("WexaDma", 7, 0);
  if (directory >= 0) {
    for (uint32_t k = 0; k < request.sectionCount; ++k) {
      request.dmaManager->DumpDMABySection(request.sections[k], dumpBundle_,
                                           static_cast<uint32_t>(directory));
    }
    request.dmaManager->DumpAction(dumpBundle_, static_cast<uint32_t>(directory));
  }
  request.regConfig->DumpConfig(dumpBundle_);
  DumpSourceFiles(source, request);
  dumpBundle_->FlushAll();
}

// SourceGo.py names the source and its sections; SourceGo.bin holds the source and the bit
// numbers of the sections' destinations, counted from 535 modulo 32.
void CIspEngineClientWexa::DumpSourceFiles(eDataSource source,
                                           const _sISPEngineUserRequestCmd& request) {
  const int directory = dumpBundle_->CreateDir("WexaSource", 10, 0);
  if (directory < 0) {
    return;
  }
  size_t length = 0;
  // Every format takes one number; the closing one ignores it.
  const auto append = [&](const char* format, uint32_t value) {
    const int written =
        vrm::CLogger::snprintInternal(dumpText_ + length, kDumpTextBytes - length, format, value);
    VRM_ASSERT_TEXT(written >= 0 && length + written < kDumpTextBytes,
                    "the dump text passes 256 bytes");
    length += static_cast<size_t>(written);
  };
  append("source = %u\ndst = [", source);
  uint32_t mask = 0;
  for (uint32_t k = 0; k < request.sectionCount; ++k) {
    append("%u, ", request.sections[k]);
    mask |= 1u << ((kSectionDestinations[request.sections[k]] - kDumpDestinationBase) % 32);
  }
  append("]\n", 0);
  const int text = dumpBundle_->CreateFile("SourceGo.py", 11, static_cast<uint32_t>(length),
                                           static_cast<uint32_t>(directory), 0);
  dumpBundle_->WriteFile(text, static_cast<uint32_t>(length), dumpText_, 0, false);

  uint32_t words[1 + 32] = {source};
  uint32_t count = 1;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if ((mask >> bit & 1) != 0) {
      words[count++] = bit;
    }
  }
  const int binary =
      dumpBundle_->CreateFile("SourceGo.bin", 12, count * 4, static_cast<uint32_t>(directory), 0);
  dumpBundle_->WriteFile(binary, count * 4, words, 0, false);
}

}  // namespace irisk
