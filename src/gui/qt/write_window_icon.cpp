// Saves the window icon as a 16 x 16 .ico file, for the Windows build's icon
// resource:  write_window_icon src/gui/win32/varnelo.ico
#include <cstdio>

#include <QGuiApplication>
#include <QImage>

#include "gui/qt/window_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_window_icon OUTPUT.ico\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QImage image = varnelo::gui::makeWindowIcon().pixmap(16, 16).toImage();
  if (!image.save(QString::fromLocal8Bit(argv[1]), "ICO")) {
    std::fprintf(stderr, "write_window_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
