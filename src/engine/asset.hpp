// Asset stores: the loaded assets of one kind, reached through handles.
//
// `Assets<T>::add` returns a strong handle. Strong handles share ownership: while one lives the asset stays;
// once the last one is gone, the store drops the asset the next time `remove_unused` runs (each frame in Last
// for stores registered with `add_asset`). A weak handle (`Handle::weak`) only names the asset: it keeps nothing
// alive, and looking it up after the asset went finds nothing, because a reused slot carries a new generation.
// `remove` drops an asset at once, whatever handles remain. Strong handles may be dropped on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/system.hpp"

namespace zarvok::engine {

struct AssetId {
  std::uint32_t index = UINT32_MAX;
  std::uint32_t generation = 0;
  friend bool operator==(AssetId, AssetId) = default;
};

namespace detail {

// Where strong handles report that the last of them went.
struct AssetDrops {
  std::mutex mutex;
  std::vector<AssetId> ids;
};

// Shared by the strong handles of one asset; its end is the asset's last strong handle going.
class StrongAssetRef {
 public:
  StrongAssetRef(AssetId id, std::shared_ptr<AssetDrops> drops) : id_(id), drops_(std::move(drops)) {}
  StrongAssetRef(const StrongAssetRef&) = delete;
  StrongAssetRef& operator=(const StrongAssetRef&) = delete;
  ~StrongAssetRef() {
    std::lock_guard lock(drops_->mutex);
    drops_->ids.push_back(id_);
  }

 private:
  AssetId id_;
  std::shared_ptr<AssetDrops> drops_;
};

}  // namespace detail

template <class T>
class Handle {
 public:
  // A weak handle that names no asset.
  Handle() = default;
  AssetId id() const { return id_; }
  bool is_strong() const { return strong_ != nullptr; }
  // A weak handle to the same asset.
  Handle weak() const { return Handle(id_, nullptr); }
  // Handles are equal when they name the same asset, strong or weak.
  friend bool operator==(const Handle& a, const Handle& b) { return a.id_ == b.id_; }

 private:
  template <class>
  friend class Assets;
  Handle(AssetId id, std::shared_ptr<detail::StrongAssetRef> strong) : id_(id), strong_(std::move(strong)) {}

  AssetId id_;
  std::shared_ptr<detail::StrongAssetRef> strong_;
};

template <class T>
class Assets {
 public:
  Assets() = default;
  Assets(Assets&&) noexcept = default;
  Assets& operator=(Assets&&) noexcept = default;
  Assets(const Assets&) = delete;
  Assets& operator=(const Assets&) = delete;

  Handle<T> add(T value) {
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<std::uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& slot = slots_[index];
    slot.value.emplace(std::move(value));
    ++live_;
    AssetId id{index, slot.generation};
    auto strong = std::make_shared<detail::StrongAssetRef>(id, drops_);
    slot.strong = strong;
    return Handle<T>(id, std::move(strong));
  }

  const T* get(AssetId id) const {
    const Slot* slot = find(id);
    return slot ? &*slot->value : nullptr;
  }
  T* get_mut(AssetId id) {
    Slot* slot = find(id);
    return slot ? &*slot->value : nullptr;
  }
  const T* get(const Handle<T>& handle) const { return get(handle.id()); }
  T* get_mut(const Handle<T>& handle) { return get_mut(handle.id()); }
  bool contains(AssetId id) const { return find(id) != nullptr; }

  // A strong handle to an asset that still has one (from a weak handle, say); nothing when it has none left.
  std::optional<Handle<T>> strong_handle(AssetId id) const {
    const Slot* slot = find(id);
    if (!slot) return std::nullopt;
    auto strong = slot->strong.lock();
    if (!strong) return std::nullopt;
    return Handle<T>(id, std::move(strong));
  }

  // Drops the asset now; its handles then find nothing. False when it was not there.
  bool remove(AssetId id) {
    Slot* slot = find(id);
    if (!slot) return false;
    slot->value.reset();
    slot->strong.reset();
    ++slot->generation;
    free_.push_back(id.index);
    --live_;
    return true;
  }

  // Drops every asset whose last strong handle went since the last call and that has none again; returns how
  // many went.
  std::size_t remove_unused() {
    std::vector<AssetId> dropped;
    {
      std::lock_guard lock(drops_->mutex);
      dropped.swap(drops_->ids);
    }
    std::size_t removed = 0;
    for (AssetId id : dropped) {
      Slot* slot = find(id);
      if (slot && slot->strong.expired() && remove(id)) ++removed;
    }
    return removed;
  }

  std::size_t len() const { return live_; }

 private:
  struct Slot {
    std::optional<T> value;
    std::uint32_t generation = 0;
    std::weak_ptr<detail::StrongAssetRef> strong;
  };
  const Slot* find(AssetId id) const {
    if (id.index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[id.index];
    return slot.value && slot.generation == id.generation ? &slot : nullptr;
  }
  Slot* find(AssetId id) { return const_cast<Slot*>(std::as_const(*this).find(id)); }

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::size_t live_ = 0;
  std::shared_ptr<detail::AssetDrops> drops_ = std::make_shared<detail::AssetDrops>();
};

// Inserts an empty Assets<T> (kept when there is one) and drops its unused assets each frame in Last.
template <class T>
App& add_asset(App& app) {
  app.init_resource<Assets<T>>();
  app.add_systems(Last, system("remove_unused_assets<" + type_name_of(typeid(T)) + ">",
                               [](ResMut<Assets<T>> assets) { assets->remove_unused(); }));
  return app;
}

}  // namespace zarvok::engine
