#pragma once

#include "String.h"

// Root of the component classes. ClassName is what the form description
// and the error reports name.
class TObject {
 public:
  virtual ~TObject() = default;
  virtual String ClassName() const { return u"TObject"; }
};
