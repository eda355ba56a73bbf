#include "platform/fs_services.hpp"

#include <gtest/gtest.h>

namespace zarvok::platform {
namespace {

TEST(FsServices, BlockDeviceClass) {
  const std::tuple<std::string, std::string, StorageClass> cases[] = {
      {"sda", "1\n", StorageClass::Rotational}, {"sda", "0\n", StorageClass::SolidState},
      {"nvme0n1", "0\n", StorageClass::Nvme},   {"nvme0n1", "1", StorageClass::Rotational},
      {"dm-0", "", StorageClass::Unknown},      {"sdb", "2", StorageClass::Unknown},
  };
  for (const auto& [disk, rotational, want] : cases) EXPECT_EQ(classify_block_device(disk, rotational), want) << disk;
}

TEST(FsServices, ControlGroupLimit) {
  EXPECT_EQ(parse_cgroup_limit("max\n"), std::nullopt);
  EXPECT_EQ(parse_cgroup_limit("1073741824\n"), 1073741824u);
  EXPECT_EQ(parse_cgroup_limit("junk"), std::nullopt);
  const FsMemory machine{16ull << 30, 8ull << 30};
  EXPECT_EQ(apply_cgroup_limit(machine, 4ull << 30, 3ull << 30).total, 4ull << 30);
  EXPECT_EQ(apply_cgroup_limit(machine, 4ull << 30, 3ull << 30).available, 1ull << 30);
  EXPECT_EQ(apply_cgroup_limit(machine, 4ull << 30, 5ull << 30).available, 0u);  // over the limit already
  EXPECT_EQ(apply_cgroup_limit(machine, 64ull << 30, 0).available, 8ull << 30);
}

TEST(FsServices, LiveMachineAnswers) {
  const auto memory = fs_memory_status();
  ASSERT_TRUE(memory);
  EXPECT_GT(memory->total, 0u);
  EXPECT_LE(memory->available, memory->total);
  // /proc lives on no block device.
  EXPECT_EQ(fs_storage_class("/proc"), StorageClass::Unknown);
  EXPECT_EQ(fs_storage_class("/no/such/folder"), StorageClass::Unknown);
}

}  // namespace
}  // namespace zarvok::platform
