/*
 * Answers what the panel's look depends on: whether the user wants less motion, whether a
 * compositor runs and can blur behind windows, and what pixels lie under an area. Motion comes
 * from KDE's settings file or GNOME's setting, compositing and blur from an X connection and a
 * cache of atoms that the methods share, and pixels from Qt's screen grab. The blur question asks
 * for compositing first, whose last answer is remembered between calls. On a platform other than
 * xcb the system factory hands out a plain implementation instead.
 */
#include "platform/DesktopEffects.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/Text.h"
#include "platform/DesktopSettings.h"
#include "platform/GnomeSettings.h"
#include "platform/X11Connection.h"

namespace pindle {

namespace {

// Gives a view into the same text, so it lives only as long as that text. Carriage returns count
// as blanks, which lets files with CRLF line ends parse too.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Far above any kdeglobals.
constexpr std::size_t settingsFileLimit = 1024 * 1024;

// The desktop's own settings file: a regular file of sane size, or nothing.
std::string readText(const std::filesystem::path& file) {
    return AgentFiles::readAll(file, settingsFileLimit).value_or(std::string());
}

class LinuxDesktopEffects final : public DesktopEffects {
public:
    explicit LinuxDesktopEffects(std::optional<std::string> display) : x11_(std::move(display)) {}

    bool reduceMotion() const override {
        if (desktopIs(currentDesktop(), "KDE")) {
            // On KDE a missing folder, file or key means that animations stay on; GNOME's setting
            // is not consulted there.
            const std::optional<std::filesystem::path> config = Places::configHome();
            return config && kdeAnimationsOff(readText(*config / "kdeglobals")).value_or(false);
        }
        if (auto enabled = gnomeAnimationsEnabled()) return !*enabled;
        return false;
    }

    // The panel asks at every change of the store: only the first question waits for the
    // server. Later ones answer with what the server said last and ask again, so a server that
    // is slow to answer never holds the main thread; a compositor that comes or goes is seen
    // one question later.
    bool compositing() const override {
        xcb_connection_t* c = x11_.get();
        if (!c) return false;
        if (asked_ && asked_->connection != c) asked_.reset();  // asked on a connection since lost
        if (asked_) {
            // A result of 0 means that the answer is still under way. The last known state is
            // returned then and no second question is sent, so at most one is ever outstanding.
            xcb_get_selection_owner_reply_t* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(c, asked_->sequence, reinterpret_cast<void**>(&reply), &error) == 0)
                return composited_;
            asked_.reset();
            // An error instead of a reply leaves the last known state as it was.
            if (reply) composited_ = reply->owner != XCB_WINDOW_NONE;
            std::free(reply);
            std::free(error);
        }
        // A compositor owns a selection named after its screen, _NET_WM_CM_S0 for screen 0, so
        // having an owner means that one is running.
        const xcb_atom_t selection = atom("_NET_WM_CM_S" + std::to_string(x11_.screen()));
        if (selection == XCB_ATOM_NONE) return composited_ = false;
        const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(c, selection);
        if (!answered_) {
            // Set before the reply is read, so a first question that fails also counts and later
            // calls do not block here again.
            answered_ = true;
            auto* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
            composited_ = reply && reply->owner != XCB_WINDOW_NONE;
            std::free(reply);
            return composited_;
        }
        // Polling does not send buffered requests, so without the flush the question might not
        // have left by the next call.
        xcb_flush(c);
        asked_ = Asked{c, cookie.sequence};
        return composited_;
    }

    bool blursBehind() const override {
        xcb_connection_t* c = x11_.get();
        if (!c || !compositing()) return false;
        const xcb_atom_t supported = atom("_NET_SUPPORTED");
        const xcb_atom_t blur = atom(blurAtom);
        if (supported == XCB_ATOM_NONE || blur == XCB_ATOM_NONE) return false;
        // The length counts 32-bit units, so up to 4096 atoms are read.
        auto cookie = xcb_get_property(c, 0, x11_.root(), supported, XCB_ATOM_ATOM, 0, 4096);
        auto* reply = xcb_get_property_reply(c, cookie, nullptr);
        if (!reply) return false;
        bool found = false;
        if (reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length comes in bytes and an atom takes four, so 40 bytes are 10 atoms.
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count && !found; ++i) found = atoms[i] == blur;
        }
        std::free(reply);
        return found;
    }

    void setBlurBehind(unsigned long window, const QRegion& region) override {
        xcb_connection_t* c = x11_.get();
        const xcb_atom_t blur = atom(blurAtom);
        if (!c || blur == XCB_ATOM_NONE || window == 0) return;
        const auto id = static_cast<xcb_window_t>(window);
        // An empty property would ask KDE's window manager to blur behind the whole window, so
        // switching the blur off means deleting the property.
        if (region.isEmpty()) {
            xcb_delete_property(c, id, blur);
        } else {
            // The property is a flat list with four numbers per rectangle: one at (10, 20) of 300
            // by 40 becomes 10, 20, 300, 40.
            std::vector<std::uint32_t> values;
            for (const QRect& r : region) {
                values.push_back(static_cast<std::uint32_t>(r.x()));
                values.push_back(static_cast<std::uint32_t>(r.y()));
                values.push_back(static_cast<std::uint32_t>(r.width()));
                values.push_back(static_cast<std::uint32_t>(r.height()));
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, blur, XCB_ATOM_CARDINAL, 32,
                                static_cast<std::uint32_t>(values.size()), values.data());
        }
        xcb_flush(c);
    }

    QImage capture(QScreen& screen, const QRect& area) override {
        // Through XWayland the X server sees no other client's pixels but X11 ones.
        if (waylandSession()) return {};
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
        // Window 0 stands for the whole screen, with the area's corner measured from there.
        return screen.grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    }

private:
    static constexpr const char* blurAtom = "_KDE_NET_WM_BLUR_BEHIND_REGION";

    // Looking up a name takes a round trip to the server, so results are kept. A failure is not,
    // and the name is asked for again next time.
    xcb_atom_t atom(const std::string& name) const {
        if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
        xcb_connection_t* c = x11_.get();
        if (!c) return XCB_ATOM_NONE;
        auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
        auto* reply = xcb_intern_atom_reply(c, cookie, nullptr);
        if (!reply) return XCB_ATOM_NONE;
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        atoms_[name] = value;
        return value;
    }

    // A sequence number means something only on the connection that issued it, so the two are kept
    // together.
    struct Asked {
        xcb_connection_t* connection;
        unsigned int sequence;
    };

    // The questions are const to callers, yet they may open the connection and update the caches,
    // hence the mutable members.
    mutable X11Connection x11_;
    mutable std::map<std::string, xcb_atom_t> atoms_;
    mutable bool answered_ = false;  // the first question was answered
    mutable bool composited_ = false;
    mutable std::optional<Asked> asked_;  // a question whose answer has not been read yet
};

}  // namespace

std::unique_ptr<DesktopEffects> systemDesktopEffects() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::make_unique<PlainDesktopEffects>();
    return std::make_unique<LinuxDesktopEffects>(std::nullopt);
}

// Unlike systemDesktopEffects(), this does not look at Qt's platform, so the X questions can be
// put to the given display under another one.
std::unique_ptr<DesktopEffects> x11DesktopEffects(std::string display) {
    return std::make_unique<LinuxDesktopEffects>(std::move(display));
}

// Walks the text line by line, tracking whether the current group is [KDE]. True means that the
// factor is 0, false that it is something else, and nothing that no readable value was found. When
// the key appears more than once, the last readable value wins.
std::optional<bool> kdeAnimationsOff(std::string_view text) {
    bool inKde = false;
    std::optional<bool> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(start, end - start));
        // Moves past the line break; after a last line without one, start ends up beyond the text
        // and the loop stops.
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Only the exact header counts, so a nested group such as [KDE][Other] ends the
            // section.
            inKde = line == "[KDE]";
            continue;
        }
        if (!inKde) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, equals));
        // A key may carry flags such as "[$i]".
        if (const auto flags = key.find('['); flags != std::string_view::npos)
            key = trimmed(key.substr(0, flags));
        if (key != "AnimationDurationFactor") continue;
        const std::string value(trimmed(line.substr(equals + 1)));
        // Written with a point whatever the user's locale.
        const std::optional<double> factor = Text::parseDecimal(value);
        // A value that is not a number is skipped and leaves an earlier result standing.
        if (!factor) continue;
        // A factor of 0 turns animations off, while 0.5 merely shortens them and gives false.
        found = *factor == 0;
    }
    return found;
}

}  // namespace pindle
