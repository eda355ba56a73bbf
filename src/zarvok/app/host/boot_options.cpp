#include "zarvok/app/host/boot_options.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/env.hpp"
#include "base/strings.hpp"
#include "base/unicode_space.hpp"
#include "base/utf8.hpp"
#include "zarvok/app/host/preferences_file.hpp"
#include "zarvok/app/host/settings.hpp"

namespace zarvok::app {

namespace {

// A command line the game cannot start from.
std::unexpected<HostError> command_line_error(std::string message) {
  return host_error(HostError::Kind::CommandLine, std::move(message));
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return base::parse_uint<std::uint32_t>(text);
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::int64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// A decimal floating-point number; out-of-range magnitudes read as infinity (or zero), which callers refuse or
// accept by their own rules.
std::optional<float> parse_f32(std::string_view text) {
  std::string_view body = text;
  if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
  if (body.empty() || body.starts_with('+') || body.starts_with('-')) return std::nullopt;
  const bool negative = text.starts_with('-');
  float value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    const std::string copy(body);
    const double wide = std::strtod(copy.c_str(), nullptr);
    value = std::abs(wide) >= 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::pair<std::string_view, std::optional<std::string_view>> split_once(std::string_view text, char sep) {
  const std::size_t at = text.find(sep);
  if (at == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, at), text.substr(at + 1)};
}

bool supported_virtual_key(std::int32_t code) {
  const auto in = [code](int lo, int hi) { return code >= lo && code <= hi; };
  return code == 8 || code == 9 || code == 13 || in(16, 20) || code == 27 || in(32, 40) || in(44, 46) || in(48, 57) ||
         in(65, 90) || in(96, 107) || in(109, 123) || code == 144 || code == 145 || in(186, 192) || in(219, 222) ||
         code == 226;
}

HostResult<KeyFixture> parse_key(std::string_view value) {
  const auto [frame_text, rest] = split_once(value, ':');
  if (!rest) return command_line_error("expected --key frame:W|VK|LMB|RMB:down|up");
  const auto [key_text, state] = split_once(*rest, ':');
  if (!state) return command_line_error("expected --key frame:W|VK|LMB|RMB:down|up");
  KeyFixture key;
  const auto frame = parse_u32(frame_text);
  if (!frame || *frame == 0) return command_line_error("invalid key frame");
  key.frame = *frame;
  if (*state == "down") {
    key.pressed = true;
  } else if (*state != "up") {
    return command_line_error("key state must be down or up");
  }
  if (key_text.size() == 1 && std::isalnum(static_cast<unsigned char>(key_text[0]))) {
    key.kind = KeyInputKind::Keyboard;
    key.virtual_key = std::toupper(static_cast<unsigned char>(key_text[0]));
  } else if (key_text == "LMB" || key_text == "RMB") {
    key.kind = KeyInputKind::MouseButton;
    key.mouse_button = key_text == "LMB" ? 0 : 1;
    return key;
  } else if (const auto code = parse_i32(key_text)) {
    key.kind = KeyInputKind::Keyboard;
    key.virtual_key = *code;
  } else {
    return command_line_error("invalid key code");
  }
  if (!supported_virtual_key(key.virtual_key)) return command_line_error("unsupported native virtual key code");
  return key;
}

HostResult<ClickFixture> parse_click(std::string_view value) {
  const auto [frame_text, rest] = split_once(value, ':');
  if (!rest) return command_line_error("expected --click frame:x,y");
  const auto [x_text, y_text] = split_once(*rest, ',');
  if (!y_text) return command_line_error("expected --click frame:x,y");
  const auto frame = parse_u32(frame_text);
  if (!frame) return command_line_error("invalid click frame");
  const auto x = parse_f32(x_text);
  if (!x) return command_line_error("invalid click x");
  const auto y = parse_f32(*y_text);
  if (!y) return command_line_error("invalid click y");
  if (!std::isfinite(*x) || !std::isfinite(*y)) return command_line_error("invalid click coordinates");
  return ClickFixture{*frame, *x, *y};
}

HostResult<WheelFixture> parse_wheel(std::string_view value) {
  const auto [frame_text, rest] = split_once(value, ':');
  const auto parts = rest ? base::split(*rest, ',') : std::vector<std::string_view>{};
  if (parts.size() != 3) return command_line_error("expected --wheel frame:x,y,notches");
  const auto frame = parse_u32(frame_text);
  if (!frame) return command_line_error("invalid wheel frame");
  const auto x = parse_f32(parts[0]);
  if (!x || !std::isfinite(*x)) return command_line_error("invalid wheel x");
  const auto y = parse_f32(parts[1]);
  if (!y || !std::isfinite(*y)) return command_line_error("invalid wheel y");
  const auto notches = parse_i32(parts[2]);
  if (!notches) return command_line_error("invalid wheel notches");
  return WheelFixture{*frame, *x, *y, *notches};
}

HostResult<DragFixture> parse_drag(std::string_view value) {
  const auto [frame_text, rest] = split_once(value, ':');
  if (!rest) return command_line_error("expected --drag frame:x1,y1,x2,y2");
  const auto frame = parse_u32(frame_text);
  // The drag plays over 32 frames, so the last of them must still be a 32-bit frame number.
  if (!frame || *frame == 0 || *frame > std::numeric_limits<std::uint32_t>::max() - 31) {
    return command_line_error("invalid drag frame");
  }
  std::vector<float> coords;
  for (std::string_view part : base::split(*rest, ',')) {
    const auto number = parse_f32(part);
    if (!number) return command_line_error("invalid drag coordinates");
    coords.push_back(*number);
  }
  if (coords.size() != 4) return command_line_error("expected four drag coordinates");
  for (float c : coords) {
    if (!std::isfinite(c)) return command_line_error("invalid drag coordinates");
  }
  return DragFixture{*frame, coords[0], coords[1], coords[2], coords[3]};
}

HostResult<TextFixture> parse_text(std::string_view value) {
  const auto [frame_text, text] = split_once(value, ':');
  if (!text) return command_line_error("expected --text frame:text");
  if (text->size() > kTextFixtureLimit) return command_line_error("capture text input exceeds limit");
  const auto frame = parse_u32(frame_text);
  if (!frame) return command_line_error("invalid text frame");
  return TextFixture{*frame, std::string(*text)};
}

std::string env_utf8(std::string_view name) {
  const auto text = base::env_text(name);
  return text && base::utf8_valid(*text) ? *text : std::string();
}

}  // namespace

BootEnvironment BootEnvironment::from_process() {
  return {env_utf8("ZARVOK_BACKEND"), env_utf8("ZARVOK_MANIFEST_SHA256")};
}

HostResult<GpuBackends> parse_gpu_backend(std::string_view name) {
  const std::string lower = base::ascii_lower(base::trim_unicode_space(name));
  if (lower.empty() || lower == "auto" || lower == "dx12" || lower == "d3d12" || lower == "directx" ||
      lower == "directx12") {
    return kBackendDx12;
  }
  if (lower == "vk" || lower == "vulkan") return kBackendVulkan;
  if (lower == "gl" || lower == "gles" || lower == "opengl") return kBackendGl;
  if (lower == "metal") return kBackendMetal;
  return command_line_error(fmt::format("unknown graphics API {}", name));
}

GpuBackends backend_from_render_api(std::optional<std::int64_t> render_api) {
  return render_api == 1 ? kBackendVulkan : kBackendDx12;
}

HostResult<BootOptions> parse_boot_options(std::span<const std::string> args) {
  return parse_boot_options(args, BootEnvironment::from_process());
}

HostResult<BootOptions> parse_boot_options(std::span<const std::string> args, const BootEnvironment& env) {
  BootOptions options;
  auto backend = parse_gpu_backend(env.backend);
  if (!backend) return std::unexpected(std::move(backend.error()));
  options.backend = *backend;
  options.backend_chosen = !base::trim_unicode_space(env.backend).empty();
  options.manifest = env.manifest;

  bool asset_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--windowed") {
      options.windowed = true;
      continue;
    }
    if (option == "--real-time") {
      options.real_time = true;
      continue;
    }
    if (i + 1 >= args.size()) return command_line_error(fmt::format("{} requires a value", option));
    const std::string& value = args[++i];

    if (option == "--root" || option == "--pacote") {
      if (asset_given) return command_line_error("choose one asset location: --root or --pacote");
      asset_given = true;
      options.asset_location = value;
      options.packed = option == "--pacote";
    } else if (option == "--home") {
      options.home = value;
    } else if (option == "--online") {
      options.online = value;
    } else if (option == "--manifest") {
      options.manifest = value;
    } else if (option == "--account") {
      options.account = value;
    } else if (option == "--backend") {
      auto chosen = parse_gpu_backend(value);
      if (!chosen) return std::unexpected(std::move(chosen.error()));
      options.backend = *chosen;
      options.backend_chosen = true;
    } else if (option == "--frames") {
      const auto frames = parse_u32(value);
      if (!frames || *frames == 0) return command_line_error("invalid frame count");
      options.frames = *frames;
    } else if (option == "--size") {
      const auto [w, h] = split_once(value, 'x');
      if (!h) return command_line_error("expected --size WxH");
      const auto width = parse_u32(w);
      if (!width) return command_line_error("invalid width");
      const auto height = parse_u32(*h);
      if (!height) return command_line_error("invalid height");
      if (*width == 0 || *height == 0) return command_line_error("window size must be positive");
      options.window_width = *width;
      options.window_height = *height;
      options.size_given = true;
    } else if (option == "--screenshot") {
      options.screenshot = value;
    } else if (option == "--makeup-out") {
      options.makeup_out = value;
    } else if (option == "--state-out") {
      options.state_out = value;
    } else if (option == "--seek-items") {
      const auto [from_text, to_text] = split_once(value, ':');
      if (!to_text) return command_line_error("expected --seek-items from:to");
      const auto from = parse_u32(from_text);
      const auto to = parse_u32(*to_text);
      if (!from || !to || *to < *from) return command_line_error("invalid --seek-items frames");
      options.seek_items = std::pair(*from, *to);
    } else if (option == "--key") {
      auto key = parse_key(value);
      if (!key) return std::unexpected(std::move(key.error()));
      options.keys.push_back(*key);
    } else if (option == "--click") {
      auto click = parse_click(value);
      if (!click) return std::unexpected(std::move(click.error()));
      options.clicks.push_back(*click);
    } else if (option == "--wheel") {
      auto wheel = parse_wheel(value);
      if (!wheel) return std::unexpected(std::move(wheel.error()));
      options.wheels.push_back(*wheel);
    } else if (option == "--drag") {
      auto drag = parse_drag(value);
      if (!drag) return std::unexpected(std::move(drag.error()));
      options.drags.push_back(*drag);
    } else if (option == "--text") {
      auto text = parse_text(value);
      if (!text) return std::unexpected(std::move(text.error()));
      options.texts.push_back(std::move(*text));
    } else {
      return command_line_error(fmt::format("unknown native option {}", option));
    }
  }

  if (options.asset_location.empty() || options.home.empty() || options.online.empty()) {
    return command_line_error(
        "native boot requires --root <assets> or --pacote <dados>, --home <writable folder> and --online <Quandel "
        "gateway>");
  }
  if ((options.screenshot || options.makeup_out) && !options.frames) {
    return command_line_error("image captures require --frames");
  }
  if ((!options.texts.empty() || !options.drags.empty() || !options.wheels.empty() || options.seek_items) &&
      !options.frames) {
    return command_line_error("input fixtures require --frames");
  }
  if (!options.keys.empty()) {
    if (!options.frames) return command_line_error("key input fixtures require --frames");
    for (const KeyFixture& key : options.keys) {
      if (key.frame < 1 || key.frame > *options.frames) {
        return command_line_error("key frame must be within 1..=--frames");
      }
    }
  }

  std::string config_text;
  if (auto read = read_config_text(options.home / "config.ini"); read && *read) config_text = std::move(**read);
  const IniDocument config = ini_parse(config_text);
  if (!options.backend_chosen) {
    options.backend = backend_from_render_api(ini_get_int(config, "graphic_setting", "zarvok_render_api"));
  }
  const auto vsync = ini_get_int(config, "graphic_setting", "zarvok_vsync");
  options.vsync = vsync && *vsync >= 0 && *vsync <= 2 ? static_cast<std::uint8_t>(*vsync) : 0;
  return options;
}

}  // namespace zarvok::app
