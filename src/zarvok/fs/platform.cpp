// The real machine behind FsPlatform.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/thread_name.hpp"
#include "platform/fs_services.hpp"
#include "zarvok/fs/asset_fs.hpp"

namespace zarvok::fs {
namespace {

class SystemPlatform final : public FsPlatform {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) override {
    return base::sleep_unless_stopped(stop, duration);
  }
  std::optional<MemoryStatus> memory_status() override {
    auto m = platform::fs_memory_status();
    if (!m) return std::nullopt;
    return MemoryStatus{m->total, m->available};
  }
  DriveKind drive_kind(const std::filesystem::path& folder) override {
    switch (platform::fs_storage_class(folder)) {
      case platform::StorageClass::Rotational:
        return DriveKind::Rotational;
      case platform::StorageClass::SolidState:
        return DriveKind::SolidState;
      case platform::StorageClass::Nvme:
        return DriveKind::Nvme;
      case platform::StorageClass::Unknown:
        break;
    }
    return DriveKind::Unclassified;
  }
  void heap_trim() override { platform::fs_heap_trim(); }
  void enter_background_io() override { platform::fs_enter_background_io(); }
};

}  // namespace

std::shared_ptr<FsPlatform> system_fs_platform() {
  static const auto platform = std::make_shared<SystemPlatform>();
  return platform;
}

}  // namespace zarvok::fs
