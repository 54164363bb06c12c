#pragma once

#include <functional>
#include <utility>

// A value with a setter behind it, so handlers read like the toolkit's own
// property assignments: Label1->Text = u"...";  bool shown = Button->Visible;
template <class T>
class TProperty {
 public:
  TProperty(std::function<T()> getter, std::function<void(const T&)> setter)
      : get_(std::move(getter)), set_(std::move(setter)) {}
  TProperty(const TProperty&) = delete;

  TProperty& operator=(const T& value) {
    set_(value);
    return *this;
  }
  TProperty& operator=(const TProperty& other) { return *this = other.get(); }
  operator T() const { return get_(); }
  T get() const { return get_(); }

 private:
  std::function<T()> get_;
  std::function<void(const T&)> set_;
};
