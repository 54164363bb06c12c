#pragma once

#include <string_view>

#include "String.h"

namespace net {

// Decodes an answer's body by the charset parameter of its Content-Type.
// UTF-8 when none is named or the name is unknown; ISO-8859-1 (latin1),
// windows-1252 and US-ASCII are understood besides.
String DecodeBody(std::string_view bytes, std::string_view contentType);

}  // namespace net
