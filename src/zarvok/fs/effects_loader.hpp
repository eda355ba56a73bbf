// The "effects loader": one background worker that reads effect groups (binary XML with an "FxGroup" element)
// and the resources their effects name, and leaves the results in a table that the effects code asks on later
// frames. The game keeps one EffectsLoader for the run; dropping it stops the worker and waits for it.
#pragma once

#include <any>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "zarvok/formats/bxml.hpp"
#include "zarvok/fs/asset_fs.hpp"

namespace zarvok::fs {

// A pre-read effect group: a document rooted at the "FxGroup" element (its children are the group's effects; an
// empty document when the file is missing, does not parse or has no group) and what the resource pre-read
// collected for its effects.
struct EffectPreread {
  formats::BxmlDocument group;
  std::any resources;
};
using SharedEffectPreread = std::shared_ptr<const EffectPreread>;

// Reads the models and textures the group's effects name; installed once by the effects library. Without one,
// only the group itself is read.
using EffectResourcePreread = std::function<std::any(AssetFs& fs, const formats::BxmlNode& group)>;

// The group element of an effect file, as the root of the returned document: the file's root when it is "FxGroup",
// else the root's first child of that name.
formats::BxmlDocument read_effect_group(AssetFs& fs, std::string_view path);

class EffectsLoader {
 public:
  EffectsLoader();
  ~EffectsLoader();
  EffectsLoader(const EffectsLoader&) = delete;
  EffectsLoader& operator=(const EffectsLoader&) = delete;

  // Installs the resource pre-read; false when one was installed already.
  bool set_effect_resource_preread(EffectResourcePreread preread);

  // The requesting side. A finished pre-read is handed out (and stays in the table); nullopt means "not ready
  // yet" (the request was queued now or earlier). The worker starts with the first request. Errors: "effects
  // loader cache poisoned", "start effects loader: {}".
  std::expected<std::optional<SharedEffectPreread>, std::string> preread_effect_group(
      const std::shared_ptr<AssetFs>& fs, std::string_view path);

 private:
  struct State;
  // The worker's body: requests in arrival order until it is asked to stop.
  static void run_effects_loader(State& state, const std::stop_token& stop);
  // Starts the worker, once; the error text takes its place when it cannot start.
  void start_effects_loader();
  std::shared_ptr<State> state_;  // shared with the worker
  std::once_flag start_once_;
  std::optional<std::string> start_error_;
  std::jthread worker_;  // last: stopped and joined before the rest goes
};

bool fx_warm_log_enabled();

}  // namespace zarvok::fs
