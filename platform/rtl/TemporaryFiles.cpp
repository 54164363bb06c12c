#include "TemporaryFiles.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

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
}

void RemoveTemporaryFiles() noexcept {
  for (Slot& slot : slots) {
    // unlink(2) itself rather than the program's file calls, which build
    // strings; and nobody is left to hear of a failure.
    if (slot.state.load() == kPublished) unlink(slot.path);
  }
}

}  // namespace rtl
