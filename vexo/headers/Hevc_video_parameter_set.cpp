// The HEVC profile, tier and level, and the video parameter set. Its multi-layer extension (Annex
// F) is written for at most two layers, and without view ids, dependency types or VUI.

#include <bit>
#include <iterator>

#include "vexo/headers/hevc_unit.h"
#include "vrm/log/CLogger.h"

namespace vexo {
namespace {

constexpr uint32_t kRangeExtensionsProfile = 4;
constexpr uint32_t kLastSubLayerRangeProfile = 7;
constexpr uint32_t kCountedLayerSets = 2;
constexpr uint32_t kExplicitOutputLayers = 2;  // default_output_layer_idc

struct sProfile {
  uint32_t space;
  uint8_t tier;
  uint32_t idc;
  const uint8_t (&compatibility)[32];
  uint8_t source[4] = {};
  uint8_t constraints[9] = {};

  bool IsOneOf(uint32_t first, uint32_t last) const {
    for (uint32_t profile = first; profile <= last; ++profile) {
      if (idc == profile || compatibility[profile]) {
        return true;
      }
    }
    return false;
  }
};

void WriteFlags(WriteBits& bits, std::span<const uint8_t> flags) {
  for (uint8_t flag : flags) {
    bits.write_flag(flag);
  }
}

void WriteProfile(WriteBits& bits, const sProfile& profile, uint32_t lastRangeProfile) {
  constexpr uint32_t kConstraintBits = 44;
  bits.write_u(profile.space, 2);
  bits.write_flag(profile.tier);
  bits.write_u(profile.idc, 5);
  WriteFlags(bits, profile.compatibility);
  WriteFlags(bits, profile.source);
  if (profile.IsOneOf(kRangeExtensionsProfile, lastRangeProfile)) {
    WriteFlags(bits, profile.constraints);
    bits.write_u(0, kConstraintBits - std::size(profile.constraints));
  } else {
    bits.write_u(0, kConstraintBits);
  }
}

sProfile GeneralProfile(const HEVC_PTL_PARAMS& ptl) {
  sProfile profile{ptl.general_profile_space, ptl.general_tier_flag, ptl.general_profile_idc,
                   ptl.general_profile_compatibility_flag};
  for (size_t i = 0; i < std::size(profile.source); ++i) {
    profile.source[i] = ptl.general_source_flags[i];
  }
  for (size_t i = 0; i < std::size(profile.constraints); ++i) {
    profile.constraints[i] = ptl.general_constraint_flags[i];
  }
  return profile;
}

sProfile SubLayerProfile(const HEVC_PTL_PARAMS& ptl, uint32_t layer) {
  sProfile profile{ptl.sub_layer_profile_space[layer], ptl.sub_layer_tier_flag[layer],
                   ptl.sub_layer_profile_idc[layer],
                   ptl.sub_layer_profile_compatibility_flag[layer]};
  for (size_t i = 0; i < std::size(profile.source); ++i) {
    profile.source[i] = ptl.sub_layer_source_flags[i][layer];
  }
  for (size_t i = 0; i < std::size(profile.constraints); ++i) {
    profile.constraints[i] = ptl.sub_layer_constraint_flags[i][layer];
  }
  return profile;
}

}  // namespace

void HEVC_PTL::ptl_parameters(WriteBits* bits, bool profilePresentFlag,
                              uint32_t maxNumSubLayersMinus1) {
  if (profilePresentFlag) {
    WriteProfile(*bits, GeneralProfile(ptl_), kRangeExtensionsProfile);
  }
  bits->write_u(ptl_.general_level_idc, 8);
  for (uint32_t i = 0; i < maxNumSubLayersMinus1; ++i) {
    bits->write_flag(ptl_.sub_layer_profile_present_flag[i]);
    bits->write_flag(ptl_.sub_layer_level_present_flag[i]);
  }
  if (maxNumSubLayersMinus1 > 0) {
    bits->write_u(0, 2 * (kMaxSubLayers - maxNumSubLayersMinus1));  // reserved_zero_2bits
  }
  for (uint32_t i = 0; i < maxNumSubLayersMinus1; ++i) {
    if (ptl_.sub_layer_profile_present_flag[i]) {
      WriteProfile(*bits, SubLayerProfile(ptl_, i), kLastSubLayerRangeProfile);
    }
    if (ptl_.sub_layer_level_present_flag[i]) {
      bits->write_u(ptl_.sub_layer_level_idc[i], 8);
    }
  }
}

bool HEVC_VPS::CountsFit() const {
  const bool extensionFits =
      vps_.vps_max_layers_minus1 < kMaxVpsLayers &&
      vps_.extension.num_add_layer_sets <= std::size(vps_.extension.highest_layer_idx_plus1);
  return vps_.vps_max_sub_layers_minus1 < kMaxSubLayers &&
         vps_.vps_num_layer_sets_minus1 < std::size(vps_.layer_id_included_flag) &&
         vps_.vps_max_layer_id < std::size(vps_.layer_id_included_flag[0]) &&
         (!vps_.vps_timing_info_present_flag ||
          vps_.vps_num_hrd_parameters <= std::size(vps_.hrd_layer_set_idx)) &&
         (!vps_.vps_extension_flag || extensionFits);
}

uint32_t HEVC_VPS::video_header_parameter_set_rbsp() {
  if (!CountsFit()) {
    return 0;
  }
  StartParameterSet(bits_, VPS_NUT);
  bits_.write_u(vps_.vps_video_parameter_set_id, 4);
  bits_.write_flag(vps_.vps_base_layer_internal_flag);
  bits_.write_flag(vps_.vps_base_layer_available_flag);
  bits_.write_u(vps_.vps_max_layers_minus1, 6);
  bits_.write_u(vps_.vps_max_sub_layers_minus1, 3);
  bits_.write_flag(vps_.vps_temporal_id_nesting_flag);
  bits_.write_u(0xFFFF, 16);  // vps_reserved_0xffff_16bits
  ptl_.ptl_parameters(&bits_, true, vps_.vps_max_sub_layers_minus1);
  WriteSubLayerOrdering(bits_, vps_.vps_sub_layer_ordering_info_present_flag,
                        vps_.vps_max_sub_layers_minus1, vps_.vps_max_dec_pic_buffering_minus1,
                        vps_.vps_max_num_reorder_pics, vps_.vps_max_latency_increase_plus1);
  WriteLayerSets();
  if (bits_.write_flag(vps_.vps_timing_info_present_flag)) {
    WriteTiming();
  }
  if (bits_.write_flag(vps_.vps_extension_flag)) {
    while (!bits_.byte_aligned()) {
      bits_.write_flag(true);  // vps_extension_alignment_bit_equal_to_one
    }
    vps_extension();
    bits_.write_flag(false);  // vps_extension2_flag
  }
  return FinishParameterSet(bits_, vps_);
}

void HEVC_VPS::WriteLayerSets() {
  bits_.write_u(vps_.vps_max_layer_id, 6);
  bits_.write_ue(vps_.vps_num_layer_sets_minus1);
  for (uint32_t set = 1; set <= vps_.vps_num_layer_sets_minus1; ++set) {
    WriteFlags(bits_, {vps_.layer_id_included_flag[set], vps_.vps_max_layer_id + 1});
  }
}

void HEVC_VPS::WriteTiming() {
  bits_.write_u(vps_.vps_num_units_in_tick, 32);
  bits_.write_u(vps_.vps_time_scale, 32);
  if (bits_.write_flag(vps_.vps_poc_proportional_to_timing_flag)) {
    bits_.write_ue(vps_.vps_num_ticks_poc_diff_one_minus1);
  }
  bits_.write_ue(vps_.vps_num_hrd_parameters);
  for (uint32_t i = 0; i < vps_.vps_num_hrd_parameters; ++i) {
    bits_.write_ue(vps_.hrd_layer_set_idx[i]);
    if (i > 0) {
      bits_.write_flag(vps_.cprms_present_flag[i]);
    }
    // A decoder expects hrd_parameters() here.
    if (vps_.cprms_present_flag[i] || vps_.vps_max_sub_layers_minus1 != 0) {
      vrm::CLogger::Print("VEXO WARN: Possible wrong encode of VPS \n");
    }
  }
}

void HEVC_VPS::vps_extension() {
  const HEVC_VPS_EXTENSION& extension = vps_.extension;
  if (vps_.vps_max_layers_minus1 > 0 && vps_.vps_base_layer_internal_flag) {
    ptl_.ptl_parameters(&bits_, false, vps_.vps_max_sub_layers_minus1);
  }
  WriteLayerIds();
  bits_.write_u(extension.view_id_len, 4);
  for (uint32_t layer = 1; layer <= vps_.vps_max_layers_minus1; ++layer) {
    WriteFlags(bits_, {extension.direct_dependency_flag[layer], layer});
  }
  uint8_t layersPerSet[kCountedLayerSets] = {};
  vps_encode_independent_layer_parameters(layersPerSet);
  bits_.write_flag(extension.vps_sub_layers_max_minus1_present_flag);
  bits_.write_flag(extension.max_tid_ref_present_flag);
  bits_.write_flag(extension.default_ref_layers_active_flag);
  bits_.write_ue(extension.vps_num_profile_tier_level_minus1);
  const uint32_t outputLayerSets = WriteOutputLayerSets(layersPerSet);

  bits_.write_ue(extension.vps_num_rep_formats_minus1);
  for (uint32_t i = 0; i <= extension.vps_num_rep_formats_minus1; ++i) {
    WriteRepFormat();
  }
  bits_.write_flag(extension.max_one_active_ref_layer_flag);
  bits_.write_flag(extension.vps_poc_lsb_aligned_flag);
  bits_.write_flag(false);  // poc_lsb_not_present_flag

  for (uint32_t set = 1; set < outputLayerSets; ++set) {
    WriteSubLayerOrdering(bits_, false, 0, vps_.vps_max_dec_pic_buffering_minus1,
                          vps_.vps_max_num_reorder_pics, vps_.vps_max_latency_increase_plus1);
  }
  bits_.write_ue(extension.direct_dep_type_len_minus2);
  bits_.write_flag(extension.default_direct_dependency_flag);
  bits_.write_ue(extension.vps_non_vui_extension_length);
  bits_.write_flag(extension.vps_vui_present_flag);
}

void HEVC_VPS::WriteLayerIds() {
  const HEVC_VPS_EXTENSION& extension = vps_.extension;
  const bool splitting = bits_.write_flag(extension.splitting_flag);
  for (uint32_t i = 0; i < 16; ++i) {
    bits_.write_flag(extension.scalability_mask >> i);
  }
  const int types = std::popcount(extension.scalability_mask);
  for (int type = 0; type < types - splitting; ++type) {
    bits_.write_u(extension.dimension_id_len_minus1[type], 3);
  }
  const bool idsPresent = bits_.write_flag(extension.vps_nuh_layer_id_present_flag);
  for (uint32_t layer = 1; layer <= vps_.vps_max_layers_minus1; ++layer) {
    if (idsPresent) {
      bits_.write_u(extension.layer_id_in_nuh[layer], 6);
    }
    for (int type = 0; type < types && !splitting; ++type) {
      bits_.write_u(extension.dimension_id[layer][type],
                    extension.dimension_id_len_minus1[type] + 1);
    }
  }
}

// With two layers there are two independent ones exactly when the second does not depend on the
// first. Each is then a tree partition by itself, so an index into one takes a single bit.
void HEVC_VPS::vps_encode_independent_layer_parameters(uint8_t* layersPerSet) {
  static_assert(kMaxVpsLayers == 2);
  const HEVC_VPS_EXTENSION& extension = vps_.extension;
  if (vps_.vps_max_layers_minus1 == 0 || extension.direct_dependency_flag[1][0]) {
    return;
  }
  bits_.write_ue(extension.num_add_layer_sets);
  for (uint32_t i = 0; i < extension.num_add_layer_sets; ++i) {
    const uint8_t layers = extension.highest_layer_idx_plus1[i][1];
    bits_.write_u(layers, 1);
    if (const uint32_t set = vps_.vps_num_layer_sets_minus1 + 1 + i; set < kCountedLayerSets) {
      layersPerSet[set] = layers;
    }
  }
}

uint32_t HEVC_VPS::WriteOutputLayerSets(const uint8_t* layersPerSet) {
  const HEVC_VPS_EXTENSION& extension = vps_.extension;
  const uint32_t layerSets = vps_.vps_num_layer_sets_minus1 + extension.num_add_layer_sets + 1;
  if (layerSets > 1) {
    bits_.write_ue(extension.num_add_olss);
    bits_.write_u(extension.default_output_layer_idc, 2);
  }
  const uint32_t outputLayerSets = extension.num_add_olss + layerSets;
  for (uint32_t i = 1; i < outputLayerSets; ++i) {
    const uint32_t set = i < layerSets ? i : 1;
    const bool listed = i > vps_.vps_num_layer_sets_minus1 ||
                        extension.default_output_layer_idc == kExplicitOutputLayers;
    const uint32_t layers = listed && set < kCountedLayerSets ? layersPerSet[set] : 0;
    for (uint32_t layer = 0; layer < layers; ++layer) {
      bits_.write_flag(true);  // output_layer_flag
    }
    bits_.write_flag(false);
  }
  return outputLayerSets;
}

void HEVC_VPS::WriteRepFormat() {
  const HEVC_REP_FORMAT& format = vps_.repFormat;
  bits_.write_u(format.pic_width_vps_in_luma_samples, 16);
  bits_.write_u(format.pic_height_vps_in_luma_samples, 16);
  if (bits_.write_flag(format.chroma_and_bit_depth_vps_present_flag)) {
    bits_.write_u(format.chroma_format_vps_idc, 2);
    if (format.chroma_format_vps_idc == kChroma444) {
      bits_.write_flag(format.separate_colour_plane_vps_flag);
    }
    bits_.write_u(format.bit_depth_vps_luma_minus8, 4);
    bits_.write_u(format.bit_depth_vps_chroma_minus8, 4);
  }
  if (bits_.write_flag(format.conformance_window_vps_flag)) {
    WriteUnsigned(bits_, format.conf_win_vps_offsets);
  }
}

}  // namespace vexo
