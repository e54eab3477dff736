#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pindle {

// Opening links and applications for the user, as the desktop does on a double click.
class Opener {
public:
    virtual ~Opener() = default;
    // Hands the link to whatever handles its scheme; false when nothing took it.
    virtual bool openURL(const std::string& url) = 0;
    // Where the application with this identifier is installed, or nothing when it is not.
    virtual std::optional<std::string> application(const std::string& identifier) const = 0;
    // Starts the application at `location`; an application that is not there is not started.
    virtual void openApplication(const std::string& location) = 0;
};

// Told the address of a link the desktop could not open, so the user can be shown it to copy.
using Unopened = std::function<void(const std::string& url)>;

// The desktop's opener. Links go to the desktop's URL handlers: xdg-open where it is installed,
// else whatever Qt finds ($BROWSER, the desktop's own tools). A link none of them opens (no
// program for its scheme, no browser, xdg-open failing) is told to `unopened`, at once or when
// xdg-open ends. Applications are found by the identity table's entry names, else as
// "<identifier>.desktop", among the desktop's application entries and started through their
// entry; a location that is neither such an entry nor an existing path opens nothing.
std::unique_ptr<Opener> systemOpener(Unopened unopened = {});

}  // namespace pindle
