// Control operations that pass every call on to a window and keep each
// status caption, for tests of the start button in either window.
#pragma once

#include <mutex>
#include <vector>

#include "app/control_ops.h"

namespace varnelo::testing {

class CaptionRecorder final : public ControlOps {
 public:
  explicit CaptionRecorder(ControlOps& window) : window_(window) {}
  Text readAddressBox() override { return window_.readAddressBox(); }
  void replaceAddressBox(const Text& text) override { window_.replaceAddressBox(text); }
  void setStatusCaption(const Text& caption) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      captions_.push_back(caption);
    }
    window_.setStatusCaption(caption);
  }
  int readOverwriteCheckBox() override { return window_.readOverwriteCheckBox(); }
  void setBarPosition(int slot, int value) override { window_.setBarPosition(slot, value); }
  void setBarState(int slot, BarState state) override { window_.setBarState(slot, state); }

  std::vector<Text> captions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return captions_;
  }

 private:
  ControlOps& window_;
  mutable std::mutex mutex_;
  std::vector<Text> captions_;
};

}  // namespace varnelo::testing
