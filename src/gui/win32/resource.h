// Resource IDs shared by varnelo.rc and the code.
#pragma once

#define VARNELO_WINDOW_ICON_ID 101

#ifndef RC_INVOKED
namespace varnelo::gui::win32 {
inline constexpr int kWindowIconId = VARNELO_WINDOW_ICON_ID;
}
#endif
