#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QString>

#include "RivirOzid/Agent.h"
#include "onboardingui/OnboardingLook.h"
#include "onboardingui/OnboardingMarks.h"
#include "onboarding/SetupLine.h"
#include "ui/DisplayList.h"

namespace pindle {

class SetupCheck;

// The setup check shown agent by agent: icon, name, status line, login line and the buttons
// that fix what the lines report. Dark on the onboarding's cards, light in the settings.
namespace SetupRows {

struct Button {
    SetupAction action = SetupAction::none;
    QString title;
    bool operator==(const Button&) const = default;
};

// A fix whose terminal could not be opened, while a line still offers it: what the row says
// and the command the user can copy and run themselves.
struct Unopened {
    QString text;
    QString command;
    bool operator==(const Unopened&) const = default;
};

inline const QString unopenedText = QStringLiteral("Terminal açılamadı. Komutu bir terminalde çalıştır:");

struct Row {
    Agent agent = Agent::claude;
    QString name;
    SetupLine status;
    SetupLine login;
    // The login line's fix first, then the status line's.
    std::vector<Button> buttons;
    std::optional<Unopened> unopened = {};
    bool operator==(const Row&) const = default;
};

struct Content {
    // Shown instead of rows when no supported agent is here.
    std::optional<QString> empty;
    // The link probe's failure, once above the rows.
    std::optional<QString> linkFailure;
    std::vector<Row> rows;
};

QString agentName(Agent agent);
// A fix's button title; none for `none`. `hooks` is the agent's hook state, `codexTool` whether
// Codex's command-line tool is found.
std::optional<QString> buttonTitle(SetupAction action, std::optional<HookSetup::State> hooks,
                                   bool codexTool);
OnboardingMarks::Mark mark(SetupTone tone);
QColor tint(SetupTone tone, bool dark);
// The colour of a line's text: its tone's, except good and neutral lines, which read as body.
QColor textColour(SetupTone tone, bool dark);

Content content(const SetupCheck& check, bool codexTool);

// The plain button of the small control size that the light rows and the requirement list
// show: a faintly filled rounded box, fuller while hovered and more so while held, with the
// keyboard's ring around it. Drawn for dark windows like the rest of the light rows' greys.
QSizeF plainSize(const QString& title);
Layer plainButton(const std::string& name, const QString& title, const QRectF& rect,
                  const OnboardingLook::ButtonState& state);

// A command in the monospaced face, wrapped at `maxWidth`.
OnboardingLook::Block code(const QString& text, double size, QColor colour, double maxWidth, QPointF topLeft);
// The borderless copy button the commands carry: two overlapping sheets `side` square in the
// middle of `rect`, read out as copying `command`.
Layer copyButton(const std::string& name, const QString& command, const QRectF& rect, double side,
                 const OnboardingLook::ButtonState& state);

// Appends a block of text drawn from `topLeft` and the element that reads it out as `text`
// (none for an empty text); the block's height.
double putText(Layer& layer, const OnboardingLook::Block& block, QPointF topLeft, const QString& text);

// A button drawn again for the pointer's and the keyboard's state.
using ButtonLook = std::function<Layer(const OnboardingLook::ButtonState&)>;

// Where a row's button sits, for pointer hits.
struct Hit {
    Agent agent = Agent::claude;
    SetupAction action = SetupAction::none;
    QRectF rect;
    bool enabled = true;
    // The button's layer in `Drawing::layers` (drawn at rest there) and how it looks in any state.
    std::size_t layer = 0;
    ButtonLook look = {};
    // A copy button's command (its action is `none`); empty for a fix's button.
    QString copy = {};
};
struct Drawing {
    std::vector<Layer> layers;
    std::vector<Hit> hits;
    double height = 0;
};
// The rows from `top` down, `width` wide from `left`, at base text size `size`; every
// button's layer is named "setup-button:<agent>:<title>", every copy button's
// "setup-copy:<agent>" and every icon's "setup-icon:<agent>". Pills on the dark cards, plain buttons in the light style. The names,
// lines and buttons carry the elements assistive tools read.
Drawing draw(const Content& content, double size, bool dark, double left, double top,
             double width, bool connecting);

}  // namespace SetupRows

}  // namespace pindle
