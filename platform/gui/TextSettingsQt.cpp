#include "TextSettingsQt.h"

#include <QApplication>
#include <QPalette>

#include "String.h"

namespace gui {

QFont FontFor(const TFont& font) {
  QFont result = QApplication::font();
  if (!font.Family.empty()) result.setFamilies({QString::fromStdU16String(font.Family)});
  // Sizes are in the window's units, the logical pixels that geometry uses too.
  if (font.Size > 0) result.setPixelSize(static_cast<int>(font.Size + 0.5f));
  static constexpr QFont::Weight kWeights[] = {QFont::Thin,      QFont::ExtraLight, QFont::Light,    QFont::Light,
                                               QFont::Normal,    QFont::Medium,     QFont::DemiBold, QFont::Bold,
                                               QFont::ExtraBold, QFont::Black,      QFont::Black};
  result.setWeight(kWeights[static_cast<int>(font.StyleExt.Weight)]);
  result.setItalic(font.StyleExt.Slant != TFontSlant::Regular);
  result.setUnderline(font.StyleExt.Underline);
  result.setStrikeOut(font.StyleExt.StrikeOut);
  static constexpr int kStretches[] = {50, 62, 75, 87, 100, 112, 125, 150, 200};
  result.setStretch(kStretches[static_cast<int>(font.StyleExt.Stretch)]);
  return result;
}

Qt::Alignment AlignmentFor(const TTextSettings& settings) {
  Qt::Alignment alignment;
  switch (settings.HorzAlign) {
    case TTextAlign::Center: alignment |= Qt::AlignHCenter; break;
    case TTextAlign::Leading: alignment |= Qt::AlignLeft; break;
    case TTextAlign::Trailing: alignment |= Qt::AlignRight; break;
  }
  switch (settings.VertAlign) {
    case TTextAlign::Center: alignment |= Qt::AlignVCenter; break;
    case TTextAlign::Leading: alignment |= Qt::AlignTop; break;
    case TTextAlign::Trailing: alignment |= Qt::AlignBottom; break;
  }
  return alignment;
}

void ApplyTextColor(QWidget* widget, std::uint32_t argb) {
  static constexpr QPalette::ColorRole kTextRoles[] = {QPalette::WindowText, QPalette::ButtonText, QPalette::Text};
  const QColor color = QColor::fromRgba(argb);
  QPalette palette = widget->palette();
  // A control whose text already has this colour keeps the palette it
  // shares with the others: the style keeps what it has drawn for one
  // palette (a button's face) and draws it again for every palette of its
  // own, even one of the same colours. A disabled control's text is then
  // dimmed as the style does it.
  bool same = true;
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    for (const QPalette::ColorRole role : kTextRoles) same = same && palette.color(group, role) == color;
  }
  if (same) return;
  for (const QPalette::ColorRole role : kTextRoles) palette.setColor(role, color);
  widget->setPalette(palette);
}

}  // namespace gui
