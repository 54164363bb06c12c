// The start-up peer: the downloader's window as a plain Qt Widgets program
// would build it, with the values of the form description written out here
// (title, size, every control's place, text, font, size and weight), and
// none of the program's own layers. What it costs to show this window is
// what the program's start is held against.
//
//   tunavel-bench-plain-window          leaves its event loop at the first pass
//   tunavel-bench-plain-window stay     stays until it is ended
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace {

QFont Font(const QString& family, int pixelSize, bool bold) {
  QFont font = QApplication::font();
  if (!family.isEmpty()) font.setFamily(family);
  if (pixelSize > 0) font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

void Button(QWidget* panel, int x, int y, int width, const QString& text, const QString& family) {
  auto* button = new QPushButton(text, panel);
  button->setAutoDefault(false);
  button->setFont(Font(family, 11, true));
  button->setGeometry(x, y, width, 33);
}

void Label(QWidget* panel, int x, int y, int width, int height, const QFont& font, const QString& text) {
  auto* label = new QLabel(text, panel);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  label->setGeometry(x, y, width, height);
}

}  // namespace

int main(int argc, char** argv) {
  const bool stay = argc > 1 && std::strcmp(argv[1], "stay") == 0;
  QApplication app(argc, argv);

  QWidget window;
  window.setWindowTitle(QStringLiteral("Tunavel-Update Downloader"));
  window.resize(455, 306);

  auto* panel = new QFrame(&window);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setAutoFillBackground(true);
  panel->setGeometry(0, 0, 455, 306);

  const QString arial = QStringLiteral("Arial");
  Button(panel, 1, 9, 264, QStringLiteral("Download TUNAVEL VANTO KELBA"), QString());
  Button(panel, 1, 45, 264, QStringLiteral("Download TUNAVEL VANTO"), arial);
  Button(panel, 1, 81, 264, QStringLiteral("Download TUNAVEL TORIN / TORIN KELBA"), arial);
  Button(panel, 1, 117, 264, QStringLiteral("Download TUNAVEL MIRSA"), arial);
  Button(panel, 269, 9, 172, QStringLiteral("Cancel Download"), arial);

  auto* bar = new QProgressBar(panel);
  bar->setTextVisible(false);
  bar->setValue(0);
  bar->setGeometry(0, 0, 455, 8);

  Label(panel, 1, 150, 416, 25, Font(arial, 13, false), QStringLiteral("Checking Download File..."));
  Label(panel, 2, 173, 417, 17, Font(arial, 0, false), QStringLiteral("-"));
  Label(panel, 0, 192, 455, 114, Font(arial, 8, true),
        QStringLiteral("PRESS A KEY :           [1]=Tunavel_Vanto_Kelba       [2]=Tunavel_Vanto            "
                       "[3]=Tunavel_Torin_TorinKelba           [4]=Tunavel_Mirsa_Dunelo             [0]=Cancel"));

  window.show();
  if (!stay) QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return QApplication::exec();
}
