#include "irisk/drivers/nvm/CFDRSysCfgManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "irisk/abi/factory_data.h"
#include "irisk/drivers/nvm/CNVMParserBase.h"
#include "irisk/drivers/nvm/nvm_parser_registry.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// Boot argument whose bit 0 keeps factory data out.
constexpr uint64_t kBootArgFdr = 19;
constexpr uint32_t kFdrDisabled = 1u << 0;
constexpr uint16_t kAnySensor = 0xFFFF;

// What a dump shows of a block's start when told to keep to its header.
constexpr uint32_t kFactoryDataHeadBytes = 96;
constexpr uint32_t kSysCfgHeadBytes = 71;

uint32_t BootArgFdr() {
  uint32_t value = 0;
  if (vrm::CEnvironment::instance != nullptr) {
    vrm::CEnvironment::instance->BootArg(kBootArgFdr, &value);
  }
  return value;
}

/// The header of a factory-data block, which may lie at any alignment.
sFdrBlockHeader HeaderOf(const uint8_t* data) {
  sFdrBlockHeader header;
  std::memcpy(&header, data, sizeof(header));
  return header;
}

}  // namespace

CFDRSysCfgManager::CFDRSysCfgManager(const char* name) : vrm::CObject(name, nullptr) {
  vrm::CLogger::Print("%s: Created %p\n", Name(), static_cast<void*>(this));
}

int CFDRSysCfgManager::AddFdrDataBlock(const void* data, uint32_t size) {
  // A block shorter than its own header could not be read.
  if (data == nullptr || size < sizeof(sFdrBlockHeader)) {
    VRM_ERROR("%s: %s: Invliad param ptr %p size %u", Name(), "AddFdrDataBlock", data, size);
    return -1;
  }
  if (const uint32_t argument = BootArgFdr(); (argument & kFdrDisabled) != 0) {
    vrm::CLogger::Print("%s: %s: Bootarg (%u) FDR disable set %#x\n", Name(), "AddFdrDataBlock",
                        static_cast<unsigned>(kBootArgFdr), argument);
    return 0;
  }
  if (count_ >= kMaxBlocks) {
    VRM_ERROR("%s: %s: Too many blocks, max %u", Name(), "AddFdrDataBlock", kMaxBlocks);
    return -1;
  }
  vrm::CLogger::Print("%s: %s: Block %u\n", Name(), "AddFdrDataBlock", count_);
  blocks_[count_] = {static_cast<const uint8_t*>(data), size, eBlockFactoryData, 0, 0, 0};
  ++count_;
  return 0;
}

int CFDRSysCfgManager::FactoryDataMatch(const sBlockRecord& record, uint16_t sensorId,
                                        uint16_t cameraProject, uint8_t projectVersion,
                                        sMatch* match) const {
  const sFdrBlockHeader header = HeaderOf(record.data);
  if (header.version != kFdrBlockVersion) {
    VRM_ERROR("%s: Version %#02x not supported", "GetCalData", unsigned{header.version});
    return -1;
  }
  const uint32_t modules = std::min<uint32_t>(header.moduleCount, kFdrBlockModules);
  for (uint32_t i = 0; i < modules; ++i) {
    const bool sensorMatches = sensorId != kAnySensor && sensorId == header.sensorId[i];
    const bool projectMatches =
        cameraProject == header.cameraProject[i] && projectVersion == header.projectVersion[i];
    // An entry whose image would start past the block's end is no entry.
    if ((sensorMatches || projectMatches) && header.dataOffset[i] < record.size) {
      *match = {header.sensorId[i], header.cameraProject[i], header.projectVersion[i],
                header.dataOffset[i]};
      return 0;
    }
  }
  return 1;
}

int CFDRSysCfgManager::GetCalData(uint32_t block, uint16_t sensorId, uint16_t cameraProject,
                                  uint8_t projectVersion, const uint8_t** data,
                                  uint32_t* size) const {
  if (data == nullptr) {
    VRM_ERROR("%s: %s: Invliad param ptr %p", Name(), "GetCalData", static_cast<void*>(data));
    return -1;
  }
  if (block >= count_) {
    VRM_ERROR("%s: %s: No block %u, total %u", Name(), "GetCalData", block, count_);
    return -1;
  }
  const sBlockRecord& record = blocks_[block];
  sMatch match = {};
  switch (record.type) {
    case eBlockSysCfg: {
      const bool sensorMatches = sensorId != kAnySensor && sensorId == record.sensorId;
      if (!sensorMatches &&
          !(cameraProject == record.cameraProject && projectVersion == record.projectVersion)) {
        return -1;
      }
      match = {record.sensorId, record.cameraProject, record.projectVersion, 0};
      break;
    }
    case eBlockFactoryData:
      if (FactoryDataMatch(record, sensorId, cameraProject, projectVersion, &match) != 0) {
        return -1;
      }
      break;
    default:
      VRM_ERROR("%s: %s: Unexpected block type %u", Name(), "GetCalData",
                static_cast<unsigned>(record.type));
      return -1;
  }
  vrm::CLogger::Print("%s: %s: Match %#x module %#x:%c\n", Name(), "GetCalData",
                      unsigned{match.sensorId}, unsigned{match.cameraProject},
                      NVMParserVariantChar(match.projectVersion));
  *data = record.data + match.offset;
  if (size != nullptr) {
    *size = record.size - match.offset;
  }
  return 0;
}

void CFDRSysCfgManager::BlockHeaderDump(uint32_t block) const {
  if (block >= count_) {
    VRM_ERROR("%s: %s: No block %u, total %u", Name(), "BlockHeaderDump", block, count_);
    return;
  }
  const sBlockRecord& record = blocks_[block];
  InfoPrint("Block %u Header dump\n", block);
  const auto printModule = [this](uint16_t sensorId, uint16_t project, uint8_t version) {
    InfoPrint("    sensorId         = %#x\n", unsigned{sensorId});
    InfoPrint("    camerProject     = %#04x\n", unsigned{project});
    InfoPrint("    projectVersion   = %#02x(%c)\n", unsigned{version},
              NVMParserVariantChar(version));
  };
  if (record.type == eBlockSysCfg) {
    InfoPrint("Type %u: SysCfg\n", static_cast<unsigned>(record.type));
    printModule(record.sensorId, record.cameraProject, record.projectVersion);
    InfoPrint("    dataPtr          = %p\n", static_cast<const void*>(record.data));
    return;
  }
  if (record.type != eBlockFactoryData) {
    InfoPrint("Unexpected block type %u", static_cast<unsigned>(record.type));
    return;
  }
  const sFdrBlockHeader header = HeaderOf(record.data);
  if (header.version != kFdrBlockVersion) {
    InfoPrint("Version %#02x not supported\n", unsigned{header.version});
    return;
  }
  InfoPrint("Type %u: FDR\n", static_cast<unsigned>(record.type));
  InfoPrint("Version = %#02x\n", unsigned{header.version});
  InfoPrint("NumOfModules = %u\n", unsigned{header.moduleCount});
  const uint32_t modules = std::min<uint32_t>(header.moduleCount, kFdrBlockModules);
  for (uint32_t i = 0; i < modules; ++i) {
    InfoPrint("Module[%u]\n", i);
    printModule(header.sensorId[i], header.cameraProject[i], header.projectVersion[i]);
    InfoPrint("    dataOffset       = %#04x\n", unsigned{header.dataOffset[i]});
  }
}

void CFDRSysCfgManager::CStyleByteMapDump(const uint8_t* data, int length,
                                          const char* label) const {
  if (label != nullptr) {
    InfoPrint("%s[%d] = {\n", label, length);
  }
  CNVMParserBase::CStyleByteMapDump(InfoOutputter(), data, length, nullptr);
  if (label != nullptr) {
    InfoPrint("};\n");
  }
}

void CFDRSysCfgManager::DumpBlock(uint32_t block, bool headOnly) const {
  const sBlockRecord& record = blocks_[block];
  uint32_t length = record.size;
  if (headOnly && record.type == eBlockFactoryData && record.data != nullptr &&
      record.data[0] == kFdrBlockVersion) {
    length = kFactoryDataHeadBytes;
  } else if (headOnly && record.type == eBlockSysCfg) {
    length = kSysCfgHeadBytes;
  }
  // A block's head may be shorter than what a dump of heads shows.
  length = std::min(length, record.size);
  char label[64];
  std::snprintf(label, sizeof(label), "Block %u %p", block, static_cast<const void*>(record.data));
  CStyleByteMapDump(record.data, static_cast<int>(length), label);
  InfoPrint("\n");
  BlockHeaderDump(block);
}

void CFDRSysCfgManager::DumpAllBlocks(bool headOnly) const {
  InfoPrint("Dumping %u blocks\n", count_);
  for (uint32_t block = 0; block < count_; ++block) {
    DumpBlock(block, headOnly);
  }
}

void CFDRSysCfgManager::HelpPrint() const {
  InfoPrint("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFnHelpPrint");
  InfoPrint("    [0] [0] [0] [0]: Print help\n");
  InfoPrint("    [0] [0] [0] [1]: Dump all blocks\n");
  InfoPrint("    [0] [0] [1] [#]: Dump block at index #\n");
}

void CFDRSysCfgManager::Info() const {
  InfoPrint("\n");
  InfoPrint("Number of blocks %u\n", count_);
  for (uint32_t block = 0; block < count_; ++block) {
    InfoPrint("    Block %u %p Size %u\n", block, static_cast<const void*>(blocks_[block].data),
              blocks_[block].size);
  }
  InfoPrint("\n");
  HelpPrint();
}

uint64_t CFDRSysCfgManager::SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  if (a == 0 && b == 0 && c == 0 && d == 0) {
    HelpPrint();
  } else if (a == 0 && b == 0 && c == 0 && d == 1) {
    DumpAllBlocks(false);
  } else if (a == 0 && b == 0 && c == 1 && d < kMaxBlocks) {
    // A slot that holds no block dumps nothing and its header dump says so.
    DumpBlock(static_cast<uint32_t>(d), false);
  } else {
    InfoPrint("Unsupported %x %x %x %x\n", static_cast<unsigned>(a), static_cast<unsigned>(b),
              static_cast<unsigned>(c), static_cast<unsigned>(d));
    Info();
  }
  return 0;
}

}  // namespace irisk
