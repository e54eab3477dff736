#pragma once
// What an X server shows, read back the way a screenshot would.
#include <string>

#include <QImage>
#include <QRect>

namespace pindle::test {

// The root window's pixels over `area` of the server at `display`, opaque (RGB32); a null image
// when the server cannot be reached or gives no picture.
QImage screenImage(const std::string& display, const QRect& area);

}  // namespace pindle::test
