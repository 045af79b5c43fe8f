#include "gui/qt/main_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <qdrawutil.h>
#include <QTimer>

#include "gui/job_outcome.h"
#include "gui/qt/window_controls.h"
#include "gui/qt/window_icon.h"

namespace varnelo::gui {

namespace {

const ControlPlace& placeOf(ControlRole role, int slot = 0) { return *findControl(role, slot); }

QRect rectOf(const ControlPlace& place) {
  return {place.rect.left, place.rect.top, place.rect.width, place.rect.height};
}

// Names the widget after its control and puts it at its place, given in the
// window's client area, within `parentOrigin`.
void placeWidget(QWidget* widget, const ControlPlace& place, QPoint parentOrigin = {}) {
  widget->setObjectName(QString::fromUtf8(place.name));
  widget->setGeometry(rectOf(place).translated(-parentOrigin));
}

QString captionOf(const ControlPlace& place) { return QString::fromUtf8(place.caption); }

// The colours and names of the bar states, as the platform's own bars
// show them.
QColor colourOf(BarState state) {
  switch (state) {
    case BarState::normal: return QColor(0x06, 0xB0, 0x25);
    case BarState::paused: return QColor(0xDA, 0xCB, 0x26);
    case BarState::error: return QColor(0xDA, 0x26, 0x26);
  }
  return QColor(0x06, 0xB0, 0x25);
}

const char* nameOf(BarState state) {
  switch (state) {
    case BarState::normal: return "normal";
    case BarState::paused: return "paused";
    case BarState::error: return "error";
  }
  return "normal";
}

// The style whose progress bars are drawn in separate blocks; null when this
// Qt has none, and the bars then fill smoothly.
QStyle* makeSegmentedBarStyle(QObject* owner) {
  QStyle* style = QStyleFactory::create(QStringLiteral("Windows"));
  if (style) style->setParent(owner);
  return style;
}

// A group box drawn the classic way: the frame line runs through the middle
// of the caption, so the bars placed 16 pixels below the box's top edge sit
// inside the frame whatever the style's own caption layout.
class PoolGroupBox final : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    qDrawShadeRect(&painter, rect().adjusted(0, metrics.height() / 2, 0, 0), palette(),
                   /*sunken=*/true, /*lineWidth=*/1, /*midLineWidth=*/0);
    const QRect caption(6, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
    painter.fillRect(caption, palette().window());
    style()->drawItemText(&painter, caption, Qt::AlignCenter, palette(), isEnabled(), title(),
                          QPalette::WindowText);
  }
};

// The status line. A caption wider than the label (the end line of a job
// with large figures) is drawn on two rows, broken where statusRows says,
// instead of being cut at the label's right edge; the label's text stays the
// caption as given.
class StatusLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    const std::vector<std::string> rows =
        statusRows(text().toStdString(), [&](const std::string& row) {
          return metrics.horizontalAdvance(QString::fromStdString(row)) <= area.width();
        });
    if (rows.size() < 2) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter painter(this);
    // Three rows (a long end line with its hints) share the label's height.
    const int rowHeight = std::min(metrics.lineSpacing(), area.height() / static_cast<int>(rows.size()));
    const int top = area.top() + (area.height() - rowHeight * static_cast<int>(rows.size())) / 2;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const QRect row(area.left(), top + rowHeight * static_cast<int>(i), area.width(), rowHeight);
      style()->drawItemText(&painter, row, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                            QString::fromStdString(rows[i]), foregroundRole());
    }
  }
};

}  // namespace

MainWindow::MainWindow(WindowHandlers handlers, WindowControls& controls)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      handlers_(std::move(handlers)),
      controls_(controls) {
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  setWindowIcon(makeWindowIcon());
  setFixedSize(kClientWidth, kClientHeight);
  buildControls();
  centreOnScreen();
  controls_.attach(this);

  timer_ = new QTimer(this);
  timer_->setObjectName(QString::fromUtf8(kTimerName));
  timer_->setInterval(kTimerIntervalMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (handlers_.timerTick) handlers_.timerTick();
  });
  timer_->start();

  if (handlers_.created) handlers_.created();
}

MainWindow::~MainWindow() { controls_.attach(nullptr); }

QProgressBar* MainWindow::bar(int slot) const {
  if (slot < 1 || slot > kBarCount) return nullptr;
  return bars_[static_cast<std::size_t>(slot - 1)];
}

void MainWindow::setBarState(int slot, BarState state) {
  QProgressBar* shown = bar(slot);
  if (!shown) return;
  QPalette palette = shown->palette();
  palette.setColor(QPalette::Highlight, colourOf(state));
  shown->setPalette(palette);
  shown->setProperty("barState", QString::fromLatin1(nameOf(state)));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  timer_->stop();
  event->accept();
}

void MainWindow::buildControls() {
  addressBox_ = new QPlainTextEdit(this);
  placeWidget(addressBox_, placeOf(ControlRole::AddressBox));
  addressBox_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  addressBox_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  addressBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  addressBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  addressBox_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  addressBox_->setTabChangesFocus(true);
  QPalette boxPalette = addressBox_->palette();
  boxPalette.setColor(QPalette::Base, Qt::white);
  boxPalette.setColor(QPalette::Text, Qt::black);
  addressBox_->setPalette(boxPalette);

  const ControlPlace& pool = placeOf(ControlRole::PoolGroup);
  poolBox_ = new PoolGroupBox(captionOf(pool), this);
  placeWidget(poolBox_, pool);
  buildBars();

  const ControlPlace& status = placeOf(ControlRole::StatusLabel);
  statusLabel_ = new StatusLabel(captionOf(status), this);
  placeWidget(statusLabel_, status);
  statusLabel_->setFrameShape(QFrame::NoFrame);
  statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  statusLabel_->setTextFormat(Qt::PlainText);

  const ControlPlace& overwrite = placeOf(ControlRole::OverwriteCheckBox);
  overwriteCheckBox_ = new QCheckBox(captionOf(overwrite), this);
  placeWidget(overwriteCheckBox_, overwrite);
  overwriteCheckBox_->setChecked(true);

  const ControlPlace& start = placeOf(ControlRole::StartButton);
  startButton_ = new QPushButton(captionOf(start), this);
  placeWidget(startButton_, start);
  connect(startButton_, &QPushButton::clicked, this, [this] {
    if (handlers_.startPressed) handlers_.startPressed();
  });

  setTabOrder(addressBox_, overwriteCheckBox_);
  setTabOrder(overwriteCheckBox_, startButton_);
}

// The bars are children of the group box, which frames them.
void MainWindow::buildBars() {
  const QPoint poolOrigin = poolBox_->pos();
  QStyle* barStyle = makeSegmentedBarStyle(this);
  for (int k = 1; k <= kBarCount; ++k) {
    auto* bar = new QProgressBar(poolBox_);
    placeWidget(bar, placeOf(ControlRole::ProgressBar, k), poolOrigin);
    bar->setOrientation(Qt::Vertical);
    bar->setInvertedAppearance(false);  // fills from the bottom up
    bar->setRange(kBarMinimum, kBarMaximum);
    bar->setValue(0);
    bar->setTextVisible(false);
    if (barStyle) bar->setStyle(barStyle);
    bars_[static_cast<std::size_t>(k - 1)] = bar;
    setBarState(k, BarState::normal);
  }
}

void MainWindow::centreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  const ControlRect outer = centredOuterRect(area.width(), area.height());
  move(area.x() + outer.left, area.y() + outer.top);
}

}  // namespace varnelo::gui
