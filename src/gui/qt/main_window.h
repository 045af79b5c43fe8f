// The one window of the program: the address box, the thread-pool bars, the
// status line, the overwrite check box, the start button and the timer.
#pragma once

#include <array>

#include <QWidget>

#include "app/control_ops.h"
#include "gui/window_handlers.h"
#include "gui/window_layout.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace varnelo::gui {

class WindowControls;

class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBarCount = gui::kBarCount;
  static constexpr int kClientWidth = gui::kClientWidth;
  static constexpr int kClientHeight = gui::kClientHeight;
  // The outer size the window is centred by, frame included.
  static constexpr int kOuterWidth = gui::kOuterWidth;
  static constexpr int kOuterHeight = gui::kOuterHeight;
  static constexpr int kTimerIntervalMs = gui::kTimerIntervalMs;

  // Builds the controls, centres the window on the primary screen, attaches
  // `controls` to it, starts the timer and runs `handlers.created`.
  MainWindow(WindowHandlers handlers, WindowControls& controls);
  ~MainWindow() override;

  QPlainTextEdit* addressBox() const { return addressBox_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QCheckBox* overwriteCheckBox() const { return overwriteCheckBox_; }
  QPushButton* startButton() const { return startButton_; }
  // Bar `slot` (1 to kBarCount); null outside that range.
  QProgressBar* bar(int slot) const;
  // Shows bar `slot` in `state`, in the colours of the platform's bar
  // states: green (normal), yellow (paused), red (error). The bar's
  // property "barState" reads "normal", "paused" or "error".
  void setBarState(int slot, BarState state);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void buildBars();
  void centreOnScreen();

  WindowHandlers handlers_;
  WindowControls& controls_;
  QPlainTextEdit* addressBox_ = nullptr;
  QGroupBox* poolBox_ = nullptr;
  std::array<QProgressBar*, kBarCount> bars_{};
  QLabel* statusLabel_ = nullptr;
  QCheckBox* overwriteCheckBox_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace varnelo::gui
