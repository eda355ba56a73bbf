// `Native`: the one record that owns every feature's state for the whole run, and its residence in the world.
//
// `Native` lives in the engine world inside `NativeSlot`, a main-thread resource. `frame` takes it out at the start
// of every frame and puts it back at the end; every other system borrows it in place through the slot, and finding
// the slot empty is a broken invariant that stops the program. `Native` is large and never copied: it moves as one
// owning pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/system.hpp"
#include "engine/world.hpp"

namespace zarvok::app {

// The player's frame-rate limit, in frames per second; 0 means no limit.
struct FrameRateSection {
  std::uint32_t limit = 0;
};

struct Native {
  FrameRateSection frame_rate;
  // The latest error of a Native step; a new text replaces the old.
  std::optional<std::string> failure;

  Native() = default;
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
};

struct NativeSlot {
  std::unique_ptr<Native> native;
};

inline constexpr const char* kNativeOutOfWorld = "Native is out of the world only inside frame()";

// Take-out, the first step of `frame`: empties the slot (marking it changed) and returns the value; nothing when
// the world has no slot or the slot is empty.
std::unique_ptr<Native> take_native(engine::World& world);

// Put-back, the last step of `frame`: stores the frame's value in the slot (a value found there is dropped
// first), then takes the marks "j:fim" and "u". Stops the program when the slot resource is gone.
void put_native_back(engine::World& world, std::unique_ptr<Native> native);

// Borrowing outside `frame`: the slot's value; stops the program with kNativeOutOfWorld when the slot is empty.
Native& borrow_native(NativeSlot& slot);
inline Native& borrow_native(engine::NonSendMut<NativeSlot>& slot) { return borrow_native(*slot); }

// Switches every schedule of the world to a fresh single-threaded executor, to be prepared again on its next run.
// A world without schedules is left unchanged.
void use_single_threaded_schedules(engine::World& world);

}  // namespace zarvok::app
