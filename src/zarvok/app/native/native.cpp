#include "zarvok/app/native/native.hpp"

#include "base/check.hpp"
#include "engine/profiler.hpp"
#include "engine/schedule.hpp"

namespace zarvok::app {

std::unique_ptr<Native> take_native(engine::World& world) {
  NativeSlot* slot = world.get_non_send_mut<NativeSlot>();
  if (!slot) return nullptr;
  return std::move(slot->native);
}

void put_native_back(engine::World& world, std::unique_ptr<Native> native) {
  NativeSlot* slot = world.get_non_send_mut<NativeSlot>();
  if (!slot) base::fatal("{}", engine::kNonSendMissing);
  slot->native.reset();
  slot->native = std::move(native);
  engine::profile_mark("j:fim");
  engine::profile_mark("u");
}

Native& borrow_native(NativeSlot& slot) {
  if (!slot.native) base::fatal("{}", kNativeOutOfWorld);
  return *slot.native;
}

void use_single_threaded_schedules(engine::World& world) {
  auto* schedules = world.get_resource_mut<engine::Schedules>();
  if (!schedules) return;
  schedules->for_each([](engine::Schedule& schedule) {
    schedule.set_executor(engine::make_single_threaded_executor());
    schedule.mark_executor_uninitialized();
  });
}

}  // namespace zarvok::app
