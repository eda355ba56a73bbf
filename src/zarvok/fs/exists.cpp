// Questions about names that read no contents: existence (cached), listing, location inside containers, and
// the redirect of names to an override folder inside the packages.
#include <algorithm>
#include <mutex>

#include "base/env.hpp"
#include "base/log.hpp"
#include "zarvok/fs/asset_fs.hpp"
#include "zarvok/fs/internal.hpp"

namespace zarvok::fs {
bool fs_shadow_switch() {
  static const bool on = base::env_switch("ZARVOK_FS_SHADOW").present;
  return on;
}

bool exists_in_roots(const std::vector<MountRoot>& roots, std::string_view n) {
  for (const auto& root : roots) {
    if (const auto* loose = std::get_if<LooseRoot>(&root)) {
      if (loose_file_path(loose->folder, n)) return true;
    } else if (const auto* npk = std::get_if<NpkRoot>(&root)) {
      if (npk->index.find(n) != npk->index.end()) return true;
    } else if (const auto* vol = std::get_if<VolumeRoot>(&root)) {
      if (vol->index.find(n) != vol->index.end()) return true;
    }
  }
  return false;
}

bool asset_exists(AssetFs& fs, std::string_view name) {
  std::string n = normalize_path(name);
  std::optional<bool> cached;
  {
    std::shared_lock guard(detail::state(fs).exists_lock);
    if (auto it = detail::state(fs).exists_cache.find(n); it != detail::state(fs).exists_cache.end())
      cached = it->second;
  }
  if (cached) {
    if (fs_shadow_switch()) {
      const bool fresh = exists_in_roots(detail::state(fs).roots, n);
      std::optional<std::string> line;
      {
        auto counts = detail::state(fs).shadow.lock();
        auto& s = *counts;
        ++s.checked;
        if (fresh != *cached) ++s.differ;
        if (s.checked % 20'000 == 0)
          line = fmt::format("fs has shadow: {} kept answers, {} differ", s.checked, s.differ);
      }
      if (line) base::log_line(base::LogLevel::info, kLogTarget, *line);
    }
    return *cached;
  }
  const bool answer = exists_in_roots(detail::state(fs).roots, n);
  std::unique_lock guard(detail::state(fs).exists_lock);
  detail::state(fs).exists_cache[std::move(n)] = answer;
  return answer;
}

std::vector<std::string> list_dir(AssetFs& fs, std::string_view prefix) {
  const std::string q = normalize_path(prefix);
  std::vector<std::string> out;
  auto take = [&](const auto& index) {
    for (const auto& [name, value] : index)
      if (std::string_view(name).starts_with(q)) out.push_back(name);
  };
  for (const auto& root : detail::state(fs).roots) {
    if (const auto* npk = std::get_if<NpkRoot>(&root))
      take(npk->index);
    else if (const auto* vol = std::get_if<VolumeRoot>(&root))
      take(vol->index);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<FileLocation> locate_file(const AssetFs& fs, std::string_view name) {
  for (const auto& root : detail::state(fs).roots) {
    if (const auto* loose = std::get_if<LooseRoot>(&root)) {
      if (loose_file_path(loose->folder, name)) return std::nullopt;  // served from disk
    } else if (const auto* npk = std::get_if<NpkRoot>(&root)) {
      if (auto it = npk->index.find(name); it != npk->index.end()) {
        const auto& pkg = npk->packages[it->second.package];
        const auto& e = pkg.entries[it->second.entry];
        return FileLocation{&pkg.path, e.offset, e.stored_size, e.unpacked_size, e.flags};
      }
    } else if (const auto* vol = std::get_if<VolumeRoot>(&root)) {
      if (auto it = vol->index.find(name); it != vol->index.end()) {
        const auto& e = it->second;
        if (e.volume >= vol->volumes.size()) return std::nullopt;
        return FileLocation{&vol->volumes[e.volume], e.offset, e.stored_size, e.unpacked_size, e.flags};
      }
    }
  }
  return std::nullopt;
}

std::string redirect_path(AssetFs& fs, std::string n) {
  if (!detail::state(fs).redirect_on.load(std::memory_order_acquire)) return n;
  std::shared_lock guard(detail::state(fs).redirect_lock);
  if (detail::state(fs).redirect.names.find(n) != detail::state(fs).redirect.names.end())
    return detail::state(fs).redirect.prefix + n;
  return n;
}

std::size_t set_redirect_prefix(AssetFs& fs, std::optional<std::string_view> prefix) {
  RedirectTable table;
  // An empty prefix (or one of slashes only) would list every packaged name and cut its first byte: it means
  // no redirect, so it can never hide files.
  std::string q;
  if (prefix) {
    q = normalize_path(*prefix);
    while (!q.empty() && q.back() == '/') q.pop_back();
  }
  if (!q.empty()) {
    q.push_back('/');
    for (auto& name : list_dir(fs, q)) table.names.emplace(name.substr(q.size()));
    table.prefix = std::move(q);
  }
  if (table.names.empty()) table.prefix.clear();
  const std::size_t count = table.names.size();
  {
    std::unique_lock guard(detail::state(fs).redirect_lock);
    detail::state(fs).redirect = std::move(table);
  }
  detail::state(fs).redirect_on.store(count > 0, std::memory_order_release);
  return count;
}

}  // namespace zarvok::fs
