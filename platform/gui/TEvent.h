#pragma once

#include <functional>
#include <utility>

#include "String.h"

// An event slot that remembers the name of the handler bound to it, as the
// form description binds handlers by name.
template <class... Args>
class TEvent {
 public:
  TEvent() = default;

  template <class C>
  void Bind(C* self, void (C::*method)(Args...), String handlerName) {
    handler_ = [self, method](Args... args) { (self->*method)(std::forward<Args>(args)...); };
    name_ = std::move(handlerName);
  }
  TEvent& operator=(std::function<void(Args...)> handler) {
    handler_ = std::move(handler);
    name_.clear();
    return *this;
  }

  explicit operator bool() const { return static_cast<bool>(handler_); }
  void operator()(Args... args) const {
    if (handler_) handler_(std::forward<Args>(args)...);
  }
  const String& HandlerName() const { return name_; }

 private:
  std::function<void(Args...)> handler_;
  String name_;
};

class TObject;
using TNotifyEvent = TEvent<TObject*>;
