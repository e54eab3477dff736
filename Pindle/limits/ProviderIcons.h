#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include "RivirOzid/Provider.h"

// One icon per provider: the desktop application's own icon where it is installed, else our
// resource picture in a rounded frame, else a monogram plate. Drawn at 64 × 64. Claude's and
// Codex's icons are their agents' icons.
namespace pindle::ProviderIcons {

inline constexpr double side = 64;

// The provider's colour, as its limit rings use it.
QColor colour(Provider provider);

// What an icon shows, as values the tests read; render() paints it.
struct Drawing {
    enum class Kind { application, resource, monogram };
    Kind kind = Kind::monogram;
    QImage image;  // the application's icon or the resource picture
    // The resource picture: clipped to a rounded rectangle, drawn larger than the clip so its
    // own margins fall outside, then the rectangle's faint edge.
    QRectF clip;
    double radiusX = 0, radiusY = 0;
    QRectF imageRect;
    // The monogram: a plate with the provider's letter.
    QRectF plate;
    double plateRadius = 0;
    QColor fill, edge;
    double edgeWidth = 0;
    QString letter;
    QColor letterColour;
    int letterSize = 0;
};

// The drawing for a provider given the images found for it (null when none).
Drawing drawing(Provider provider, const QImage& application, const QImage& resource);
QImage render(const Drawing& drawing);

// The application icon named by a desktop entry's Icon= (a theme name or a file), or null.
QImage entryIcon(const std::string& entryPath);

// Our own pictures, beside the executable in resources/images.
std::filesystem::path picturesFolder();
// The picture of that name in the folder, or null when it is missing or no image.
QImage picture(std::string_view name, const std::filesystem::path& folder = picturesFolder());

// The icon of an agent's own desktop application: the icon of its desktop entry in `folders`
// (for Codex the ChatGPT app's before the Codex app's); for Codex, without one, our
// speech-bubble picture. Null when there is none.
QImage agentIcon(Provider provider, const std::vector<std::string>& folders,
                 const std::filesystem::path& pictures = picturesFolder());
// Every provider's icon, built once on first use (main thread).
const std::map<Provider, QImage>& icons();

}  // namespace pindle::ProviderIcons
