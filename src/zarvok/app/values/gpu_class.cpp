#include "zarvok/app/values/gpu_class.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <expected>
#include <vector>

#include "base/embedded.hpp"
#include "base/lazy.hpp"
#include "base/strings.hpp"
#include "base/unicode_space.hpp"
#include "base/utf8.hpp"
#include "zarvok/app/values/lazy_table.hpp"

namespace zarvok::app {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool in_range(std::optional<std::uint32_t> n, std::uint32_t lo, std::uint32_t hi) { return n && *n >= lo && *n <= hi; }
bool below(std::optional<std::uint32_t> n, std::uint32_t limit) { return n && *n < limit; }

void replace_all(std::string& text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// Words split at Unicode white space.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = base::utf8_next(text, pos);
    const bool space = base::is_unicode_space(c);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// The texts of the confirm dialog, by name; the embedded table has one line per text with its Portuguese,
// English and Spanish forms.
enum SummaryText : std::size_t {
  kPc,
  kNoAdapter,
  kRecommended,
  kConfigured,
  kLightMode,
  kOn,
  kOff,
  kGraphics,
  kQuality0,  // then the other three qualities
  kResolution = kQuality0 + 4,
  kDistance,
  kMedium,
  kLow,
  kConfiguredNote,
  kApply0,  // then the other two ways of applying
  kSummaryTextCount = kApply0 + 3,
};

constexpr std::array<std::string_view, kSummaryTextCount> kSummaryTextNames = {
    "pc",           "no_adapter",      "recommended", "configured", "light_mode",      "on",
    "off",          "graphics",        "quality_0",   "quality_1",  "quality_2",       "quality_3",
    "resolution",   "distance",        "medium",      "low",        "configured_note", "apply_now",
    "apply_reopen", "apply_next_start"};

using SummaryTexts = std::array<std::string_view, kSummaryTextCount>;
enum SummaryLanguage : std::size_t { kPortuguese, kEnglish, kSpanish, kSummaryLanguageCount };

// Texts point into the embedded file, which is kept for the run.
std::expected<std::array<SummaryTexts, kSummaryLanguageCount>, std::string> load_summary_texts() {
  constexpr std::string_view kPath = "tables/pc_summary_texts.tsv";
  std::array<SummaryTexts, kSummaryLanguageCount> texts{};
  std::array<bool, kSummaryTextCount> seen{};
  auto read =
      for_each_embedded_row("pc summary texts", kPath, [&](std::string_view line) -> std::expected<void, std::string> {
        const std::vector<std::string_view> cells = base::split(line, '\t');
        const auto name = std::find(kSummaryTextNames.begin(), kSummaryTextNames.end(), cells[0]);
        if (cells.size() != 1 + kSummaryLanguageCount || name == kSummaryTextNames.end() ||
            seen[static_cast<std::size_t>(name - kSummaryTextNames.begin())]) {
          return std::unexpected("not a text of its own in three languages");
        }
        const auto index = static_cast<std::size_t>(name - kSummaryTextNames.begin());
        seen[index] = true;
        for (std::size_t language = 0; language < kSummaryLanguageCount; ++language)
          texts[language][index] = cells[1 + language];
        return {};
      });
  if (!read) return std::unexpected(std::move(read.error()));
  for (std::size_t i = 0; i < kSummaryTextCount; ++i) {
    if (!seen[i]) return std::unexpected(fmt::format("pc summary texts: {} lacks \"{}\"", kPath, kSummaryTextNames[i]));
  }
  return texts;
}

base::Lazy<std::array<SummaryTexts, kSummaryLanguageCount>> summary_texts(load_summary_texts);

std::uint32_t normalise_rate(std::uint32_t rate) {
  switch (rate) {
    case 0:
    case 1:
    case 59:
      return 60;
    case 119:
      return 120;
    case 143:
      return 144;
    case 164:
      return 165;
    case 239:
      return 240;
    default:
      return rate;
  }
}

}  // namespace

std::string_view gpu_class_label(GpuClass c) {
  switch (c) {
    case GpuClass::Software:
      return "software (sem placa de vídeo)";
    case GpuClass::Weak:
      return "fraco";
    case GpuClass::Normal:
      return "normal";
  }
  return "normal";
}

std::optional<std::uint32_t> number_after(std::string_view text, std::string_view pattern) {
  const std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + pattern.size();
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

GpuClass classify_gpu(std::string_view name, std::uint8_t device_type) {
  const std::string n = base::ascii_lower(name);
  for (std::string_view software : {"basic render", "llvmpipe", "softpipe", "swiftshader", "warp"}) {
    if (contains(n, software)) return GpuClass::Software;
  }
  if (device_type == 3) return GpuClass::Weak;
  if (device_type == 4) return GpuClass::Software;
  if (contains(n, "geforce") || contains(n, "nvidia") || contains(n, "quadro")) {
    const bool low_gt = below(number_after(n, "gt "), 1000) && !contains(n, "gtx");
    const auto geforce = number_after(n, "geforce ");
    const bool legacy = in_range(geforce, 8000, 9999) || in_range(geforce, 100, 999) || contains(n, "geforce 210");
    if (contains(n, "nvs ") || contains(n, "quadro fx")) return GpuClass::Weak;
    if (low_gt || legacy || below(number_after(n, "quadro k"), 2000)) return GpuClass::Weak;
    return below(number_after(n, "mx"), 200) ? GpuClass::Weak : GpuClass::Normal;
  }
  if (contains(n, "radeon") || contains(n, "amd") || contains(n, "ati ")) {
    const auto hd = number_after(n, "hd ");
    if (in_range(hd, 2000, 8999) && *hd % 1000 < 600) return GpuClass::Weak;
    if (in_range(number_after(n, "r5 "), 200, 499)) return GpuClass::Weak;
    return GpuClass::Normal;
  }
  if (contains(n, "intel")) {
    return contains(n, "arc") || contains(n, "iris(r) xe") || contains(n, "iris xe") ? GpuClass::Normal
                                                                                     : GpuClass::Weak;
  }
  return GpuClass::Normal;
}

std::string short_hardware_name(std::string_view name) {
  const std::size_t at = name.find(" @ ");
  if (at != std::string_view::npos) name = name.substr(0, at);
  std::string out;
  for (std::string_view word : split_words(name)) {
    if (word == "CPU" || word == "NVIDIA" || word == "Series" || word == "Graphics" || word == "Processor") continue;
    if (word.size() >= 5 && word.ends_with("-Core")) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  replace_all(out, "(R)");
  replace_all(out, "(TM)");
  replace_all(out, "(tm)");
  return out;
}

std::string pc_profile_summary(const PcProfileView& profile, const ProposedGraphics& proposed, bool configured,
                               std::uint8_t apply_mode, std::string_view language_tag) {
  const SummaryTexts& t = (*summary_texts)[language_tag == "en-us"   ? kEnglish
                                           : language_tag == "es-es" ? kSpanish
                                                                     : kPortuguese];

  const std::uint64_t memory_gb = profile.memory_mib / 1024 + (profile.memory_mib % 1024 != 0 ? 1 : 0);
  const GpuAdapter* adapter = nullptr;
  if (proposed.backend == 1 && profile.vulkan_adapter) {
    adapter = &*profile.vulkan_adapter;
  } else if (profile.d3d12_adapter) {
    adapter = &*profile.d3d12_adapter;
  }
  const std::string adapter_text = adapter && classify_gpu(adapter->name, adapter->device_type) != GpuClass::Software
                                       ? short_hardware_name(adapter->name)
                                       : std::string(t[kNoAdapter]);

  std::string monitor_note;
  if (profile.monitor_refresh_hz && profile.desktop_refresh_hz != 0) {
    const std::uint32_t monitor = normalise_rate(*profile.monitor_refresh_hz);
    if (monitor > normalise_rate(profile.desktop_refresh_hz)) monitor_note = fmt::format(" (monitor {} Hz)", monitor);
  }
  const std::string view = proposed.resolution_3d > 0
                               ? fmt::format("{} {}", t[kResolution], proposed.resolution_3d)
                               : fmt::format("{} {}", t[kDistance], t[proposed.medium_view_distance ? kMedium : kLow]);
  const std::int64_t quality = std::clamp<std::int64_t>(proposed.quality, 0, 3);
  const std::string_view apply_note = t[configured ? kConfiguredNote : kApply0 + std::min<std::uint8_t>(apply_mode, 2)];

  return fmt::format("{} {} GB \u00b7 {} \u00b7 {}\n{} {} {} \u00b7 {} {}\n{} FPS{} \u00b7 {} \u00b7 {}\n{}", t[kPc],
                     memory_gb, short_hardware_name(profile.processor), adapter_text,
                     t[configured ? kConfigured : kRecommended], t[kLightMode], t[proposed.light_mode ? kOn : kOff],
                     t[kGraphics], t[kQuality0 + static_cast<std::size_t>(quality)], proposed.fps_limit, monitor_note,
                     proposed.backend == 1 ? "Vulkan" : "DirectX 12", view, apply_note);
}

}  // namespace zarvok::app
