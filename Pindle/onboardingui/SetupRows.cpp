/*
 * Turns the state of a setup check into rows for the supported agents found, then into painted
 * layers and clickable areas. The work runs in two passes: one reads the check into plain text and
 * button titles, the other lays that content out from top to bottom and touches no check. The
 * drawing pass serves two styles through one dark flag: cards with pill buttons in a line, or bare
 * rows with small stacked buttons. Each clickable area carries the index of its layer and a
 * function that repaints it for another button state, so a hover or press needs no new layout.
 */
#include "onboardingui/SetupRows.h"

#include <algorithm>
#include <cmath>

#include "RivirOzid/HookSetup.h"
#include "limits/ProviderIcons.h"
#include "onboardingui/OnboardingLook.h"
#include "onboarding/SetupCheck.h"
#include "ui/PaintOps.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"

namespace pindle::SetupRows {

using OnboardingMarks::Mark;

// The name serves as the row's heading and as the spoken prefix of its buttons, so a change here
// changes what assistive tools read out too.
QString agentName(Agent agent) {
    switch (agent) {
        case Agent::claude: return QStringLiteral("Claude Code");
        case Agent::codex: return QStringLiteral("Codex");
        case Agent::grok: return QStringLiteral("Grok Build");
        case Agent::antigravity: return QStringLiteral("Antigravity");
    }
    return {};
}

// Only connect looks at the hook state and only the Codex approval looks at codexTool. An action
// of none gives no title, and content() then adds no button for it.
std::optional<QString> buttonTitle(SetupAction action, std::optional<HookSetup::State> hooks,
                                   bool codexTool) {
    switch (action) {
        case SetupAction::connect:
            // Hooks that are partly there or outdated get the renewing title; any other state, and
            // an agent with no known state, gets the connecting one.
            return hooks == HookSetup::State::partial || hooks == HookSetup::State::outdated
                       ? QStringLiteral("Yenile")
                       : QStringLiteral("Bağla");
        case SetupAction::approveCodex:
            return codexTool ? QStringLiteral("Terminalde onayla") : QStringLiteral("ChatGPT’yi aç");
        case SetupAction::tryIt: return QStringLiteral("Aç ve dene");
        case SetupAction::retest: return QStringLiteral("Yeniden dene");
        case SetupAction::login: return QStringLiteral("Giriş yap");
        case SetupAction::install: return QStringLiteral("Nasıl kurulur?");
        case SetupAction::none: return std::nullopt;
    }
    return std::nullopt;
}

// Shape and colour are chosen apart: attention and problem share one tint below, so the mark is
// what tells them from each other.
Mark mark(SetupTone tone) {
    switch (tone) {
        case SetupTone::ok: return Mark::checkCircle;
        case SetupTone::attention: return Mark::arrowCircle;
        case SetupTone::waiting: return Mark::signal;
        case SetupTone::problem: return Mark::warning;
        case SetupTone::neutral: return Mark::dotted;
    }
    return Mark::dotted;
}

// The dark style draws on its own cards and takes mostly fixed palette colours; the light style
// takes the system's colours.
QColor tint(SetupTone tone, bool dark) {
    switch (tone) {
        case SetupTone::ok: return dark ? OnboardingPalette::good() : SystemColours::green();
        case SetupTone::attention:
        case SetupTone::problem: return dark ? OnboardingPalette::warn() : SystemColours::orange();
        case SetupTone::waiting: return dark ? QColor(Qt::white) : SystemColours::primary();
        case SetupTone::neutral: return dark ? OnboardingPalette::body() : SystemColours::secondary();
    }
    return Qt::white;
}

QColor textColour(SetupTone tone, bool dark) {
    // An ok line keeps its quiet text colour and only its mark turns green; attention, waiting and
    // problem colour mark and text alike.
    if (tone == SetupTone::ok || tone == SetupTone::neutral)
        return dark ? OnboardingPalette::body() : SystemColours::secondary();
    return tint(tone, dark);
}

// Reads everything the drawing needs from the check in one go, so the result holds no reference to
// it and must be built again when the check changes.
Content content(const SetupCheck& check, bool codexTool) {
    Content content;
    // The rows keep the order of this list. When it is empty the message below takes their place,
    // and a link failure can still be shown with it.
    const std::vector<Agent> present = check.present();
    if (present.empty())
        content.empty = QStringLiteral("Bu bilgisayarda desteklenen bir ajan bulunamadı. Birini kurunca burada görünür.");
    // An unsafe way is known from the scan, before any probe, and is what a probe would fail on.
    if (check.unsafeWay())
        content.linkFailure = TextStyle::qt(*check.unsafeWay());
    else if (check.link().kind == LinkState::Kind::failed)
        content.linkFailure = TextStyle::qt(check.link().text);
    for (Agent agent : present) {
        Row row{agent, agentName(agent), check.status(agent), check.loginLine(agent), {}};
        const auto state = check.hooks().find(agent);
        // An agent missing from the map stays distinct from one with a known state: it passes as
        // no value, which buttonTitle() accepts.
        const std::optional<HookSetup::State> hooks =
            state == check.hooks().end() ? std::nullopt : std::optional(state->second);
        // The login line's action comes first, so its button stands left of the status button in
        // the dark style and above it in the light one.
        for (SetupAction action : {row.login.action, row.status.action})
            if (const auto title = buttonTitle(action, hooks, codexTool)) row.buttons.push_back({action, *title});
        // Told only while a line still offers the fix that failed.
        if (const auto failed = check.terminalFailures().find(agent);
            failed != check.terminalFailures().end() &&
            (failed->second.action == row.login.action || failed->second.action == row.status.action))
            row.unopened = Unopened{unopenedText, TextStyle::qt(failed->second.command)};
        content.rows.push_back(std::move(row));
    }
    return content;
}

namespace {

// The small control size: its text, padding and height, and how round its box is.
constexpr double plainFont = 11;
constexpr double plainPadding = 10;
constexpr double plainHeight = 22;
constexpr double plainRadius = 5;

}  // namespace

// The width is rounded up to whole units before the padding: a title 40.3 wide gives 41 + 20 = 61,
// at the fixed height of 22. plainButton() measures with the same font, so the title fits the box
// made here.
QSizeF plainSize(const QString& title) {
    return {std::ceil(TextStyle::width(title, plainFont, TextStyle::regular)) + 2 * plainPadding, plainHeight};
}

// Paints box, border, title and focus ring only. The element for assistive tools is added by the
// caller, unlike in copyButton(), which adds its own.
Layer plainButton(const std::string& name, const QString& title, const QRectF& rect,
                  const OnboardingLook::ButtonState& state) {
    // Disabled, it fades as the toolkit's own buttons do; only an enabled one answers the pointer.
    Layer layer(name, state.enabled ? 1 : 0.45, {}, {});
    const double hovered = state.enabled ? state.hovered() : 0;
    const double held = state.enabled ? state.held() : 0;
    const QPainterPath box = PaintOps::rounded(rect, plainRadius);
    // Hover and hold add up: opacity is 0.1 at rest, 0.16 when fully hovered and 0.28 when fully
    // held as well.
    layer.ops.push_back(PaintOps::fill(box, PaintOps::white(0.1 + 0.06 * hovered + 0.12 * held)));
    // Moved in by half the line's width, so the 1-unit border stays within the rectangle; the
    // radius shrinks by the same half to keep the corners parallel.
    layer.ops.push_back(PaintOps::stroke(PaintOps::rounded(rect.adjusted(0.5, 0.5, -0.5, -0.5), plainRadius - 0.5),
                                         PaintOps::white(0.16 + 0.06 * hovered), 1));
    const TextStyle::Metrics m = TextStyle::metrics(plainFont, TextStyle::regular);
    const double width = TextStyle::width(title, plainFont, TextStyle::regular);
    // Text is placed by its baseline, so half the line height is taken from the centre and the
    // ascent added back.
    layer.ops.push_back(TextStyle::line({TextStyle::run(title, plainFont, TextStyle::regular, PaintOps::white(0.88))},
                                        {rect.center().x() - width / 2, rect.center().y() - m.lineHeight / 2 + m.ascent}));
    if (state.focused) {
        // The keyboard's ring in the accent colour, which keeps its hue on light windows too.
        const QRectF ring = rect.adjusted(-2.5, -2.5, 2.5, 2.5);
        // The 2-unit line runs 2.5 outside the button and so covers 1.5 to 3.5 beyond its edge,
        // leaving a gap between the two.
        layer.ops.push_back(PaintOps::stroke(PaintOps::rounded(ring, plainRadius + 2.5),
                                             PaintOps::withAlpha(SystemColours::accent(), 0.8), 2));
    }
    return layer;
}

// Sets wrapped text in the fixed-width face. The block's width is that of the widest line, not
// maxWidth, which lets draw() put the copy button right after the text.
OnboardingLook::Block code(const QString& text, double size, QColor colour, double maxWidth, QPointF topLeft) {
    OnboardingLook::Block block;
    const TextStyle::Metrics m = TextStyle::metrics(size, TextStyle::regular, true);
    double y = topLeft.y();
    for (const QString& line : TextStyle::wrap(text, size, TextStyle::regular, maxWidth, true)) {
        block.ops.push_back(TextStyle::line({TextStyle::run(line, size, TextStyle::regular, colour, true)},
                                            {topLeft.x(), y + m.ascent}));
        block.size.setWidth(std::max(block.size.width(), TextStyle::width(line, size, TextStyle::regular, true)));
        y += m.lineHeight;
    }
    block.size.setHeight(y - topLeft.y());
    return block;
}

// The rectangle is the area that answers the pointer, while side is the size of the glyph centred
// in it.
Layer copyButton(const std::string& name, const QString& command, const QRectF& rect, double side,
                 const OnboardingLook::ButtonState& state) {
    // Brightening while hovered and dimming while held.
    Layer layer(name, 1 - 0.4 * state.held(), {}, {});
    const QColor ink = PaintOps::white(0.66 + 0.3 * state.hovered());
    QRectF box(0, 0, side, side);
    box.moveCenter(rect.center());
    // Two squares of three quarters of the side, shifted apart along the diagonal: at side 12 one
    // spans 3 to 12 across and 0 to 9 down, the next 0 to 9 across and 3 to 12 down.
    layer.ops.push_back(PaintOps::stroke(PaintOps::rounded(box.adjusted(side * 0.25, 0, 0, -side * 0.25), 2), ink, 1));
    layer.ops.push_back(PaintOps::stroke(PaintOps::rounded(box.adjusted(0, side * 0.25, -side * 0.25, 0), 2), ink, 1));
    if (state.focused)
        layer.ops.push_back(PaintOps::stroke(PaintOps::rounded(rect.adjusted(-1, -1, 1, 1), 4),
                                             PaintOps::withAlpha(SystemColours::accent(), 0.8), 2));
    layer.ops.push_back(accessibleElement(rect, Accessible::Role::button, command + QStringLiteral(" komutunu kopyala")));
    return layer;
}

// Adds the block to the layer along with the text that assistive tools read, in the same place.
// The result is what the callers add to their running vertical position. Empty text gets no
// element.
double putText(Layer& layer, const OnboardingLook::Block& block, QPointF topLeft, const QString& text) {
    if (!text.isEmpty())
        layer.ops.push_back(accessibleElement(QRectF(topLeft, block.size), Accessible::Role::text, text));
    return OnboardingLook::put(layer, block);
}

namespace {

// One line: its mark in a frame a little wider than the text, then the text, wrapped. Only
// the text is read out: the mark repeats what it says.
double drawLine(Layer& layer, const SetupLine& line, double size, int weight, bool dark, QPointF at,
                double width) {
    // At size 13 the frame is 16 and the mark 12, so the mark sits 2 in from the left and the text
    // starts 22 in, after a further gap of 6.
    const double markFrame = size + 3;
    const TextStyle::Metrics m = TextStyle::metrics(size, weight);
    const double side = size - 1;
    // Centred on the height of one line, so the mark stays beside the first line when the text
    // wraps.
    const QRectF box(at.x() + (markFrame - side) / 2, at.y() + (m.lineHeight - side) / 2, side, side);
    for (PaintOp& op : OnboardingMarks::draw(mark(line.tone), box, tint(line.tone, dark)))
        layer.ops.push_back(std::move(op));
    const QString text = TextStyle::qt(line.text);
    const QPointF topLeft(at.x() + markFrame + 6, at.y());
    return putText(layer,
                   OnboardingLook::leftParagraph(text, size, weight, textColour(line.tone, dark), 0,
                                                 width - markFrame - 6, topLeft),
                   topLeft, text);
}

}  // namespace

// Lays out the messages, then the rows, each starting where the last one ended plus the spacing.
// Within a row the buttons are measured first, the text is wrapped into what they leave, and only
// then is the row's height known, on which the card, the icon and the button positions depend.
Drawing draw(const Content& content, double size, bool dark, double left, double top, double width,
             bool connecting) {
    Drawing drawing;
    const double spacing = dark ? 9 : 14;
    double y = top;
    Layer text("setup-rows", 1, {}, {});
    if (content.empty) {
        y += putText(text,
                     OnboardingLook::leftParagraph(*content.empty, size, TextStyle::regular,
                                                   dark ? OnboardingPalette::body() : SystemColours::primary(), 0,
                                                   width, {left, y}),
                     {left, y}, *content.empty) + spacing;
    }
    if (content.linkFailure) {
        y += drawLine(text, {content.linkFailure->toStdString(), SetupTone::problem, SetupAction::none},
                      size, TextStyle::medium, dark, {left, y}, width) + spacing;
    }
    // Pushed even when neither message is present, so the first layer is the same one in every
    // drawing.
    drawing.layers.push_back(std::move(text));
    const double padX = dark ? 16 : 0;
    const double padY = dark ? 8 : 0;
    const double icon = size * 2.6;
    for (const Row& row : content.rows) {
        Layer layer("setup-row:" + std::string(rawValue(row.agent)), 1, {}, {});
        // The buttons first: the text gets what they leave. Side by side on the dark cards,
        // one above the other (trailing edges aligned) in the light style.
        double buttonsWidth = 0;
        double buttonsHeight = 0;
        // Kept from this measuring pass for the placing pass further down, so both work with the
        // same sizes.
        std::vector<QSizeF> sizes;
        for (const Button& button : row.buttons) {
            sizes.push_back(dark ? OnboardingLook::pillSize(button.title, false) : plainSize(button.title));
            const bool first = sizes.size() == 1;
            if (dark) {
                // The gap is added only before a second button: widths of 80 and 60 make 148 side
                // by side. In the light style the same two take a width of 80 and a height of 22 +
                // 5 + 22 = 49.
                buttonsWidth += sizes.back().width() + (first ? 0 : 8);
                buttonsHeight = std::max(buttonsHeight, sizes.back().height());
            } else {
                buttonsWidth = std::max(buttonsWidth, sizes.back().width());
                buttonsHeight += sizes.back().height() + (first ? 0 : 5);
            }
        }
        const double textLeft = left + padX + icon + 12;
        // At size 13 on a dark card 600 wide with 148 of buttons, 600 - 32 - 33.8 - 12 - 8 - 148
        // leaves 366.2. The 8 keeps text and buttons apart and is taken off even when there are no
        // buttons.
        const double textWidth = width - 2 * padX - icon - 12 - 8 - buttonsWidth;
        // A holding place for the text's operations: the card must be painted beneath the text,
        // yet its height is known only once the text is laid out. They are copied into the row's
        // layer after the card.
        Layer lines("", 1, {}, {});
        double ty = y + padY;
        ty += putText(lines,
                      OnboardingLook::leftParagraph(row.name, size + 1, TextStyle::semibold,
                                                    dark ? QColor(Qt::white) : SystemColours::primary(), 0,
                                                    textWidth, {textLeft, ty}),
                      {textLeft, ty}, row.name) + 3;
        ty += drawLine(lines, row.status, size, TextStyle::medium, dark, {textLeft, ty}, textWidth) + 3;
        ty += drawLine(lines, row.login, size, TextStyle::regular, dark, {textLeft, ty}, textWidth);
        // A fix no terminal took: said under the lines, its command beneath with its copy button.
        std::optional<QRectF> copyRect;
        if (row.unopened) {
            ty += 3;
            ty += drawLine(lines, {row.unopened->text.toStdString(), SetupTone::problem, SetupAction::none}, size,
                           TextStyle::regular, dark, {textLeft, ty}, textWidth) + 3;
            // The same offset drawLine() gives its text, so the command lines up under the message
            // and not under its mark. Change the two together.
            const double indent = size + 3 + 6;
            const double codeSize = size - 1;
            const double side = size + 2;
            // Wrapped narrower than the message by the copy button and its gap of 6, so the button
            // still fits beside the longest line.
            const OnboardingLook::Block command =
                code(row.unopened->command, codeSize, textColour(SetupTone::neutral, dark),
                     textWidth - indent - side - 6, {textLeft + indent, ty});
            const double lineHeight = TextStyle::metrics(codeSize, TextStyle::regular, true).lineHeight;
            copyRect = QRectF(0, 0, side, side);
            // Placed after the widest line of the command but level with its first line, however
            // many lines it wraps to.
            copyRect->moveCenter({textLeft + indent + command.size.width() + 6 + side / 2, ty + lineHeight / 2});
            ty += putText(lines, command, {textLeft + indent, ty}, row.unopened->command);
        }
        // The tallest of text, icon and buttons decides. With 60 of text, an icon of 33.8 and
        // buttons of 30, a dark card is 60 + 16 = 76 high. Icon and buttons are centred in it,
        // while the text starts at the top padding.
        const double height = std::max({ty - y - padY, icon, buttonsHeight}) + 2 * padY;
        const QRectF frame(left, y, width, height);
        if (dark) {
            const QPainterPath shape = PaintOps::rounded(frame, 16);
            layer.ops.push_back(PaintOps::fill(shape, PaintOps::black(0.36)));
            // An ok status gets a brighter border than the other tones.
            layer.ops.push_back(PaintOps::stroke(PaintOps::rounded(frame.adjusted(0.5, 0.5, -0.5, -0.5), 15.5),
                                                 PaintOps::white(row.status.tone == SetupTone::ok ? 0.24 : 0.1), 1));
        }
        layer.ops.insert(layer.ops.end(), lines.ops.begin(), lines.ops.end());
        drawing.layers.push_back(std::move(layer));
        // The icon on a layer of its own, cut to its rounded corners; not read out, the name
        // beside it says the same.
        const auto& icons = ProviderIcons::icons();
        // Without an icon for the agent the picture is left out but its space stays, so the names
        // of all rows remain aligned.
        if (const auto found = icons.find(providerFromAgent(row.agent)); found != icons.end()) {
            PaintOp image;
            image.kind = PaintOp::Kind::image;
            image.image = found->second;
            image.rect = QRectF(left + padX, frame.center().y() - icon / 2, icon, icon);
            Layer picture("setup-icon:" + std::string(rawValue(row.agent)), 1, {}, {image});
            picture.clip = PaintOps::rounded(image.rect, size * 0.6);
            drawing.layers.push_back(std::move(picture));
        }
        // Start of the dark style's button line: with the right edge at 600 and 148 of buttons it
        // is 436, so the buttons span 436 to 516 and 524 to 584. The light style uses the vertical
        // start instead and aligns each button to the right edge by its own width.
        double bx = frame.right() - padX - buttonsWidth;
        double by = frame.center().y() - buttonsHeight / 2;
        for (std::size_t i = 0; i < row.buttons.size(); ++i) {
            const QRectF rect = dark ? QRectF(bx, frame.center().y() - sizes[i].height() / 2, sizes[i].width(),
                                              sizes[i].height())
                                     : QRectF(frame.right() - padX - sizes[i].width(), by, sizes[i].width(),
                                              sizes[i].height());
            // Only the light style's connect button goes disabled, and only while connecting; the
            // other buttons keep answering.
            const bool enabled = dark || row.buttons[i].action != SetupAction::connect || !connecting;
            // Agent and title together tell a row's buttons apart, so a button whose title changes
            // also gets a new layer name.
            const std::string name =
                "setup-button:" + std::string(rawValue(row.agent)) + ":" + row.buttons[i].title.toStdString();
            // Heard as the agent's name and the title: the rows' buttons share their titles.
            const QString spoken = row.name + QStringLiteral(": ") + row.buttons[i].title;
            // Everything is captured by value, because the function is kept in the drawing and
            // called again after the row and the local variables here are gone.
            ButtonLook look = [name, title = row.buttons[i].title, spoken, rect, dark,
                               enabled](OnboardingLook::ButtonState state) {
                // The caller's state supplies hover, hold and focus; whether the button is enabled
                // was settled at layout and overrides what is passed in.
                state.enabled = enabled;
                Layer drawn = dark ? OnboardingLook::pillButton(name, title, rect, state)
                                   : plainButton(name, title, rect, state);
                drawn.ops.push_back(accessibleElement(rect, Accessible::Role::button, spoken, {}, enabled));
                return drawn;
            };
            // The hit records the index its layer is about to take, so it must be pushed directly
            // before that layer. Another layer pushed in between would make it point at the wrong
            // one.
            drawing.hits.push_back({row.agent, row.buttons[i].action, rect, enabled, drawing.layers.size(), look});
            drawing.layers.push_back(look({}));
            // Both positions advance, though each style reads only one of them.
            bx += sizes[i].width() + 8;
            by += sizes[i].height() + 5;
        }
        if (copyRect) {
            const std::string name = "setup-copy:" + std::string(rawValue(row.agent));
            ButtonLook look = [name, command = row.unopened->command, rect = *copyRect,
                               side = size - 1](const OnboardingLook::ButtonState& state) {
                return copyButton(name, command, rect, side, state);
            };
            // Copying is no setup action, so the hit carries none and brings the command text
            // along instead. The index rule of the buttons above holds here too.
            drawing.hits.push_back({row.agent, SetupAction::none, *copyRect, true, drawing.layers.size(), look,
                                    row.unopened->command});
            drawing.layers.push_back(look({}));
        }
        y += height + spacing;
    }
    // Takes off the spacing after the last item. With nothing drawn the difference would be minus
    // the spacing, hence the floor at zero.
    drawing.height = std::max(0.0, y - spacing - top);
    return drawing;
}

}  // namespace pindle::SetupRows
