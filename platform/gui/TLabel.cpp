#include "TLabel.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "TextSettingsQt.h"

namespace {

// A label that keeps its size whatever its text: the text wraps at the
// label's width, only the lines that fit whole into its height are shown,
// and the last of them is cut at a character when text is left over. A plain
// QLabel centres all wrapped lines and lets the label's edges cut through
// the first and the last, so neither can be read.
class TrimmingLabel : public QLabel {
 public:
  void SetTrimming(bool wordWrap, TTextTrimming trimming) {
    wordWrap_ = wordWrap;
    trimming_ = trimming;
    update();
  }

  QStringList Lines() const {
    const QRectF area = contentsRect();
    const QFontMetricsF metrics(font());
    QString text = this->text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(wordWrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    std::vector<std::pair<int, int>> spans;  // start and length of each line
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(area.width());
      spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();

    const auto fitting =
        static_cast<std::size_t>(std::max(1.0, std::floor(area.height() / std::max(1.0, metrics.lineSpacing()))));
    const std::size_t shown = std::min(spans.size(), fitting);
    QStringList lines;
    for (std::size_t i = 0; i < shown; ++i) {
      QString line = text.mid(spans[i].first, spans[i].second);
      const bool last = i + 1 == shown && (shown < spans.size() || metrics.horizontalAdvance(line) > area.width());
      if (last) {
        // Everything from here on, cut to the width, with the ellipsis that
        // says something is missing.
        line = text.mid(spans[i].first);
        line.replace(QChar::LineSeparator, QLatin1Char(' '));
        line = metrics.elidedText(line, Qt::ElideRight, area.width());
      }
      while (!line.isEmpty() && (line.back().isSpace() || line.back() == QChar::LineSeparator)) line.chop(1);
      lines.push_back(line);
    }
    return lines;
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (trimming_ == TTextTrimming::None) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRectF area = contentsRect();
    const QFontMetricsF metrics(font());
    const QStringList lines = Lines();
    const qreal height = metrics.lineSpacing() * static_cast<qreal>(lines.size());
    const Qt::Alignment align = alignment();
    qreal y = area.top();
    if (align & Qt::AlignVCenter) y += (area.height() - height) / 2;
    if (align & Qt::AlignBottom) y += area.height() - height;
    for (const QString& line : lines) {
      const qreal width = metrics.horizontalAdvance(line);
      qreal x = area.left();
      if (align & Qt::AlignHCenter) x += (area.width() - width) / 2;
      if (align & Qt::AlignRight) x += area.width() - width;
      painter.drawText(QPointF(x, y + metrics.ascent()), line);
      y += metrics.lineSpacing();
    }
  }

 private:
  bool wordWrap_ = false;
  TTextTrimming trimming_ = TTextTrimming::None;
};

TrimmingLabel* Label(QWidget* widget) { return static_cast<TrimmingLabel*>(widget); }

}  // namespace

TLabel::TLabel(TComponent* AOwner)
    : TControl(AOwner, new TrimmingLabel),
      Text([this] { return text_; },
           [this](const String& v) {
             if (v == text_) return;
             text_ = v;
             refresh_.Changed();
           }),
      refresh_([this] { Label(Widget())->setText(QString::fromStdU16String(text_)); }, Widget()) {
  TextSettings.WordWrap = true;
  TextSettings.Trimming = TTextTrimming::Character;
  Label(Widget())->setTextFormat(Qt::PlainText);
}

void TLabel::Loaded() {
  TrimmingLabel* label = Label(Widget());
  label->setFont(gui::FontFor(TextSettings.Font));
  label->setAlignment(gui::AlignmentFor(TextSettings));
  label->setWordWrap(TextSettings.WordWrap);
  label->SetTrimming(TextSettings.WordWrap, TextSettings.Trimming);
  gui::ApplyTextColor(label, TextSettings.FontColor);
  TControl::Loaded();
}

std::vector<String> TLabel::ShownLines() const {
  std::vector<String> lines;
  for (const QString& line : Label(Widget())->Lines()) lines.push_back(line.toStdU16String());
  return lines;
}
