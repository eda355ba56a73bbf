#include "quandel/codec/wire_value.hpp"

#include <algorithm>

namespace quandel::codec {

WireValue WireValue::Text(std::string_view v) {
  WireValue w(WireKind::Text);
  w.payload_.text = std::string_view();
  if (!v.empty()) {
    char* run = new char[v.size()];
    std::memcpy(run, v.data(), v.size());
    w.payload_.text = std::string_view(run, v.size());
    w.owning_ = true;
  }
  return w;
}

WireValue WireValue::bytes_of(std::span<const std::uint8_t> v) {
  WireValue w(WireKind::Bytes);
  w.payload_.bytes = std::span<const std::uint8_t>();
  if (!v.empty()) {
    auto* run = new std::uint8_t[v.size()];
    std::memcpy(run, v.data(), v.size());
    w.payload_.bytes = std::span<const std::uint8_t>(run, v.size());
    w.owning_ = true;
  }
  return w;
}

WireValue WireValue::sequence(WireKind k, std::vector<WireValue> values) {
  WireValue w(k);
  w.payload_.items = WireItems();
  if (!values.empty()) {
    auto* run = new WireValue[values.size()];
    std::move(values.begin(), values.end(), run);
    w.payload_.items = WireItems(run, values.size());
    w.owning_ = true;
  }
  return w;
}

void WireValue::copy_from(const WireValue& other) {
  kind_ = other.kind_;
  owning_ = false;
  payload_ = other.payload_;
  switch (other.kind_) {
    case WireKind::Text:
      if (!other.payload_.text.empty()) *this = Text(other.payload_.text);
      return;
    case WireKind::Bytes:
      if (!other.payload_.bytes.empty()) *this = bytes_of(other.payload_.bytes);
      return;
    case WireKind::List:
    case WireKind::Struct: {
      const WireItems& from = other.payload_.items;
      if (from.empty()) return;
      auto* run = new WireValue[from.size()];
      std::copy(from.begin(), from.end(), run);
      payload_.items = WireItems(run, from.size());
      owning_ = true;
      return;
    }
    default:
      return;
  }
}

void WireValue::release_run() noexcept {
  switch (kind_) {
    case WireKind::Text:
      delete[] payload_.text.data();
      break;
    case WireKind::Bytes:
      delete[] payload_.bytes.data();
      break;
    case WireKind::List:
    case WireKind::Struct:
      delete[] payload_.items.data();
      break;
    default:
      break;
  }
  owning_ = false;
}

bool operator==(const WireItems& a, const WireItems& b) { return std::ranges::equal(a, b); }

bool operator==(const WireValue& a, const WireValue& b) {
  if (a.kind_ != b.kind_) return false;
  const auto& x = a.payload_;
  const auto& y = b.payload_;
  switch (a.kind_) {
    case WireKind::Int:
      return x.i == y.i;
    case WireKind::UInt:
      return x.u == y.u;
    case WireKind::Float:
      return x.f == y.f;
    case WireKind::Text:
      return x.text == y.text;
    case WireKind::Bytes:
      return std::ranges::equal(x.bytes, y.bytes);
    case WireKind::Vector2:
      return x.v2 == y.v2;
    case WireKind::Vector3:
      return x.v3 == y.v3;
    case WireKind::Rotation:
      return x.rot == y.rot;
    case WireKind::List:
    case WireKind::Struct:
      return x.items == y.items;
  }
  return false;
}

}  // namespace quandel::codec
