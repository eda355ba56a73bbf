// Messages (events between systems): a store per type, read through cursors.
//
// Every reader owns its own cursor, so one reader consuming the store never hides a message from another.
// A message stays readable during the frame it was written in and the next one; `update` (run once per frame
// in First by the app) drops what is older.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace zarvok::engine {

template <class T>
class Messages {
 public:
  void write(T message) { entries_.push_back(Entry{next_id_++, std::move(message)}); }
  // Ends a frame: messages written before the previous update are dropped.
  void update() {
    while (!entries_.empty() && entries_.front().id < frame_start_) entries_.pop_front();
    frame_start_ = next_id_;
  }
  void clear() {
    entries_.clear();
    frame_start_ = next_id_;
  }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::uint64_t next_id() const { return next_id_; }

  // Messages with an id at or above `from`, oldest first.
  template <class Fn>
  void for_each_from(std::uint64_t from, Fn&& fn) const {
    for (const Entry& e : entries_) {
      if (e.id >= from) fn(e.value);
    }
  }

 private:
  struct Entry {
    std::uint64_t id;
    T value;
  };
  std::deque<Entry> entries_;
  std::uint64_t next_id_ = 0;
  std::uint64_t frame_start_ = 0;
};

// One reader's position in a message store.
template <class T>
class MessageCursor {
 public:
  // The messages this cursor has not seen yet, oldest first; they count as seen afterwards.
  std::vector<const T*> read(const Messages<T>& messages) {
    std::vector<const T*> out;
    messages.for_each_from(next_, [&](const T& m) { out.push_back(&m); });
    next_ = messages.next_id();
    return out;
  }
  // Marks everything written so far as seen.
  void clear(const Messages<T>& messages) { next_ = messages.next_id(); }

 private:
  std::uint64_t next_ = 0;
};

}  // namespace zarvok::engine
