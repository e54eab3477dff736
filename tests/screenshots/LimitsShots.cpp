// The providers' icons as the limit views show them when no desktop application supplies one:
// the four monogram plates, and a resource picture in its rounded frame.
#include <QLinearGradient>
#include <QPainter>

#include "Shots.h"
#include "limits/ProviderIcons.h"

namespace pindle {
namespace {

// A square picture of our own standing in for a provider's resource image.
QImage samplePicture() {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 128, 128);
    gradient.setColorAt(0, QColor(40, 20, 70));
    gradient.setColorAt(1, QColor(170, 110, 255));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 10));
    painter.drawEllipse(QPointF(64, 64), 26, 26);
    return image;
}

const bool registered = shots::add("limits-provider-icons", [] {
    const int gap = 16, side = static_cast<int>(ProviderIcons::side);
    QImage sheet(gap + 5 * (side + gap), side + 2 * gap, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(24, 24, 26));
    QPainter painter(&sheet);
    int x = gap;
    for (Provider provider : allProviders) {
        painter.drawImage(x, gap, ProviderIcons::render(ProviderIcons::drawing(provider, {}, {})));
        x += side + gap;
    }
    painter.drawImage(x, gap, ProviderIcons::render(ProviderIcons::drawing(Provider::grok, {}, samplePicture())));
    return sheet;
});

}  // namespace
}  // namespace pindle
