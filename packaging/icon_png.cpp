// Writes the window's icon as PNG files for the desktop's icon theme, so the
// menu shows exactly the picture the window carries.
//
//   varnelo-icon-png OUTPUT_DIR SIZE...
//
// Each SIZE must be a multiple of 16: the 16 x 16 drawing is enlarged by
// whole pixels, which keeps its hard edges instead of blurring them.
// Writes OUTPUT_DIR/SIZExSIZE/apps/varnelo.png; exits 0 when all were written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include "gui/qt/window_icon.h"

namespace {

constexpr int kDrawnSize = 16;

// The size named by `text`, or 0 when it is not a positive multiple of 16.
int sizeFrom(const char* text) {
  char* end = nullptr;
  const long size = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || size <= 0 || size > 1024 || size % kDrawnSize != 0) return 0;
  return static_cast<int>(size);
}

bool writeIcon(const QImage& drawn, const QString& outputDir, int size) {
  const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outputDir).arg(size);
  if (!QDir().mkpath(folder)) return false;
  const QImage enlarged = drawn.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return enlarged.save(folder + QStringLiteral("/varnelo.png"), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n", argv[0]);
    return 2;
  }
  // Pixmaps need a GUI application; the offscreen platform needs no display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication application(argc, argv);
  const QImage drawn = varnelo::gui::makeWindowIcon()
                           .pixmap(kDrawnSize, kDrawnSize)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32);
  if (drawn.width() != kDrawnSize || drawn.height() != kDrawnSize) {
    std::fprintf(stderr, "the window icon is not %d x %d\n", kDrawnSize, kDrawnSize);
    return 1;
  }
  const QString outputDir = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = sizeFrom(argv[i]);
    if (size == 0) {
      std::fprintf(stderr, "not a multiple of %d: %s\n", kDrawnSize, argv[i]);
      return 2;
    }
    if (!writeIcon(drawn, outputDir, size)) {
      std::fprintf(stderr, "cannot write the %d x %d icon below %s\n", size, size, argv[1]);
      return 1;
    }
  }
  return 0;
}
