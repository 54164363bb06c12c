#pragma once

#include <cstddef>
#include <cstdint>

#include "TObject.h"

// A sink and source of bytes. The HTTP client writes answer bodies into one.
class TStream : public TObject {
 public:
  String ClassName() const override { return u"TStream"; }
  // Writes all of the bytes or raises EWriteError.
  virtual void WriteBuffer(const void* data, std::size_t count) = 0;
  virtual std::int64_t Size() const = 0;
};
