#pragma once

#include <memory>
#include <vector>

#include "TObject.h"

// A named object owned by another. The owner keeps its components in
// creation order and destroys them with itself.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  String ClassName() const override { return u"TComponent"; }

  String Name;
  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }
  TComponent* FindComponent(const String& name) const;

 private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
};
