#include "TemporaryFiles.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace rtl {

namespace {

// A handful is plenty: one download runs at a time. The paths live in fixed
// buffers, so a handler on any thread never meets memory that is being freed;
// a slot is published only once its path is complete.
constexpr int kSlots = 8;
enum SlotState : int { kFree, kFilling, kPublished };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
Slot slots[kSlots];
// Clean-ups at work, on any thread. A clean-up counts itself in before it
// looks at a slot, and an owner frees its slot before it looks at the count
// (all sequentially consistent): either the clean-up sees the slot free, or
// the owner sees the clean-up and waits for it to be done before it lets the
// name go.
std::atomic<int> cleaning{0};

static_assert(std::atomic<int>::is_always_lock_free, "the handler may only use lock-free atomics");

}  // namespace

int RegisterTemporaryFile(const std::string& path) {
  // Longer paths cannot be handed to the system in the first place.
  if (path.size() >= PATH_MAX) return -1;
  for (int index = 0; index < kSlots; ++index) {
    int expected = kFree;
    if (!slots[index].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[index].path, path.c_str(), path.size() + 1);
    slots[index].state.store(kPublished);
    return index;
  }
  return -1;
}

void UnregisterTemporaryFile(int slot) noexcept {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].state.store(kFree);
  while (cleaning.load() != 0) std::this_thread::yield();
}

void RemoveTemporaryFiles() noexcept {
  cleaning.fetch_add(1);
  for (Slot& slot : slots) {
    // unlink(2) itself rather than the program's file calls, which build
    // strings; and nobody is left to hear of a failure.
    if (slot.state.load() == kPublished) unlink(slot.path);
  }
  cleaning.fetch_sub(1);
}

}  // namespace rtl
