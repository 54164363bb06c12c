#pragma once

#include <cstdint>

#include "String.h"

// Weight, slant and stretch keep the toolkit's enumeration order, so a
// stored style (Weight 7, Stretch 4) reads as Bold, Regular.
enum class TFontWeight : std::uint8_t {
  Thin,
  UltraLight,
  Light,
  SemiLight,
  Regular,
  Medium,
  Semibold,
  Bold,
  UltraBold,
  Black,
  UltraBlack
};
enum class TFontSlant : std::uint8_t { Regular, Italic, Oblique };
enum class TFontStretch : std::uint8_t {
  UltraCondensed,
  ExtraCondensed,
  Condensed,
  SemiCondensed,
  Regular,
  SemiExpanded,
  Expanded,
  ExtraExpanded,
  UltraExpanded
};
enum class TTextAlign { Center, Leading, Trailing };
enum class TTextTrimming { None, Character, Word };

struct TFontStyleExt {
  bool Underline = false;
  bool StrikeOut = false;
  TFontWeight Weight = TFontWeight::Regular;
  TFontSlant Slant = TFontSlant::Regular;
  TFontStretch Stretch = TFontStretch::Regular;
};

struct TFont {
  String Family;   // empty: the platform's default family
  float Size = 0;  // 0: the platform's default size
  TFontStyleExt StyleExt;
};

// The control's own text settings. The toolkit has no style to take them
// from, so the control always draws with these: a StyledSettings that the
// form stores is kept with the control's other stored values.
struct TTextSettings {
  TFont Font;
  std::uint32_t FontColor = 0xFF000000;  // ARGB
  TTextAlign HorzAlign = TTextAlign::Leading;
  TTextAlign VertAlign = TTextAlign::Center;
  bool WordWrap = false;
  TTextTrimming Trimming = TTextTrimming::None;
};

// Which text settings a style would provide, as the form stores them.
enum class TStyledSetting { Family, Size, Style, FontColor, Other };
