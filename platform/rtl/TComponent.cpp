/*
 * Ownership tree: a component appends itself to its owner's list when built, deletes its own
 * components last-first when destroyed, and then leaves its owner's list.
 */
#include "TComponent.h"

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Later components were built on the earlier ones: take them down first.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    // Cleared so that the child's destructor does not search this list, which it has already been
    // popped from.
    last->owner_ = nullptr;
    delete last;
  }
  if (owner_ != nullptr) {
    auto& siblings = owner_->components_;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (*it == this) {
        siblings.erase(it);
        break;
      }
    }
  }
}

TComponent* TComponent::FindComponent(const String& name) const {
  for (TComponent* component : components_) {
    if (component->Name == name) return component;
  }
  return nullptr;
}
