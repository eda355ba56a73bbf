#include "base/json.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

#include "base/json_internal.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"

namespace zarvok::base {

// ---- the value ----

JsonNumber Json::signed_number(long long v) { return JsonNumber{fmt::format("{}", v)}; }
JsonNumber Json::unsigned_number(unsigned long long v) { return JsonNumber{fmt::format("{}", v)}; }

Json::Json(double v) {
  if (!std::isfinite(v)) return;  // null
  std::string text = fmt::format("{}", v);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  value_.emplace<JsonNumber>(std::move(text));
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number that starts at text[0], or 0 when no valid number starts there. The number ends
// where the grammar ends (the caller checks what follows).
std::size_t scan_number(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i >= n || !is_digit(text[i])) return 0;
  if (text[i] == '0') {
    ++i;
  } else {
    while (i < n && is_digit(text[i])) ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (i >= n || !is_digit(text[i])) return 0;
    while (i < n && is_digit(text[i])) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || !is_digit(text[i])) return 0;
    while (i < n && is_digit(text[i])) ++i;
  }
  return i;
}

bool is_container(const Json& j) { return j.is_array() || j.is_object(); }

// Moves the non-empty containers held directly by `j` into `work`, leaving empty ones behind.
void move_nested(Json& j, std::vector<Json>& work) {
  if (JsonArray* a = j.as_array()) {
    for (Json& e : *a)
      if (is_container(e) && e.size() != 0) work.push_back(std::move(e));
  } else if (JsonObject* o = j.as_object()) {
    for (JsonMember& m : *o)
      if (is_container(m.value) && m.value.size() != 0) work.push_back(std::move(m.value));
  }
}

}  // namespace

// Where each key of an object's members sits: open addressing over the keys' hashes, a power of two in size
// and at most half full. Members are indexed in order, and catch_up() adds those appended since the last call.
class Json::KeyIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::size_t indexed() const { return indexed_; }

  void clear() {
    slots_.clear();
    indexed_ = 0;
  }

  void catch_up(const JsonObject& members) {
    if (indexed_ > members.size()) clear();
    if (members.size() * 2 > slots_.size()) grow(members.size() * 2);
    for (; indexed_ < members.size(); ++indexed_)
      place(slots_, Entry{hash(members[indexed_].key), static_cast<std::uint32_t>(indexed_ + 1)});
  }

  // The position of `key` among the indexed members, or npos.
  std::size_t find(const JsonObject& members, std::string_view key) const {
    if (slots_.empty()) return npos;
    const std::uint32_t h = hash(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
      const Entry entry = slots_[slot];
      if (entry.member == 0) return npos;
      if (entry.hash == h && members[entry.member - 1].key == key) return entry.member - 1;
    }
  }

 private:
  struct Entry {
    std::uint32_t hash = 0;    // of the key
    std::uint32_t member = 0;  // position + 1; 0 for a free slot
  };

  static std::uint32_t hash(std::string_view key) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
  }

  static void place(std::vector<Entry>& slots, Entry entry) {
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = entry.hash & mask;
    while (slots[slot].member != 0) slot = (slot + 1) & mask;
    slots[slot] = entry;
  }

  // Grows to at least `wanted` slots, placing the entries again by their kept hashes.
  void grow(std::size_t wanted) {
    std::size_t size = std::max<std::size_t>(64, slots_.size());
    while (size < wanted) size *= 2;
    std::vector<Entry> grown(size);
    for (const Entry& entry : slots_)
      if (entry.member != 0) place(grown, entry);
    slots_.swap(grown);
  }

  std::vector<Entry> slots_;
  std::size_t indexed_ = 0;
};

void Json::KeyIndexDeleter::operator()(KeyIndex* index) const noexcept { delete index; }

Json::Object& Json::Object::operator=(const Object& other) {
  if (this != &other) {
    members = other.members;
    index.reset();
  }
  return *this;
}

JsonObject* Json::as_object() {
  Object* o = value_.get_if<Object>();
  if (!o) return nullptr;
  o->index.reset();  // the caller may change keys
  return &o->members;
}

void Json::release_children() noexcept {
  JsonArray* array = as_array();
  JsonObject* object = as_object();
  if ((!array || array->empty()) && (!object || object->empty())) return;
  // Ordinary nesting is destroyed the ordinary way. Past a modest depth the nested containers are taken out
  // into a work list first, so no destructor below this one has more than one level to go, however deep the
  // value is.
  constexpr int kRecursionLimit = 128;
  thread_local int depth = 0;
  if (depth < kRecursionLimit) {
    ++depth;
    if (array) array->clear();
    if (object) object->clear();
    --depth;
    return;
  }
  std::vector<Json> work;
  move_nested(*this, work);
  while (!work.empty()) {
    Json item = std::move(work.back());
    work.pop_back();
    move_nested(item, work);
  }
}

Json::Json(const Json& other) {
  if (!is_container(other)) {
    value_ = other.value_;
    return;
  }
  std::vector<std::pair<const Json*, Json*>> work{{&other, this}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    if (const JsonArray* a = from->as_array()) {
      // The copy is sized once, so pointers to its elements stay valid while the work list holds them.
      JsonArray& dst = to->value_.emplace<JsonArray>(a->size());
      for (std::size_t i = 0; i < a->size(); ++i) work.emplace_back(&(*a)[i], &dst[i]);
    } else if (const JsonObject* o = from->as_object()) {
      JsonObject dst;
      dst.reserve(o->size());
      for (const JsonMember& m : *o) dst.push_back(JsonMember{m.key, Json()});
      JsonObject& placed = to->value_.emplace<Object>(std::move(dst)).members;
      for (std::size_t i = 0; i < o->size(); ++i) work.emplace_back(&(*o)[i].value, &placed[i].value);
    } else {
      to->value_ = from->value_;  // a scalar
    }
  }
}

Json& Json::operator=(const Json& other) {
  if (this != &other) {
    Json copy(other);
    value_.swap(copy.value_);
  }
  return *this;
}

Json& Json::operator=(Json&& other) noexcept {
  if (!is_container(*this)) {
    value_ = std::move(other.value_);
    return *this;
  }
  // `other` may live inside this value (a = std::move(a["x"])): take it out before the old value goes.
  Json taken(std::move(other));
  value_.swap(taken.value_);
  return *this;
}

bool operator==(const Json& a, const Json& b) {
  if (!is_container(a) || !is_container(b)) return a.value_ == b.value_;
  std::vector<std::pair<const Json*, const Json*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case JsonKind::null:
        break;
      case JsonKind::boolean:
        if (*x->as_bool() != *y->as_bool()) return false;
        break;
      case JsonKind::number:
        if (x->as_number()->text != y->as_number()->text) return false;
        break;
      case JsonKind::string:
        if (*x->as_string() != *y->as_string()) return false;
        break;
      case JsonKind::array: {
        const JsonArray& xa = *x->as_array();
        const JsonArray& ya = *y->as_array();
        if (xa.size() != ya.size()) return false;
        for (std::size_t i = 0; i < xa.size(); ++i) work.emplace_back(&xa[i], &ya[i]);
        break;
      }
      case JsonKind::object: {
        const JsonObject& xo = *x->as_object();
        const JsonObject& yo = *y->as_object();
        if (xo.size() != yo.size()) return false;
        for (std::size_t i = 0; i < xo.size(); ++i) {
          if (xo[i].key != yo[i].key) return false;
          work.emplace_back(&xo[i].value, &yo[i].value);
        }
        break;
      }
    }
  }
  return true;
}

std::optional<Json> Json::number_from_text(std::string_view text) {
  if (text.empty() || scan_number(text) != text.size()) return std::nullopt;
  return Json(JsonNumber{std::string(text)});
}

namespace {

// The integral number texts: -?(0|[1-9][0-9]*).
bool is_integral_text(std::string_view t) {
  return scan_number(t) == t.size() && t.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace

std::optional<std::int64_t> Json::as_i64() const {
  const JsonNumber* n = as_number();
  if (!n || !is_integral_text(n->text)) return std::nullopt;
  std::int64_t v = 0;
  const char* end = n->text.data() + n->text.size();
  auto [ptr, ec] = std::from_chars(n->text.data(), end, v);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> Json::as_u64() const {
  const JsonNumber* n = as_number();
  if (!n || !is_integral_text(n->text)) return std::nullopt;
  if (n->text == "-0") return 0;
  return parse_uint<std::uint64_t>(n->text);  // nothing for other negative numbers
}

std::optional<double> Json::as_f64() const {
  const JsonNumber* n = as_number();
  if (!n) return std::nullopt;
  // strtod in the C locale whatever the process locale is: the decimal point of JSON is always '.'.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(n->text.c_str(), nullptr, c_locale);
}

namespace {

// Objects up to this size are searched by a scan; set() indexes larger ones.
constexpr std::size_t kIndexedMembers = 16;

}  // namespace

std::size_t Json::member_position(std::string_view key) const {
  const Object& o = value_.get<Object>();
  if (o.index && o.index->indexed() == o.members.size()) return o.index->find(o.members, key);
  for (std::size_t i = 0; i < o.members.size(); ++i)
    if (o.members[i].key == key) return i;
  return KeyIndex::npos;
}

const Json* Json::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const std::size_t at = member_position(key);
  return at == KeyIndex::npos ? nullptr : &value_.get<Object>().members[at].value;
}

Json* Json::find(std::string_view key) { return const_cast<Json*>(std::as_const(*this).find(key)); }

Json& Json::set(std::string key, Json value) {
  if (!is_object()) value_.emplace<Object>();
  Object& o = value_.get<Object>();
  if (!o.index && o.members.size() >= kIndexedMembers) o.index.reset(new KeyIndex);
  if (o.index) o.index->catch_up(o.members);
  if (const std::size_t at = member_position(key); at != KeyIndex::npos) {
    o.members[at].value = std::move(value);
    return o.members[at].value;
  }
  o.members.push_back(JsonMember{std::move(key), std::move(value)});
  if (o.index) o.index->catch_up(o.members);
  return o.members.back().value;
}

bool Json::erase(std::string_view key) {
  if (!is_object()) return false;
  const std::size_t at = member_position(key);
  if (at == KeyIndex::npos) return false;
  Object& o = value_.get<Object>();
  o.members.erase(o.members.begin() + static_cast<std::ptrdiff_t>(at));
  o.index.reset();  // the members after it moved
  return true;
}

std::size_t Json::size() const {
  if (const JsonArray* a = as_array()) return a->size();
  if (const JsonObject* o = as_object()) return o->size();
  return 0;
}

Json& Json::push_back(Json value) {
  if (!is_array()) value_.emplace<JsonArray>();
  JsonArray& a = value_.get<JsonArray>();
  a.push_back(std::move(value));
  return a.back();
}

const Json* Json::at_path(std::string_view path) const {
  const Json* at = this;
  if (path.empty()) return at;
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (at->is_object()) {
      at = at->find(segment);
    } else if (const JsonArray* a = at->as_array()) {
      const std::optional<std::size_t> index = parse_uint<std::size_t>(segment);
      if (!index || *index >= a->size()) return nullptr;
      at = &(*a)[*index];
    } else {
      return nullptr;
    }
    if (!at) return nullptr;
    if (slash == std::string_view::npos) return at;
    path.remove_prefix(slash + 1);
  }
}

// ---- reading ----

std::string JsonError::to_string() const { return fmt::format("line {}, column {}: {}", line, column, message); }

namespace {

// A RapidJSON input stream over bytes with an explicit end: a NUL byte inside is a byte like any other to
// us, and Peek() gives '\0' only at the end (so the reader stops there; the caller checks the position).
struct ByteStream {
  using Ch = char;
  const char* begin;
  const char* cur;
  const char* end;

  Ch Peek() const { return cur == end ? '\0' : *cur; }
  Ch Take() { return cur == end ? '\0' : *cur++; }
  std::size_t Tell() const { return static_cast<std::size_t>(cur - begin); }
  // Write side of the stream concept; never used without in-situ parsing.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }
};

// A document is read in one of two modes. The fast read lets the reader copy string bytes unchecked and
// checks each finished string whole (most are plain ASCII, checked a word at a time): it accepts exactly the
// documents the exact read accepts and builds the same tree. The exact read has the reader validate UTF-8
// byte by byte as it goes; it runs only when the fast read stops, so that an error says what the reader says,
// where it says it.
enum class ReadMode : std::uint8_t { fast, exact };

constexpr unsigned kFastFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
constexpr unsigned kExactFlags = kFastFlags | rapidjson::kParseValidateEncodingFlag;

// The most elements a container reserves up front from the size of the one read before it at its depth.
constexpr std::size_t kMaxReserve = 1024;

// Bytes handed over by the reader, turned into a std::string where one is initialized from it: the string is
// then built in its final place (a member's key, a number's text) rather than built and moved there.
struct Text {
  const char* data;
  std::size_t size;
  operator std::string() const { return std::string(data, size); }
};

}  // namespace

// Lets the reader turn a null value into the value read in place, rather than build a value and move it in.
struct JsonReaderAccess {
  using Object = Json::Object;
  using KeyIndex = Json::KeyIndex;
  static auto& value(Json& j) { return j.value_; }
};

namespace {

// Builds the tree from the reader's events without recursion. Each open container is a frame holding the
// vector its elements or members are built in, in place; closing it hands them to its parent (see take()). A
// frame, once opened at a depth, is kept for the containers that follow at that depth, and the size of the
// last one closed there sizes the next (rows of a table mostly have the same number of members).
class TreeBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
 public:
  TreeBuilder(std::string_view original, const ByteStream& stream, const JsonReadOptions& options, ReadMode mode)
      : original_(original), stream_(stream), options_(options), mode_(mode) {}

  bool Null() { return put<std::nullptr_t>(nullptr); }
  bool Bool(bool b) { return put<bool>(b); }
  bool RawNumber(const char*, rapidjson::SizeType length, bool) {
    // Taken from the caller's bytes: the reader may be running over a copy with long numbers masked.
    const std::size_t end = stream_.Tell();
    return number(original_.substr(end - length, length));
  }
  // A number's text, as it stands in the caller's bytes.
  bool number(std::string_view text) { return put<JsonNumber>(Text{text.data(), text.size()}); }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    if (!check_text(std::string_view(s, length))) return false;
    return put<std::string>(s, std::size_t{length});
  }
  bool StartObject() { return open(true); }
  bool StartArray() { return open(false); }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    const std::string_view key(s, length);
    if (!check_text(key)) return false;
    Frame& f = frames_[depth_ - 1];
    const std::uint64_t bit = key_bit(key);
    const std::size_t existing = find_member(f, key, bit);
    if (existing != kNone) {
      if (options_.refuse_duplicate_keys) {
        std::string quoted;
        json_escape_string(quoted, key);
        return fail(JsonError::Kind::DuplicateKey, "duplicate key " + quoted, string_start());
      }
      // The value that follows replaces the earlier one in place.
      f.members[existing].value = Json();
      f.pending = existing;
      return true;
    }
    size_like_last(f.members, f.last_object_size);
    f.members.emplace_back(Text{s, length});
    f.pending = f.members.size() - 1;
    f.key_bits |= bit;
    if (f.index.indexed() != 0 || f.members.size() > kIndexedMembers) f.index.catch_up(f.members);
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    Frame& f = frames_[--depth_];
    f.last_object_size = f.members.size();
    f.index.clear();
    return put<JsonReaderAccess::Object>(take(f.members));
  }
  bool EndArray(rapidjson::SizeType) {
    Frame& f = frames_[--depth_];
    f.last_array_size = f.values.size();
    return put<JsonArray>(take(f.values));
  }

  Json take_root() { return std::move(root_); }
  // Set when a check of ours (not the reader's grammar) stopped the read.
  struct Failure {
    JsonError::Kind kind;
    std::string message;
    std::size_t offset;
  };
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  static constexpr std::size_t kNone = JsonReaderAccess::KeyIndex::npos;

  struct Frame {
    bool object = false;
    JsonArray values;                  // an array's elements
    JsonObject members;                // an object's members
    std::size_t pending = 0;           // the member whose value comes next
    JsonReaderAccess::KeyIndex index;  // empty until the object is large
    std::uint64_t key_bits = 0;        // key_bit() of every member: most new keys of a small object skip the scan
    std::size_t last_object_size = 0;  // sizes of the containers last closed at this depth
    std::size_t last_array_size = 0;
  };

  bool fail(JsonError::Kind kind, std::string message, std::size_t offset) {
    failure_.emplace(Failure{kind, std::move(message), offset});
    return false;
  }

  bool open(bool object) {
    if (depth_ >= options_.max_depth)
      return fail(JsonError::Kind::TooDeep,
                  fmt::format("Nesting of arrays and objects deeper than {}.", options_.max_depth), stream_.Tell());
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.object = object;
    f.key_bits = 0;
    return true;
  }

  // Room for about as many as the last container at this depth held, taken when the first one arrives (so
  // empty containers allocate nothing).
  template <typename Vector>
  static void size_like_last(Vector& v, std::size_t last) {
    if (v.capacity() == 0 && last > 1) v.reserve(std::min(last, kMaxReserve));
  }

  // The finished elements or members of a frame. When they (nearly) fill its vector, that vector itself: no
  // small container keeps room it does not use, no large one more than an eighth. Otherwise a vector of just
  // their number, and the frame keeps its room for the next container at this depth: one block per container
  // however far the guess was off, where growing and then shrinking would take several.
  template <typename Vector>
  static Vector take(Vector& built) {
    if (built.capacity() - built.size() <= built.size() / 8) return std::move(built);
    Vector exact(std::make_move_iterator(built.begin()), std::make_move_iterator(built.end()));
    built.clear();
    return exact;
  }

  // Builds a value of type T from `args` where the next value goes: the root, a new array element or the
  // pending member (null until now).
  template <typename T, typename... Args>
  bool put(Args&&... args) {
    Json* slot = &root_;
    if (depth_ != 0) {
      Frame& f = frames_[depth_ - 1];
      if (f.object) {
        slot = &f.members[f.pending].value;
      } else {
        size_like_last(f.values, f.last_array_size);
        slot = &f.values.emplace_back();
      }
    }
    JsonReaderAccess::value(*slot).template emplace<T>(std::forward<Args>(args)...);
    return true;
  }

  // Byte offset of the opening quote of the string the reader has just finished.
  std::size_t string_start() const {
    std::size_t i = stream_.Tell() - 1;  // the closing quote
    while (i > 0) {
      --i;
      if (original_[i] != '"') continue;
      std::size_t slashes = 0;
      while (slashes < i && original_[i - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
    }
    return 0;
  }

  // One of 64 bits picked by a key's length and end bytes: a key whose bit no member has set is new.
  static std::uint64_t key_bit(std::string_view key) {
    if (key.empty()) return 1;
    const unsigned h = static_cast<unsigned>(key.size()) * 131u + static_cast<unsigned char>(key.front()) * 31u +
                       static_cast<unsigned char>(key.back());
    return std::uint64_t{1} << (h & 63);
  }

  // Whether every byte is below 0x80, read a word at a time (the last word may overlap the one before).
  static bool all_ascii(std::string_view s) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::uint64_t bits = 0;
    if (n >= 8) {
      std::uint64_t word;
      for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::memcpy(&word, p + i, 8);
        bits |= word;
      }
      std::memcpy(&word, p + n - 8, 8);
      bits |= word;
    } else if (n >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, p, 4);
      std::memcpy(&tail, p + n - 4, 4);
      bits = head | tail;
    } else {
      for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
    }
    return (bits & 0x8080808080808080ull) == 0;
  }

  [[gnu::always_inline]] bool check_text(std::string_view s) {
    // The fast read stops at any string that is not well-formed UTF-8; the exact read then reports it. Escapes
    // decode to whole, valid sequences (but for an unpaired low surrogate, itself not valid), so the decoded
    // text is valid exactly when the bytes in the input are and no such escape was used.
    if (mode_ == ReadMode::fast) return all_ascii(s) || utf8_valid(s);
    // The exact read has validated the input, so an encoded surrogate in a decoded string can only come from
    // a \u escape of an unpaired low surrogate, which the reader lets through. No UTF-8 text can hold it.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] == '\xED' && static_cast<unsigned char>(s[i + 1]) >= 0xA0)
        return fail(JsonError::Kind::Syntax,
                    rapidjson::GetParseError_En(rapidjson::kParseErrorStringUnicodeSurrogateInvalid), string_start());
    }
    return true;
  }

  static std::size_t find_member(const Frame& f, std::string_view key, std::uint64_t bit) {
    if (f.index.indexed() != 0) return f.index.find(f.members, key);
    if ((f.key_bits & bit) == 0) return kNone;
    for (std::size_t i = 0; i < f.members.size(); ++i)
      if (f.members[i].key == key) return i;
    return kNone;
  }

  std::string_view original_;
  const ByteStream& stream_;
  const JsonReadOptions& options_;
  const ReadMode mode_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open
  std::size_t depth_ = 0;
  Json root_;
  std::optional<Failure> failure_;
};

// The reader of the common case: a hand-written parser, without recursion, that accepts only documents the
// RapidJSON read accepts and hands the builder the same events, so it builds the same tree. It gives up at
// anything out of the ordinary (any error, a string that is not UTF-8, a lone surrogate escape, nesting past
// the limit, a repeated key that is refused) and json_parse then reads the document with RapidJSON, whose
// errors are the ones reported. Giving up is always safe: it costs time, never a different result.
class QuickReader {
 public:
  // `stream` is the one the builder reports positions from: kept at the reading position before each event.
  QuickReader(ByteStream& stream, TreeBuilder& builder)
      : p_(stream.cur), end_(stream.end), stream_(stream), builder_(builder) {}

  bool read() {
    std::vector<bool> in_object;  // the open containers, innermost last
    skip_space();
  value:
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        stream_.cur = ++p_;
        if (!builder_.StartObject()) return false;
        skip_space();
        if (p_ != end_ && *p_ == '}') {
          ++p_;
          if (!builder_.EndObject(0)) return false;
          goto after_value;
        }
        in_object.push_back(true);
        goto key;
      case '[':
        stream_.cur = ++p_;
        if (!builder_.StartArray()) return false;
        skip_space();
        if (p_ != end_ && *p_ == ']') {
          ++p_;
          if (!builder_.EndArray(0)) return false;
          goto after_value;
        }
        in_object.push_back(false);
        goto value;
      case '"': {
        std::string_view s;
        if (!string(s) || !builder_.String(s.data(), static_cast<rapidjson::SizeType>(s.size()), true)) return false;
        goto after_value;
      }
      case 'n':
        if (!literal("null") || !builder_.Null()) return false;
        goto after_value;
      case 't':
        if (!literal("true") || !builder_.Bool(true)) return false;
        goto after_value;
      case 'f':
        if (!literal("false") || !builder_.Bool(false)) return false;
        goto after_value;
      default: {
        const std::size_t length = scan_number(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
        if (length == 0 || !builder_.number(std::string_view(p_, length))) return false;
        p_ += length;
        goto after_value;
      }
    }
  key:
    if (p_ == end_ || *p_ != '"') return false;
    {
      std::string_view k;
      if (!string(k) || !builder_.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()), true)) return false;
    }
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_space();
    goto value;
  after_value:
    skip_space();
    if (in_object.empty()) return p_ == end_;
    if (p_ == end_) return false;
    if (*p_ == ',') {
      ++p_;
      skip_space();
      if (in_object.back()) goto key;
      goto value;
    }
    if (*p_ != (in_object.back() ? '}' : ']')) return false;
    ++p_;
    if (!(in_object.back() ? builder_.EndObject(0) : builder_.EndArray(0))) return false;
    in_object.pop_back();
    goto after_value;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // A flag in the high bit of each of the eight bytes of `w` that is a quote, a backslash or a control
  // character. The lowest flag is always right; flags above it may be wrong.
  static std::uint64_t special_bytes(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    return zero_bytes(w ^ (ones * '"')) | zero_bytes(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & highs);
  }

  static bool is_special(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

  // Moves p_ to the first quote, backslash or control character from it on; false at the end of the input.
  bool find_special() {
    while (end_ - p_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p_, 8);
      if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
      if (const std::uint64_t flags = special_bytes(w); flags != 0) {
        p_ += std::countr_zero(flags) / 8;
        return true;
      }
      p_ += 8;
    }
    while (p_ != end_ && !is_special(*p_)) ++p_;
    return p_ != end_;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u" at p_; advances past them.
  bool hex4(unsigned& unit) {
    if (end_ - p_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(p_[i]);
      if (d < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(d);
    }
    p_ += 4;
    return true;
  }

  // A string from its opening quote: a view of the input when it has no escape, of the decoded text otherwise
  // (valid until the next string).
  bool string(std::string_view& out) {
    const char* start = ++p_;
    if (!find_special()) return false;
    if (*p_ == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p_ - start));
      stream_.cur = ++p_;
      return true;
    }
    if (*p_ != '\\') return false;  // a control character
    decoded_.assign(start, p_);
    while (p_ != end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        stream_.cur = ++p_;
        out = decoded_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        const char* run = p_;
        find_special();
        decoded_.append(run, p_);
        continue;
      }
      if (++p_ == end_) return false;
      switch (*p_++) {
        case '"':
          decoded_ += '"';
          break;
        case '\\':
          decoded_ += '\\';
          break;
        case '/':
          decoded_ += '/';
          break;
        case 'b':
          decoded_ += '\b';
          break;
        case 'f':
          decoded_ += '\f';
          break;
        case 'n':
          decoded_ += '\n';
          break;
        case 'r':
          decoded_ += '\r';
          break;
        case 't':
          decoded_ += '\t';
          break;
        case 'u': {
          unsigned unit = 0;
          if (!hex4(unit)) return false;
          char32_t cp = unit;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a lone low surrogate
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          utf8_append(decoded_, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  const char* p_;
  const char* end_;
  ByteStream& stream_;
  TreeBuilder& builder_;
  std::string decoded_;
};

JsonError make_error(std::string_view text, std::string message, std::size_t offset,
                     JsonError::Kind kind = JsonError::Kind::Syntax) {
  JsonError e;
  e.kind = kind;
  e.message = std::move(message);
  e.offset = std::min(offset, text.size());
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < e.offset; ++i) {
    if (text[i] == '\n') {
      ++e.line;
      line_start = i + 1;
    }
  }
  e.column = e.offset - line_start + 1;
  return e;
}

// RapidJSON refuses numbers outside the range of a double even when it hands them over as text. This copy
// of the input has every number of three or more characters after its sign (outside strings) replaced by a
// zero of the same length in exponent form ("0e000", "-0e00"), so the reader accepts them; the builder takes
// the real texts from the caller's bytes by offset. Only whole, valid numbers are replaced, and nothing can
// extend a replacement that could not extend the original: a zero in exponent form takes only more digits,
// and a digit never follows such a number (it would have been part of it). A fraction form would not do:
// "0.00" takes the "e15" that follows "1e52" in "1e52e15". So the copy holds exactly the numbers of the
// caller's text, and every error stays where it was, with its message.
std::string mask_numbers(std::string_view text) {
  std::string copy(text);
  const std::size_t n = copy.size();
  std::size_t i = 0;
  bool in_string = false;
  while (i < n) {
    const char c = copy[i];
    if (in_string) {
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
    } else if (c == '"') {
      in_string = true;
      ++i;
    } else if (c == '-' || is_digit(c)) {
      const std::size_t length = scan_number(std::string_view(copy).substr(i));
      if (length == 0) {
        ++i;
        continue;
      }
      const std::size_t digits_at = i + (c == '-' ? 1 : 0);
      const std::size_t end = i + length;
      if (end - digits_at >= 3) {
        copy[digits_at] = '0';
        copy[digits_at + 1] = 'e';
        for (std::size_t k = digits_at + 2; k < end; ++k) copy[k] = '0';
      }
      i = end;
    } else {
      ++i;
    }
  }
  return copy;
}

// Reads `bytes` (the caller's `text`, or a masked copy of it) into a tree.
std::expected<Json, JsonError> read_from(std::string_view text, std::string_view bytes, const JsonReadOptions& options,
                                         ReadMode mode, bool* number_too_big) {
  ByteStream stream{bytes.data(), bytes.data(), bytes.data() + bytes.size()};
  TreeBuilder builder(text, stream, options, mode);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result =
      mode == ReadMode::fast ? reader.Parse<kFastFlags>(stream, builder) : reader.Parse<kExactFlags>(stream, builder);
  if (result.IsError()) {
    if (const auto& failure = builder.failure())
      return std::unexpected(make_error(text, failure->message, failure->offset, failure->kind));
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) *number_too_big = true;
    return std::unexpected(make_error(text, rapidjson::GetParseError_En(result.Code()), result.Offset()));
  }
  // The reader stops at the first NUL it sees after the document; anything left is not white space.
  if (stream.Tell() != bytes.size()) {
    return std::unexpected(
        make_error(text, rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular), stream.Tell()));
  }
  return builder.take_root();
}

}  // namespace

std::expected<Json, JsonError> json_internal::parse_with_rapidjson(std::string_view text,
                                                                   const JsonReadOptions& options) {
  bool number_too_big = false;
  auto result = read_from(text, text, options, ReadMode::fast, &number_too_big);
  if (result) return result;
  // The fast read checks everything the exact one does, only each string at its end rather than byte by byte.
  // A number too long for the reader is therefore met by both, at the same place: read the masked copy.
  std::string masked;
  std::string_view bytes = text;
  if (number_too_big) {
    masked = mask_numbers(text);
    bytes = masked;
    result = read_from(text, bytes, options, ReadMode::fast, &number_too_big);
    if (result) return result;
  }
  return read_from(text, bytes, options, ReadMode::exact, &number_too_big);
}

std::expected<Json, JsonError> json_parse(std::string_view text, const JsonReadOptions& options) {
  {
    ByteStream stream{text.data(), text.data(), text.data() + text.size()};
    TreeBuilder builder(text, stream, options, ReadMode::fast);
    if (QuickReader(stream, builder).read()) return builder.take_root();
  }
  return json_internal::parse_with_rapidjson(text, options);
}

// ---- writing ----

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
  char buf[6] = {
      '\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(buf, sizeof buf);
}

}  // namespace

void json_escape_string(std::string& out, std::string_view s, const JsonWriteOptions& options) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  const auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && !(c == '/' && options.escape_slash)) {
      ++i;
      continue;
    }
    if (c == 0x7F && !options.ensure_ascii) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      flush();
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '/':
          out += "\\/";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          append_u_escape(out, c);
          break;
      }
      run = ++i;
      continue;
    }
    const Utf8Sequence seq = utf8_decode(s, i);
    if (!seq.valid) {
      // Invalid bytes are replaced one by one.
      flush();
      if (options.ensure_ascii) {
        append_u_escape(out, kReplacementChar);
      } else {
        out += kReplacementUtf8;
      }
      run = ++i;
      continue;
    }
    const char32_t cp = seq.value;
    const std::size_t length = seq.size;
    if (!options.ensure_ascii) {
      i += length;
      continue;
    }
    flush();
    if (cp >= 0x10000) {
      const unsigned v = cp - 0x10000;
      append_u_escape(out, 0xD800 + (v >> 10));
      append_u_escape(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_u_escape(out, cp);
    }
    i += length;
    run = i;
  }
  flush();
  out += '"';
}

void json_write_to(std::string& out, const Json& value, const JsonWriteOptions& options) {
  const auto write_string = [&](std::string_view s) {
    if (options.escape_string) {
      options.escape_string(out, s);
    } else {
      json_escape_string(out, s, options);
    }
  };
  struct Frame {
    const Json* container;
    std::size_t next;
  };
  std::vector<Frame> stack;
  // Writes a scalar or an empty container whole; opens any other container and pushes it.
  const auto begin_value = [&](const Json& v) {
    switch (v.kind()) {
      case JsonKind::null:
        out += "null";
        break;
      case JsonKind::boolean:
        out += *v.as_bool() ? "true" : "false";
        break;
      case JsonKind::number:
        out += v.as_number()->text;
        break;
      case JsonKind::string:
        write_string(*v.as_string());
        break;
      case JsonKind::array:
        if (v.size() == 0) {
          out += "[]";
        } else {
          out += '[';
          stack.push_back(Frame{&v, 0});
        }
        break;
      case JsonKind::object:
        if (v.size() == 0) {
          out += "{}";
        } else {
          out += '{';
          stack.push_back(Frame{&v, 0});
        }
        break;
    }
  };
  begin_value(value);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::size_t i = top.next++;
    if (const JsonArray* a = top.container->as_array()) {
      if (i == a->size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (i != 0) out += options.item_separator;
      begin_value((*a)[i]);  // may push: `top` is not used after this
    } else {
      const JsonObject& o = *top.container->as_object();
      if (i == o.size()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      if (i != 0) out += options.item_separator;
      write_string(o[i].key);
      out += options.key_separator;
      begin_value(o[i].value);
    }
  }
}

std::string json_write(const Json& value, const JsonWriteOptions& options) {
  std::string out;
  json_write_to(out, value, options);
  return out;
}

}  // namespace zarvok::base
