// The "effects loader": one background thread that reads effect groups (binary XML with an "FxGroup" element)
// and the resources their effects name, and leaves the results in a process-wide table that the effects code
// asks on later frames.
#pragma once

#include <any>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zarvok/formats/bxml.hpp"
#include "zarvok/fs/asset_fs.hpp"

namespace zarvok::fs {

// A pre-read effect group: the "FxGroup" element (its children are the group's effects; an empty node when the
// file is missing, does not parse or has no group) and what the resource pre-read collected for its effects.
struct EffectPreread {
  formats::BxmlNode group;
  std::any resources;
};
using SharedEffectPreread = std::shared_ptr<const EffectPreread>;

// Reads the models and textures the group's effects name; installed once by the effects library. Without one,
// only the group itself is read.
using EffectResourcePreread = std::function<std::any(AssetFs& fs, const formats::BxmlNode& group)>;
bool set_effect_resource_preread(EffectResourcePreread preread);

// The group element of an effect file: the root when it is "FxGroup", else the root's first child of that name.
formats::BxmlNode read_effect_group(AssetFs& fs, std::string_view path);

// The requesting side. A finished pre-read is handed out (and stays in the table); nullopt means "not ready
// yet" (the request was queued now or earlier). Errors: "effects loader cache poisoned", "start effects
// loader: {}".
std::expected<std::optional<SharedEffectPreread>, std::string> preread_effect_group(const std::shared_ptr<AssetFs>& fs,
                                                                                    std::string_view path);

bool fx_warm_log_enabled();

}  // namespace zarvok::fs
