// Tree files: the placed trees of one map cell, a small XML-like text read by its own tokenizer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zarvok/formats/reader.hpp"
#include "zarvok/formats/shared_text.hpp"

namespace zarvok::formats {

struct TreeInstance {
  std::string name;
  SharedText path;  // the model file path from the file table, shared by the trees that name the same entry
  std::int64_t user_id = 0;
  std::array<float, 3> position{};  // world coordinates (the cell origin added to x and z)
  std::array<float, 3> scale{1, 1, 1};
  std::array<float, 3> normal{0, 1, 0};
};

using TreeAttributes = std::unordered_map<std::string, std::string>;

// origin_x and origin_z are the cell's world offsets.
ReadResult<std::vector<TreeInstance>> read_tree(std::span<const std::uint8_t> document, float origin_x, float origin_z);

// The attributes of one tag (the text after the tag's name), with the five entities decoded.
ReadResult<TreeAttributes> parse_tree_attributes(std::string_view text);

// Three finite comma-separated numbers from an attribute, or the default when it is absent.
ReadResult<std::array<float, 3>> tree_attr_vec3(const TreeAttributes& attributes, std::string_view name,
                                                std::array<float, 3> fallback);

// The drawn variant of a tree model: lower case, forward slashes, ".gim" replaced by "_tree.gim".
std::optional<std::string> tree_model_path(std::string_view model_path);

}  // namespace zarvok::formats
