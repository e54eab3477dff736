// The providers' icons as the limit views show them when no desktop application supplies one:
// the four monogram plates, Grok's picture in its rounded frame and Codex's speech bubble.
#include <QPainter>

#include "Shots.h"
#include "limits/ProviderIcons.h"

namespace pindle {
namespace {

const bool registered = shots::add("limits-provider-icons", [] {
    const int gap = 16, side = static_cast<int>(ProviderIcons::side);
    QImage sheet(gap + 6 * (side + gap), side + 2 * gap, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(24, 24, 26));
    QPainter painter(&sheet);
    int x = gap;
    for (Provider provider : allProviders) {
        painter.drawImage(x, gap, ProviderIcons::render(ProviderIcons::drawing(provider, {}, {})));
        x += side + gap;
    }
    const QImage grok = ProviderIcons::picture("grok-icon.png");
    painter.drawImage(x, gap, ProviderIcons::render(ProviderIcons::drawing(Provider::grok, {}, grok)));
    x += side + gap;
    const QImage codex = ProviderIcons::agentIcon(Provider::codex, {});
    painter.drawImage(x, gap, ProviderIcons::render(ProviderIcons::drawing(Provider::codex, codex, {})));
    return sheet;
});

}  // namespace
}  // namespace pindle
