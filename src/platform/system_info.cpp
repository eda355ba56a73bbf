#include "platform/system_info.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <system_error>

#include "base/strings.hpp"
#include "platform/file_io.hpp"

namespace zarvok::platform {

namespace {

using base::trim_ascii;

// Calls `fn(key, value)` for every "key : value" line of a /proc text.
template <class Fn>
void for_each_field(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    fn(trim_ascii(line.substr(0, colon)), trim_ascii(line.substr(colon + 1)));
  }
}

// The number at the start of `text` ("24675300 kB" gives 24675300); what follows the digits is not looked at.
std::optional<std::uint64_t> leading_u64(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// "24675300 kB" -> bytes.
std::optional<std::uint64_t> kib_field(std::string_view value) {
  const auto number = leading_u64(value);
  if (!number || *number > (UINT64_MAX >> 10)) return std::nullopt;
  return *number << 10;
}

}  // namespace

std::string parse_cpu_name(std::string_view cpuinfo) {
  std::string name;
  for_each_field(cpuinfo, [&](std::string_view key, std::string_view value) {
    if (name.empty() && key == "model name") name = value;
  });
  return name.empty() ? "?" : name;
}

std::string cpu_name() {
  const auto text = read_whole_file("/proc/cpuinfo");
  return text ? parse_cpu_name(*text) : "?";
}

unsigned logical_processor_count() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

std::uint32_t parse_cpuinfo_max_mhz(std::string_view cpuinfo) {
  double best = 0;
  for_each_field(cpuinfo, [&](std::string_view key, std::string_view value) {
    if (key != "cpu MHz") return;
    double mhz = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), mhz);
    if (ec == std::errc() && end != value.data() && std::isfinite(mhz)) best = std::max(best, mhz);
  });
  return best >= 1 && best < 4294967295.0 ? static_cast<std::uint32_t>(std::lround(best)) : 0;
}

std::uint32_t max_cpu_mhz(unsigned count) {
  const unsigned n = std::min(std::max(count, 1u), 256u);
  std::uint64_t best_khz = 0;
  for (unsigned i = 0; i < n; ++i) {
    const auto text = read_whole_file("/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/cpuinfo_max_freq");
    if (!text) continue;
    if (const auto khz = leading_u64(trim_ascii(*text))) best_khz = std::max(best_khz, *khz);
  }
  if (best_khz > 0) return static_cast<std::uint32_t>(std::min<std::uint64_t>(best_khz / 1000, UINT32_MAX));
  const auto cpuinfo = read_whole_file("/proc/cpuinfo");
  return cpuinfo ? parse_cpuinfo_max_mhz(*cpuinfo) : 0;
}

std::optional<MemoryStatus> parse_meminfo(std::string_view meminfo) {
  MemoryStatus status;
  bool total = false, available = false;
  for_each_field(meminfo, [&](std::string_view key, std::string_view value) {
    const auto bytes = kib_field(value);
    if (!bytes) return;
    if (key == "MemTotal") status.total_bytes = *bytes, total = true;
    if (key == "MemAvailable") status.available_bytes = *bytes, available = true;
    if (key == "CommitLimit") status.commit_limit_bytes = *bytes;
    if (key == "Committed_AS") status.committed_bytes = *bytes;
  });
  if (!total || !available) return std::nullopt;
  return status;
}

std::optional<MemoryStatus> memory_status() {
  const auto text = read_whole_file("/proc/meminfo");
  return text ? parse_meminfo(*text) : std::nullopt;
}

std::optional<ProcessMemory> parse_process_memory(std::string_view status, std::string_view stat) {
  ProcessMemory memory;
  bool rss = false;
  std::uint64_t anon = 0, swap = 0;
  for_each_field(status, [&](std::string_view key, std::string_view value) {
    const auto bytes = kib_field(value);
    if (!bytes) return;
    if (key == "VmRSS") memory.working_set_bytes = *bytes, rss = true;
    if (key == "RssAnon") anon = *bytes;
    if (key == "VmSwap") swap = *bytes;
  });
  if (!rss) return std::nullopt;
  memory.private_bytes = anon + swap;
  // /proc/<pid>/stat: "pid (comm) state ..."; comm may hold blanks and parentheses, so count from the last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  std::vector<std::string_view> fields;
  while (!rest.empty()) {
    rest = trim_ascii(rest);
    const std::size_t space = rest.find(' ');
    fields.push_back(rest.substr(0, space));
    rest.remove_prefix(space == std::string_view::npos ? rest.size() : space);
  }
  // After the command: state(0) ppid pgrp session tty_nr tpgid flags minflt(7) cminflt majflt(9).
  if (fields.size() < 10) return std::nullopt;
  const auto minflt = leading_u64(fields[7]);
  const auto majflt = leading_u64(fields[9]);
  if (!minflt || !majflt) return std::nullopt;
  memory.page_faults = *minflt + *majflt;
  return memory;
}

std::optional<ProcessMemory> process_memory() {
  const auto status = read_whole_file("/proc/self/status");
  const auto stat = read_whole_file("/proc/self/stat");
  if (!status || !stat) return std::nullopt;
  return parse_process_memory(*status, *stat);
}

std::vector<DisplayOutput> connected_displays() {
  std::vector<DisplayOutput> outputs;
  std::error_code ec;
  std::vector<std::filesystem::path> connectors;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", ec)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("card") && name.find('-') != std::string::npos) connectors.push_back(entry.path());
  }
  std::sort(connectors.begin(), connectors.end());
  for (const auto& connector : connectors) {
    const auto status = read_whole_file(connector / "status");
    if (!status || trim_ascii(*status) != "connected") continue;
    DisplayOutput output{connector.filename(), {}};
    std::istringstream modes(read_whole_file(connector / "modes").value_or(""));
    for (std::string line; std::getline(modes, line);) {
      const std::size_t x = line.find('x');
      if (x == std::string::npos) continue;
      const auto w = leading_u64(std::string_view(line).substr(0, x));
      const auto h = leading_u64(std::string_view(line).substr(x + 1));
      if (w && h && *w <= UINT32_MAX && *h <= UINT32_MAX) {
        output.modes.emplace_back(static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h));
      }
    }
    outputs.push_back(std::move(output));
  }
  return outputs;
}

std::vector<GpuAdapter> gpu_adapters(std::size_t first, std::size_t limit) {
  std::vector<GpuAdapter> adapters;
  for (std::size_t index = first; index < limit; ++index) {
    const std::filesystem::path device = "/sys/class/drm/card" + std::to_string(index) + "/device";
    // Drivers that report their dedicated memory (amdgpu, and others through the same attribute).
    const auto vram = read_whole_file(device / "mem_info_vram_total");
    if (!vram) continue;
    const auto bytes = leading_u64(trim_ascii(*vram));
    if (!bytes) continue;
    std::string name;
    if (const auto product = read_whole_file(device / "product_name")) name = trim_ascii(*product);
    if (name.empty()) {
      std::string driver, pci_id;
      std::istringstream uevent(read_whole_file(device / "uevent").value_or(""));
      for (std::string line; std::getline(uevent, line);) {
        if (line.starts_with("DRIVER=")) driver = line.substr(7);
        if (line.starts_with("PCI_ID=")) pci_id = line.substr(7);
      }
      if (driver.empty()) continue;
      name = pci_id.empty() ? driver : driver + " " + pci_id;
    }
    adapters.push_back({std::move(name), *bytes});
  }
  return adapters;
}

std::filesystem::path executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

long current_thread_os_id() { return static_cast<long>(::syscall(SYS_gettid)); }

}  // namespace zarvok::platform
