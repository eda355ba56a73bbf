// Copying little-endian arrays out of a (possibly unaligned) file image in one pass, straight into the
// result's storage: a std::vector built from this iterator range is allocated once and written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

namespace zarvok::formats {

template <class T>
class LeIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = T;

  LeIterator() = default;
  explicit LeIterator(const std::uint8_t* p) : p_(p) {}

  T operator*() const {
    T v;
    std::memcpy(&v, p_, sizeof(T));
    return v;
  }
  T operator[](difference_type i) const { return *(*this + i); }
  LeIterator& operator++() {
    p_ += sizeof(T);
    return *this;
  }
  LeIterator operator++(int) {
    LeIterator old = *this;
    ++*this;
    return old;
  }
  LeIterator& operator--() {
    p_ -= sizeof(T);
    return *this;
  }
  LeIterator operator--(int) {
    LeIterator old = *this;
    --*this;
    return old;
  }
  LeIterator& operator+=(difference_type n) {
    p_ += n * static_cast<difference_type>(sizeof(T));
    return *this;
  }
  LeIterator& operator-=(difference_type n) { return *this += -n; }
  friend LeIterator operator+(LeIterator it, difference_type n) { return it += n; }
  friend LeIterator operator+(difference_type n, LeIterator it) { return it += n; }
  friend LeIterator operator-(LeIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const LeIterator& a, const LeIterator& b) {
    return (a.p_ - b.p_) / static_cast<difference_type>(sizeof(T));
  }
  friend bool operator==(const LeIterator& a, const LeIterator& b) { return a.p_ == b.p_; }
  friend auto operator<=>(const LeIterator& a, const LeIterator& b) { return a.p_ <=> b.p_; }

 private:
  const std::uint8_t* p_ = nullptr;
};

// The elements of type From stored in raw (whose size is a multiple of sizeof(From)), converted to To.
template <class To, class From = To>
std::vector<To> le_vector(std::span<const std::uint8_t> raw) {
  return std::vector<To>(LeIterator<From>(raw.data()), LeIterator<From>(raw.data() + raw.size()));
}

// Appends the elements of type From stored in raw to out.
template <class To, class From = To>
void le_append(std::vector<To>& out, std::span<const std::uint8_t> raw) {
  out.insert(out.end(), LeIterator<From>(raw.data()), LeIterator<From>(raw.data() + raw.size()));
}

}  // namespace zarvok::formats
