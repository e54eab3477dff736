#pragma once
#include <QIcon>

namespace pindle::BrandAssets {

// The status menu's icon: two four-pointed sparkles, drawn here at the tray's usual sizes.
QIcon menuBarImage();

}  // namespace pindle::BrandAssets
