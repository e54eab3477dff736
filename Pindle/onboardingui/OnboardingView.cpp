/*
 * Turns the onboarding model and the inputs of one moment into a Drawing: painted layers, hit
 * areas, a Tab order and the texts told to assistive tools. `build` runs a Builder through the
 * backdrop, the screen being replaced if there is one, the current step's screen and the bottom
 * bar, then lifts an open popover above them. The screen functions walk down the window with a
 * running `y`, and place paint, hits and spoken elements from the same rectangles, so the three
 * agree. Order matters throughout: later layers cover earlier ones, and hits are gathered the same
 * way and reversed at the end. `hitAt` and `shownAt` read the finished result.
 */
#include "onboardingui/OnboardingView.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <vector>

#include "RivirOzid/HookSetup.h"
#include "limits/ProviderIcons.h"
#include "onboardingui/OnboardingLook.h"
#include "onboarding/OnboardingModel.h"
#include "onboardingui/OnboardingMotion.h"
#include "onboardingui/OnboardingScreens.h"
#include "onboarding/SetupCheck.h"
#include "onboardingui/SetupRows.h"
#include "ui/PaintOps.h"
#include "ui/TextStyle.h"
#include "decisions/HookFacts.h"
#include "settings/BrandAssets.h"
#include "ui/Symbols.h"

namespace pindle::OnboardingView {

namespace {

using OnboardingLook::Block;
using OnboardingLook::put;
using Step = OnboardingStep;

constexpr double centreX = size.width() / 2;
constexpr double side = 56;  // the screens' padding left and right
constexpr double contentWidth = size.width() - 2 * side;
constexpr double cardBase = 196;  // an agent card's height while its texts fit
constexpr int cardGrowth = 2;     // the status lines it may grow by before they are cut
constexpr double rowGap = 38;     // between the agents' lead and their cards
// The least gap the cards may be moved up to. Against rowGap it frees 38 - 22 = 16 points for
// longer statuses or notes.
constexpr double rowGapLeast = 22;
constexpr int maxNoteLines = 3;   // under the agents' cards, for a status they cannot hold

using Role = Accessible::Role;

QPainterPath rectPath(const QRectF& rect) {
    QPainterPath p;
    p.addRect(rect);
    return p;
}

// A left-aligned block put on the layer and read as one text; its height.
double told(Layer& layer, const Block& block, QPointF topLeft, const QString& words) {
    // The spoken element goes into the same layer as the paint, not into Builder::elements, so a
    // popover's texts stay with its layers when `build` moves those to the top.
    layer.ops.push_back(accessibleElement(QRectF(topLeft, block.size), Role::text, QString(words).replace('\n', ' ')));
    return put(layer, block);
}

// What the hooks are and do, at 13 points: the introduction, then one row per fact with its
// symbol in a narrow column before the title and the text; the height taken.
double hookFacts(Layer& layer, QPointF topLeft, double width) {
    // Run twice for a popover: once on a throwaway layer to measure, once to draw. The height
    // returned must therefore not depend on `topLeft`, or the frame and its content would
    // disagree.
    constexpr double size = 13;
    double y = topLeft.y();
    y += told(layer, OnboardingLook::leftParagraph(HookFacts::introduction, size, TextStyle::regular, Qt::white, 0, width,
                                                   topLeft),
              topLeft, HookFacts::introduction);
    const double column = HookFacts::symbolColumn;
    const double textLeft = topLeft.x() + column + 10;
    const double textWidth = width - column - 10;
    const double titleLine = TextStyle::metrics(size, TextStyle::semibold).lineHeight;
    for (const HookFacts::Fact& fact : HookFacts::all()) {
        // Spacing comes before each fact, the first included, which also sets the list off from
        // the introduction.
        y += HookFacts::spacing(size);
        // The symbol stands on the title's line.
        const QRectF box(topLeft.x() + (column - size) / 2, y + (titleLine - size) / 2, size, size);
        layer.ops.push_back(PaintOps::fill(Symbols::path(fact.symbol, box), OnboardingPalette::dim()));
        y += told(layer, OnboardingLook::leftParagraph(fact.title, size, TextStyle::semibold, Qt::white, 0, textWidth,
                                                       {textLeft, y}),
                  {textLeft, y}, fact.title) + 2;
        y += told(layer, OnboardingLook::leftParagraph(fact.text, size, TextStyle::regular, OnboardingPalette::dim(), 0,
                                                       textWidth, {textLeft, y}),
                  {textLeft, y}, fact.text);
    }
    return y - topLeft.y();
}

// Builds one screen: its layers and hits, and the pointer's state per control.
struct Builder {
    // The three references are borrowed for one `build` call; a Builder must not outlive the
    // model, the inputs or the drawing it fills.
    const OnboardingModel& model;
    const Inputs& inputs;
    Drawing& drawing;
    std::vector<Hit> hits;  // bottom-most first; reversed at the end
    // The controls in Tab order: the screen's and the bar's, and an open popover's.
    std::vector<Hit> order = {};
    // Kept apart from `order` because the finished drawing takes one of the two lists: this one
    // while a popover is open, the other when none is.
    std::vector<Hit> popoverOrder = {};
    // How high an open popover may reach: below the screen's headline.
    double ceiling = 10;
    // While a screen is built: the entering part's place in the stagger (-1: none), and the
    // whole screen's opacity and rise as it replaces or is replaced.
    int reveal = -1;
    double screenOpacity = 1;
    double screenRise = 0;
    // False for the leaving screen: `hit`, `scrolled`, `element` and `popover` then do nothing,
    // while its layers are still painted.
    bool keepHits = true;
    bool entering = true;  // false for the screen on its way out: its parts are all in place
    // What assistive tools are told, where the parts rest: a part still entering is already
    // there for them, and pressing it finds its hit.
    std::vector<PaintOp> elements = {};

    // Collects what a control looks like now. The id is matched against the pointer's, so the
    // string passed here must be the one given to `hit`, or the control would not react to hover,
    // press or focus.
    OnboardingLook::ButtonState state(const std::string& id, bool enabled = true) const {
        const Pointer& p = inputs.pointer;
        OnboardingLook::ButtonState s{enabled, p.hovered == id, p.pressed == id, p.focused == id};
        if (inputs.motion) {
            // Still easing: the level of the moment; at rest the pointer's own state.
            s.hoverLevel = inputs.motion->hoverLevel(id, inputs.time);
            s.pressLevel = inputs.motion->pressLevel(id, inputs.time);
        }
        return s;
    }
    // The path from a screen or the bar to the drawing. It multiplies the layer's own opacity by
    // that of the part's entrance and that of the screen: a card at 0.5, halfway in at 0.5, on a
    // screen at 0.8 is painted at 0.2.
    void layer(Layer l) {
        // `y` grows downwards, so a rise counts as a negative drop and can be added to the part's
        // own drop.
        double drop = -screenRise;
        if (entering && reveal >= 0 && inputs.motion) {
            const OnboardingMotion::Reveal r = inputs.motion->reveal(reveal, inputs.time);
            l.opacity *= r.opacity;
            drop += r.drop;
        }
        l.opacity *= screenOpacity;
        // In Qt's order the left factor is applied first: a card shrunk by a press is scaled in
        // place, then shifted by the full drop in window points.
        if (drop != 0) l.transform = l.transform * QTransform::fromTranslate(0, drop);
        drawing.list.layers.push_back(std::move(l));
    }
    // Records a control for the pointer and for Tab. Call it from the bottom up: `build` reverses
    // the list, so a later hit wins where two overlap.
    void hit(std::string id, QRectF rect, bool enabled = true, std::string payload = {}, QString tip = {}) {
        if (!keepHits) return;
        Hit h{std::move(id), rect, enabled, std::move(payload), {}, std::move(tip)};
        // These three are scrolling or covering areas rather than controls, so the pointer can
        // find them but Tab passes them by. The copy is made before `h` is moved from below.
        if (h.id != "rows" && h.id != "pets" && h.id != "popover") order.push_back(h);
        hits.push_back(std::move(h));
    }
    // A control in a scrolling area: Tab reaches it wherever it lies, the pointer where it shows.
    void scrolled(const std::string& id, const QRectF& rect, const QRectF& shown, const std::string& area,
                  bool enabled = true, std::string payload = {}) {
        // Tab gets the full rectangle and the pointer the visible part. With an area from 100 to
        // 300 high and a button from 290 to 320, Tab knows 290 to 320 and the pointer hits 290 to
        // 300. A button wholly outside gets no pointer hit but keeps its Tab stop.
        if (!keepHits) return;
        (area == "popover" ? popoverOrder : order).push_back({id, rect, enabled, payload, area});
        if (shown.intersects(rect)) hits.push_back({id, rect.intersected(shown), enabled, std::move(payload), area});
    }
    // The screen on its way out cannot be reached: it tells nothing.
    void element(const QRectF& rect, Role role, const QString& name, const QString& hint = {}, bool enabled = true,
                 std::optional<bool> checked = std::nullopt) {
        // Collected here rather than in the control's layer, so opacity and drop do not touch it.
        // `build` puts the whole list into one layer above the screen and the bar.
        if (keepHits) elements.push_back(accessibleElement(rect, role, name, hint, enabled, checked));
    }
    // A centred text block starting at `top`, read as one text with its lines joined; its height.
    double said(const std::string& name, const QString& words, const Block& block, double top) {
        // The name also picks the role: "headline" is told as a heading, whatever else as plain
        // text. Callers use the returned height to move `y` below the block.
        element(QRectF(centreX - block.size.width() / 2, top, block.size.width(), block.size.height()),
                name == "headline" ? Role::heading : Role::text, spoken(words));
        return text(name, block);
    }
    static QString spoken(QString words) { return words.replace(QLatin1Char('\n'), QLatin1Char(' ')); }
    // A text block as its own layer; its height.
    double text(const std::string& name, const Block& block) {
        // Each block gets a layer of its own, so that `layer` can fade and shift it by the
        // `reveal` set at the time of the call.
        Layer l(name, 1, {}, {});
        put(l, block);
        layer(std::move(l));
        return block.size.height();
    }
    // A pill button centred on `centre`; its rectangle.
    QRectF pill(const std::string& id, const QString& title, QPointF centre, bool enabled = true,
                std::optional<OnboardingMarks::Mark> mark = std::nullopt, const QString& name = {}) {
        // The size is worked out from the title and the presence of a mark. `pills` and the
        // permission cards call pillSize with the same arguments to place the centre, so the two
        // must stay alike.
        const QSizeF s = OnboardingLook::pillSize(title, mark.has_value());
        const QRectF rect(centre.x() - s.width() / 2, centre.y() - s.height() / 2, s.width(), s.height());
        std::vector<PaintOp> ops;
        if (mark) ops = OnboardingMarks::draw(*mark, OnboardingLook::pillMarkBox(title, rect), Qt::white);
        layer(OnboardingLook::pillButton("pill:" + id, title, rect, state(id, enabled), std::move(ops)));
        // `name` lets a screen reader hear more than the title says; empty falls back to the
        // title.
        element(rect, Role::button, name.isEmpty() ? title : name, {}, enabled);
        hit(id, rect, enabled);
        return rect;
    }
    // A row of pills centred on the screen at `top`.
    std::vector<QRectF> pills(const std::vector<std::tuple<std::string, QString, std::optional<OnboardingMarks::Mark>, bool>>& list,
                              double top) {
        // Starting at -10 cancels the gap added after the last pill: widths 100 and 120 give -10 +
        // 110 + 130 = 230, which is both pills and the one gap between them.
        double width = -10;
        for (const auto& [id, title, mark, enabled] : list)
            width += OnboardingLook::pillSize(title, mark.has_value()).width() + 10;
        double x = centreX - width / 2;
        std::vector<QRectF> rects;
        for (const auto& [id, title, mark, enabled] : list) {
            const QSizeF s = OnboardingLook::pillSize(title, mark.has_value());
            rects.push_back(pill(id, title, {x + s.width() / 2, top + s.height() / 2}, enabled, mark));
            x += s.width() + 10;
        }
        // The rectangles come back in the order of the list, and callers index them to anchor a
        // popover to the pill that opened it.
        return rects;
    }
    void wall();
    void screen(OnboardingStep step);
    void welcome();
    void agents();
    void test();
    void permissions();
    void pet();
    void bar();
    void popover(const QRectF& anchor);
};

void Builder::wall() {
    // The wall follows the model's step, not a screen's. During a change it is drawn once, under
    // both the leaving and the entering screen.
    const Step step = model.step();
    const QPointF offset = inputs.motion ? inputs.motion->wallOffset(inputs.time) : wallOffset(step, inputs.reduceMotion);
    const double shade = inputs.motion ? inputs.motion->wallShade(inputs.time) : OnboardingMotion::shadeRest(step);
    // A fixed 1020 by 680 picture is centred on the window and then shifted by the offset.
    // Whatever reaches past the window is cut by the clip below.
    const QRectF frame(QPointF((size.width() - 1020) / 2, (size.height() - 680) / 2) + offset, QSizeF(1020, 680));
    Layer back = BrandAssets::backdrop(frame);
    back.name = "wall";
    // Added after the picture's own ops, so the black lies over the picture and darkens it.
    back.ops.push_back(PaintOps::fill(rectPath(frame), PaintOps::black(shade)));
    back.clip = rectPath(QRectF(QPointF(), size));
    layer(std::move(back));
}

// Takes the step as an argument because `build` also calls it for the screen being replaced, whose
// step is no longer the model's. The functions below should not read `model.step()` to learn which
// screen they are.
void Builder::screen(OnboardingStep step) {
    switch (step) {
        case Step::welcome: welcome(); break;
        case Step::agents: agents(); break;
        case Step::test: test(); break;
        case Step::permissions: permissions(); break;
        case Step::pet: pet(); break;
    }
}

void Builder::welcome() {
    // A glow under the miniature panel.
    RadialGradient glow;
    // The glow is centred on the window's top edge and is fully transparent 400 points down, so
    // the lower edge of the 420 high rectangle does not show.
    glow.centre = {centreX, 0};
    glow.r0 = 60;
    glow.r1 = 400;
    glow.stops = {{0, QColor::fromRgbF(0.75f, 0.1f, 0.5f, 0.42f)}, {1, QColor::fromRgbF(0.75f, 0.1f, 0.5f, 0)}};
    layer(Layer("welcome-glow", 1, {}, {PaintOps::fill(rectPath(QRectF(0, 0, size.width(), 420)), glow)}));
    // Without a miniature the picture and its label are left out. The logo and texts keep their
    // places, since `y` starts from a fixed value.
    if (!inputs.miniature.isNull()) {
        PaintOp image;
        image.kind = PaintOp::Kind::image;
        image.image = inputs.miniature;
        image.rect = QRectF(0, 0, size.width(), 236);
        layer(Layer("welcome-notch", 1, {}, {image}));
        // One picture to assistive tools: the scene's own texts are not told.
        element(image.rect, Role::image, WelcomeScreen::miniatureLabel);
    }
    // Four points above the picture's lower edge at 236, so the logo's box starts slightly inside
    // the picture's.
    double y = 232;
    reveal = 0;
    layer(BrandAssets::logo(190, {centreX, y}));
    y += BrandAssets::logoHeight(190) + 18;
    reveal = 1;
    // The right side is worked out before `y` changes, so the block and its spoken rectangle both
    // start at the old `y`. The 14 is the gap to the next text. The other screens advance the same
    // way.
    y += said("headline", WelcomeScreen::headline, OnboardingLook::headline(WelcomeScreen::headline, 50, centreX, y), y) + 14;
    reveal = 2;
    said("lead", WelcomeScreen::lead, OnboardingLook::lead(WelcomeScreen::lead, centreX, y), y);
}

// Works in three passes: measure the texts of all cards, share out the free height between cards,
// gap and note, then draw. All cards have one height, so it has to be known before the first is
// drawn.
void Builder::agents() {
    double y = 86;
    reveal = 0;
    y += said("headline", AgentsScreen::headline(model),
              OnboardingLook::headline(AgentsScreen::headline(model), 46, centreX, y), y) + 14;
    // The requirement list opened from this screen may reach up to here, which keeps the headline
    // in sight.
    ceiling = y;
    reveal = 1;
    y += said("lead", AgentsScreen::lead(model), OnboardingLook::lead(AgentsScreen::lead(model), centreX, y), y);
    const auto agents = HookSetup::agents();
    // Equal widths with 14 between: four cards across 800 points are (800 - 42) / 4 = 189.5 wide.
    // The list needs at least one agent, as its size is the divisor.
    const double cardWidth = (contentWidth - 14 * (agents.size() - 1)) / agents.size();
    // What each card says under its name; the name takes one line.
    struct Texts {
        AgentsScreen::CardState state;
        std::optional<QString> limit;
        Block limitBlock;
        double markRoom = 0;
    };
    std::vector<Texts> texts;
    for (Agent agent : agents) {
        Texts t{AgentsScreen::state(model, agent), AgentsScreen::limitLine(model, agent), {}, 0};
        // Room for the 13 point mark and 4 points between it and the text.
        t.markRoom = t.state.mark ? 17 : 0;
        // Measured at position 0, 0 just for its height and whether it was cut. The visible
        // paragraph is laid out again below with the same font, width and line limit; change both
        // together.
        if (t.limit)
            t.limitBlock = OnboardingLook::paragraph(*t.limit, 12, TextStyle::regular, OnboardingPalette::dim(), 1.5,
                                                     cardWidth - 24, 0, 0, 2);
        texts.push_back(std::move(t));
    }
    // From the card's top: 30 above the icon, 64 for the icon, 14 to the name, the name's line, 6
    // to the status. The drawing code below uses the same steps.
    const double statusTop = 30 + 64 + 14 + TextStyle::metrics(16, TextStyle::semibold).lineHeight + 6;
    const double statusLine = TextStyle::metrics(13, TextStyle::regular).lineHeight + 1.5;
    // How many status lines a card of this height holds. The last line has no spacing after it,
    // hence the 1.5 added back: at 17.5 a line, a room of 51 gives 52.5 / 17.5 = 3 lines, where 50
    // gives 2. At least one line is given, even with no room.
    const auto statusRoom = [&](const Texts& t, double height) {
        const double room = height - 12 - statusTop - (t.limit ? t.limitBlock.size.height() + 3 : 0);
        return std::max(1, static_cast<int>((room + 1.5) / statusLine));
    };
    // A status longer than its card grows the row by a line or two before it is cut: into the
    // room left above the bar, then by moving the row closer to the lead, so the note and the
    // buttons under the row stay clear of the bar. One longer still (a command to give) is told
    // whole under the row instead, across its width, where the cards keep their height.
    int grow = 0;
    std::vector<int> wanted;
    for (const Texts& t : texts) {
        const int fits = statusRoom(t, cardBase);
        // The limit is one line more than a card could grow to. That extra line is how a status
        // too long even for a grown card shows itself below as `grow > cardGrowth`.
        const std::size_t wants = TextStyle::wrapLimited(t.state.text, 13, TextStyle::regular,
                                                         cardWidth - 24 - t.markRoom, fits + cardGrowth + 1, {}).size();
        // The lines missing at the base height; zero or less when the status fits. `grow` starts
        // at 0, so short texts do not shrink the row.
        wanted.push_back(static_cast<int>(wants) - fits);
        grow = std::max(grow, wanted.back());
    }
    QStringList whole;
    // One overlong status moves every status that does not fit under the row, since the cards will
    // not grow then. With wanted lines of 1, 3 and -1, the first two texts go there. Equal texts
    // are told once.
    if (grow > cardGrowth)
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (wanted[i] > 0 && !whole.contains(texts[i].state.text)) whole.push_back(texts[i].state.text);
    const QString note = whole.isEmpty() ? AgentsScreen::note(model) : whole.join(QStringLiteral("\n"));
    const double noteLine = TextStyle::metrics(14, TextStyle::regular).lineHeight;
    // The top of the primary button, which `bar` sets 34 above the window's lower edge. Both
    // places must use the same margin.
    const double barTop = size.height() - 34 - OnboardingLook::primarySize(QString()).height();
    // What is left with everything at its base size. Taken off, from the bar upwards: 12 of
    // clearance, 30 for the pills, 12, a note of 20, and 20 under the cards. The steps of `y`
    // after the cards have to match. A tall lead can make this negative.
    const double spare = barTop - 12 - 30 - 12 - 20 - 20 - (y + rowGap + cardBase);
    // The spare height plus the 16 points gained by closing the gap above the cards as far as
    // allowed.
    const double room = spare + rowGap - rowGapLeast;
    // Whole lines only, and no more than the longest status wants: room 40 at 17.5 a line allows
    // 2, of which a wish for 1 takes 1.
    grow = whole.isEmpty() ? std::clamp(static_cast<int>(room / statusLine), 0, grow) : 0;
    // The note takes the lines it needs (a fix naming folders takes more than one), as far as
    // the room left above the bar allows.
    const int noteWants = std::max(
        1, static_cast<int>(TextStyle::wrapLimited(note, 14, TextStyle::regular, contentWidth, maxNoteLines, {}).size()));
    // Cards are served first and the note gets the rest. Its first line is already in the base, so
    // with room 60, one card line of 17.5 and note lines of 18 it gets 1 + 2 = 3 lines.
    // `noteWants` is at least 1, which keeps the clamp's bounds in order.
    const int noteLines =
        std::clamp(1 + static_cast<int>((room - grow * statusLine) / noteLine), 1, noteWants);
    const double cardHeight = cardBase + grow * statusLine;
    const double taken = grow * statusLine + (noteLines - 1) * noteLine;
    // Growth first uses up the spare height; what goes beyond it comes out of the gap. With 10
    // spare and 18 taken the gap shrinks by 8, from 38 to 30, and by no more than 16 in all.
    y += rowGap - std::clamp(taken - std::max(spare, 0.0), 0.0, rowGap - rowGapLeast);
    const auto& icons = ProviderIcons::icons();
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const Agent agent = agents[i];
        const Texts& t = texts[i];
        // Headline and lead hold places 0 and 1 in the stagger, so the cards follow from 2.
        reveal = static_cast<int>(i) + 2;
        const std::string id = "agent:" + std::string(rawValue(agent));
        const QRectF rect(side + i * (cardWidth + 14), y, cardWidth, cardHeight);
        const bool detected = model.detected().contains(agent);
        const bool on = model.isOn(agent);
        const bool toggles = model.canToggle(agent);
        // The highlight needs an agent that is both found and switched on; the tick in the corner
        // further down goes by `toggles` and `on` instead.
        Layer card(id, AgentsScreen::opacity(model, agent), {}, OnboardingLook::card(rect, detected && on));
        if (const auto found = icons.find(providerFromAgent(agent)); found != icons.end()) {
            PaintOp image;
            image.kind = PaintOp::Kind::image;
            image.image = detected ? found->second
                                   : found->second.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
            // The grey format carries no transparency, so the conversion leaves an opaque square.
            // Taking the alpha from the original icon restores its shape.
            if (!detected) image.image.setAlphaChannel(found->second.convertToFormat(QImage::Format_Alpha8));
            image.rect = QRectF(rect.center().x() - 32, rect.top() + 30, 64, 64);
            card.ops.push_back(image);
        }
        put(card, OnboardingLook::paragraph(SetupRows::agentName(agent), 16, TextStyle::semibold, Qt::white, 0,
                                            rect.width() - 24, rect.center().x(), rect.top() + 30 + 64 + 14));
        double ty = rect.top() + statusTop;
        const AgentsScreen::CardState& s = t.state;
        const double markRoom = t.markRoom;
        // The card holds its texts: what does not fit is cut, and told whole by the tooltip
        // and the spoken label.
        const std::optional<QString>& limit = t.limit;
        const Block& limitBlock = t.limitBlock;
        // Counted by the same lambda as in the measuring pass, now with the grown height, so the
        // lines planned are the lines drawn.
        const int statusLines = statusRoom(t, cardHeight);
        const Block status = OnboardingLook::paragraph(s.text, 13, TextStyle::regular, s.colour, 1.5,
                                                       rect.width() - 24 - markRoom, rect.center().x() + markRoom / 2, ty,
                                                       statusLines);
        if (s.mark && !status.ops.empty()) {
            // The mark sits before the first line.
            const double lineWidth = status.ops.front().runs.empty() ? 0
                                         : TextStyle::width(status.ops.front().runs.front().text, 13, TextStyle::regular);
            const double left = rect.center().x() + markRoom / 2 - lineWidth / 2 - markRoom;
            for (PaintOp& op : OnboardingMarks::draw(*s.mark, QRectF(left, ty + 2, 13, 13), s.colour))
                card.ops.push_back(std::move(op));
        }
        ty += put(card, status) + 3;
        if (limit)
            put(card, OnboardingLook::paragraph(*limit, 12, TextStyle::regular, OnboardingPalette::dim(), 1.5,
                                                rect.width() - 24, rect.center().x(), ty, 2));
        // Holds just the texts that were cut, on separate lines if both were. It stays empty when
        // the card shows everything.
        QString tip;
        if (status.cut) tip = s.text;
        if (limitBlock.cut) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + *limit;
        // A card whose choice cannot be changed gets neither tick nor ring, and further down no
        // focus ring and no press effect.
        if (toggles) {
            const QRectF markBox(rect.right() - 12 - 18, rect.top() + 12, 18, 18);
            if (on) {
                card.ops.push_back(PaintOps::fill(PaintOps::ellipse(markBox), OnboardingPalette::accent()));
                for (PaintOp& op : OnboardingMarks::draw(OnboardingMarks::Mark::check, markBox.adjusted(4, 4, -4, -4),
                                                         OnboardingPalette::accentText()))
                    card.ops.push_back(std::move(op));
            } else {
                for (PaintOp& op : OnboardingMarks::draw(OnboardingMarks::Mark::ring, markBox, PaintOps::white(0.5)))
                    card.ops.push_back(std::move(op));
            }
        }
        if (inputs.pointer.focused == id && toggles)
            card.ops.push_back(PaintOps::stroke(PaintOps::rounded(rect.adjusted(-4, -4, 4, 4), 23), PaintOps::white(0.9), 2));
        // Shrinks the card about its own centre, down to 98 percent at a level of 1. The two
        // translations around the scale keep the centre in place; without them it would slide
        // towards the window's corner.
        if (const double held = state(id).held(); held > 0 && toggles) {
            const double scale = 1 - 0.02 * held;
            card.transform.translate(rect.center().x(), rect.center().y());
            card.transform.scale(scale, scale);
            card.transform.translate(-rect.center().x(), -rect.center().y());
        }
        layer(std::move(card));
        // Uses the resting rectangle and the full texts, so neither the press effect nor a cut
        // line changes what is told. A card that cannot be toggled passes no checked state at all,
        // rather than "off".
        element(rect, Role::button,
                SetupRows::agentName(agent) + QStringLiteral(", ") + spoken(s.text) +
                    (limit ? QStringLiteral(", ") + spoken(*limit) : QString()),
                toggles ? QStringLiteral("Seçimi değiştirir") : QString(), toggles,
                toggles ? std::optional<bool>(on) : std::nullopt);
        // Recorded even when it cannot be toggled: `hitAt` gives nothing for a disabled card, but
        // `shownAt` still finds it, and with it the tooltip.
        hit(id, rect, toggles, {}, tip);
    }
    y += cardHeight + 20;
    // The note takes no place in the stagger; it fades with the screen as a whole.
    reveal = -1;
    // An empty note keeps its layer at opacity 0 and, below, a height of at least 20, so the pills
    // do not jump when a note appears or goes.
    Layer noteLayer("note", note.isEmpty() ? 0 : 1, {}, {});
    const QColor noteColour = whole.isEmpty() ? OnboardingPalette::body() : OnboardingPalette::warn();
    const double noteHeight = put(noteLayer, OnboardingLook::paragraph(note, 14, TextStyle::regular, noteColour, 0,
                                                                       contentWidth, centreX, y, noteLines));
    layer(std::move(noteLayer));
    if (!note.isEmpty())
        element(QRectF(side, y, contentWidth, std::max(20.0, noteHeight)), Role::text, note);
    y += std::max(20.0, noteHeight) + 12;
    // Place 6 comes right after the cards when there are four of them, at 2 to 5.
    reveal = 6;
    const auto rects = pills({{"needs", AgentsScreen::needsTitle, OnboardingMarks::Mark::list, true},
                              {"facts", AgentsScreen::factsTitle, OnboardingMarks::Mark::info, true}},
                             y);
    // The popover must be the last thing a screen adds: `build` treats its layer and hit, and
    // everything after them, as belonging to it.
    if (inputs.popover == Popover::needs) popover(rects[0]);
    if (inputs.popover == Popover::facts) popover(rects[1]);
}

void Builder::test() {
    const SetupCheck& check = model.check();
    double y = 38;
    reveal = 0;
    y += said("headline", TestScreen::headline(check), OnboardingLook::headline(TestScreen::headline(check), 40, centreX, y),
              y) + 8;
    ceiling = y;
    reveal = 1;
    y += said("lead", TestScreen::lead(check), OnboardingLook::lead(TestScreen::lead(check), centreX, y), y) + 16;
    reveal = 2;
    // The rows' frame gives way where the lead takes two lines, so the buttons under it stay
    // clear of the bar.
    const double barTop = size.height() - 34 - OnboardingLook::primarySize(QString()).height();
    // Above the bar this leaves 10 to the pills, 30 for them and 12 of clearance; the frame takes
    // rowsHeight or what remains, whichever is less.
    const double height = std::min(rowsHeight, barTop - 12 - 30 - 10 - y);
    const QRectF area(side, y, contentWidth, height);
    // The rows are laid out at full length, moved up by the scroll position. The frame cuts them
    // later through each layer's clip.
    SetupRows::Drawing rows = SetupRows::draw(SetupRows::content(check, inputs.codexTool), 13, true, side,
                                              y - inputs.rowsScroll, contentWidth, check.connecting());
    // Added before the row buttons so these end up above it. The payload is how far the rows can
    // scroll: rows of 500 in a frame of 320 give 180, and rows that fit give 0.
    hit("rows", area, true, std::to_string(std::max(0.0, rows.height - height)));
    // A copy button is "row-copy:<agent>", carrying its command; a fix's "row:<agent>:<action>".
    auto rowId = [](const SetupRows::Hit& h) {
        const std::string agent(rawValue(h.agent));
        return h.copy.isEmpty() ? "row:" + agent + ":" + std::to_string(static_cast<int>(h.action))
                                : "row-copy:" + agent;
    };
    for (const SetupRows::Hit& h : rows.hits) {
        // The same id has to serve the look here and the hit below, hence the shared lambda.
        // `look` replaces the button's layer with one in its present pointer state, and must run
        // before the layers are moved into the drawing.
        const std::string id = rowId(h);
        if (h.look && h.layer < rows.layers.size()) rows.layers[h.layer] = h.look(state(id, h.enabled));
    }
    for (Layer& l : rows.layers) {
        // Within the frame, keeping a clip of the layer's own (an icon's rounded corners).
        l.clip = l.clip ? l.clip->intersected(rectPath(area)) : rectPath(area);
        layer(std::move(l));
    }
    // The payload is the command for a copy button and an empty string for a fix.
    for (const SetupRows::Hit& h : rows.hits) scrolled(rowId(h), h.rect, area, "rows", h.enabled, h.copy.toStdString());
    y += height + 10;
    reveal = 3;
    // Testing again is disabled while a test runs; the button stays in its place.
    const auto rects = pills({{"retest", TestScreen::testTitle(check), std::nullopt, !check.testing()},
                              {"needs", TestScreen::needsTitle, OnboardingMarks::Mark::key, true}},
                             y);
    if (inputs.popover == Popover::needs) popover(rects[1]);
}

void Builder::permissions() {
    using PermissionsScreen::Control;
    double y = 84;
    reveal = 0;
    y += said("headline", PermissionsScreen::headline,
              OnboardingLook::headline(PermissionsScreen::headline, 46, centreX, y), y) + 14;
    reveal = 1;
    y += said("lead", PermissionsScreen::lead, OnboardingLook::lead(PermissionsScreen::lead, centreX, y), y) + 34;
    const double cardWidth = (contentWidth - 14) / 2;
    // Off the card's width go 20 of padding on either side and the 38 point column that holds the
    // mark.
    const double textWidth = cardWidth - 40 - 38;
    // The texts under a card's header row: the explanation, then its note.
    const auto noteOf = [&](OnboardingPermission p) {
        return PermissionsScreen::note(p, model.permission(p), model.asked(), model.loginError());
    };
    const auto textHeight = [&](OnboardingPermission p) {
        const auto height = [&](const QString& words) {
            // Font size, spacing and width must be those of the `paragraph` lambda below. If they
            // differ, the measured row height no longer fits the drawn text.
            return OnboardingLook::leftParagraph(words, 13, TextStyle::regular, Qt::white, 2, textWidth, {}).size.height();
        };
        const QString note = noteOf(p);
        return height(PermissionsScreen::fixed(p).explanation) + (note.isEmpty() ? 0 : 5 + height(note));
    };
    // Cards are 132 high; a row grows as its longest text needs, so no text runs past a card's edge.
    std::vector<double> rowHeights;
    for (std::size_t i = 0; i < std::size(allPermissions); ++i) {
        // Padding 18, header 30, gap 9, texts, padding 18. Texts of 70 need 145, so the row grows
        // from 132 to 145; texts of 50 need 125 and leave it at 132. Both cards of a row share the
        // taller height.
        const double needed = 18 + 30 + 9 + textHeight(allPermissions[i]) + 18;
        if (i % 2 == 0) rowHeights.push_back(132);
        rowHeights.back() = std::max(rowHeights.back(), std::ceil(needed));
    }
    int index = 0;
    double rowTop = y;
    for (OnboardingPermission p : allPermissions) {
        const PermissionStatus status = model.permission(p);
        const double rowHeight = rowHeights[static_cast<std::size_t>(index / 2)];
        const QRectF rect(side + (index % 2) * (cardWidth + 14), rowTop, cardWidth, rowHeight);
        // Moves down after the right-hand card; `rect` has already been made from the old value.
        if (index % 2 == 1) rowTop += rowHeight + 14;
        reveal = 2 + index;
        ++index;
        const std::string id = "permission:" + std::string(rawValue(p));
        const bool on = status.kind == PermissionStatus::Kind::on;
        const PermissionsScreen::Fixed fixed = PermissionsScreen::fixed(p);
        Layer card("card:" + std::string(rawValue(p)), 1, {}, OnboardingLook::card(rect, on));
        const double header = rect.top() + 18;
        for (PaintOp& op : OnboardingMarks::draw(fixed.mark, QRectF(rect.left() + 20 + 4, header + 6, 18, 18),
                                                 on ? OnboardingPalette::good() : OnboardingPalette::accent()))
            card.ops.push_back(std::move(op));
        const TextStyle::Metrics titleMetrics = TextStyle::metrics(17, TextStyle::semibold);
        // The line is placed by its baseline. Half the line height up from the header's middle,
        // then the ascent down: a height of 20 and an ascent of 16 put the baseline 6 below the
        // middle.
        card.ops.push_back(TextStyle::line({TextStyle::run(fixed.title, 17, TextStyle::semibold, Qt::white)},
                                           {rect.left() + 20 + 38, header + 15 - titleMetrics.lineHeight / 2 + titleMetrics.ascent}));
        const double textLeft = rect.left() + 20 + 38;
        element(QRectF(textLeft, header, TextStyle::width(fixed.title, 17, TextStyle::semibold), 30), Role::text, fixed.title);
        double ty = header + 30 + 9;
        // A left-aligned paragraph read as one text.
        const auto paragraph = [&](const QString& words, QColor colour, double top) {
            const Block block = OnboardingLook::leftParagraph(words, 13, TextStyle::regular, colour, 2, textWidth, {textLeft, top});
            element(QRectF(QPointF(textLeft, top), block.size), Role::text, spoken(words));
            return put(card, block);
        };
        ty += paragraph(fixed.explanation, OnboardingPalette::body(), ty);
        const QString note = noteOf(p);
        if (!note.isEmpty()) paragraph(note, OnboardingPalette::warn(), ty + 5);
        // The card is finished here, before its control, so the switch, label or button is painted
        // over it.
        layer(std::move(card));
        const Control control = PermissionsScreen::control(p, status, model.asked());
        const double right = rect.right() - 20;
        const double middle = header + 15;
        switch (control.kind) {
            case Control::Kind::toggle: {
                // The knob keeps 2 points from the track's edge: 18 across in a track of 38, its
                // left side stands 2 in when off and 18 in when on.
                const QRectF track(right - 38, middle - 11, 38, 22);
                const QRectF knob = control.on ? QRectF(track.right() - 20, track.top() + 2, 18, 18)
                                               : QRectF(track.left() + 2, track.top() + 2, 18, 18);
                Layer toggle("switch:" + std::string(rawValue(p)), 1, {},
                             {PaintOps::fill(PaintOps::capsule(track), control.on ? OnboardingPalette::accent() : PaintOps::white(0.2)),
                              PaintOps::fill(PaintOps::ellipse(knob), Qt::white)});
                if (state(id).focused) toggle.ops.push_back(OnboardingLook::focusRing(track, 99));
                layer(std::move(toggle));
                element(track, Role::button, control.accessible, {}, true, control.on);
                // The hit is the switch itself; pressing elsewhere on the card does nothing.
                hit(id, track);
                break;
            }
            // A statement rather than a control: it is drawn and told as text but adds no hit, so
            // neither the pointer nor Tab finds it.
            case Control::Kind::onLabel: {
                const double width = TextStyle::width(control.title, 13, TextStyle::semibold);
                Layer label("on:" + std::string(rawValue(p)), 1, {}, {});
                for (PaintOp& op : OnboardingMarks::draw(OnboardingMarks::Mark::check,
                                                         QRectF(right - width - 18, middle - 6.5, 13, 13), OnboardingPalette::good()))
                    label.ops.push_back(std::move(op));
                const TextStyle::Metrics m = TextStyle::metrics(13, TextStyle::semibold);
                label.ops.push_back(TextStyle::line({TextStyle::run(control.title, 13, TextStyle::semibold, OnboardingPalette::good())},
                                                    {right - width, middle - m.lineHeight / 2 + m.ascent}));
                layer(std::move(label));
                element(QRectF(right - width - 18, middle - 15, width + 18, 30), Role::text, control.accessible);
                break;
            }
            case Control::Kind::button: {
                // `pill` wants a centre, so half the pill's width is taken off to line its right
                // edge up with the card's padding.
                const QSizeF s = OnboardingLook::pillSize(control.title, false);
                pill(id, control.title, {right - s.width() / 2, middle}, true, std::nullopt, control.accessible);
                break;
            }
            case Control::Kind::none: break;
        }
    }
}

void Builder::pet() {
    double y = 74;
    reveal = 0;
    y += said("headline", PetScreen::headline, OnboardingLook::headline(PetScreen::headline, 46, centreX, y), y) + 34;
    reveal = 1;
    const double cardWidth = 200;
    const double picture = 148;
    const double nameHeight = TextStyle::metrics(16, TextStyle::semibold).lineHeight;
    const double cardHeight = 14 + picture + 8 + nameHeight + 16;
    const std::size_t count = inputs.packs.size();
    // Three packs take 3 * 200 + 2 * 14 = 628. The test for zero matters because `count` is
    // unsigned and `count - 1` would wrap to a huge number.
    const double rowWidth = count * cardWidth + (count > 0 ? (count - 1) * 14 : 0);
    // Five or more scroll sideways inside the screen's width.
    const bool scrolls = count >= 5;
    const QRectF area(side, y, contentWidth, cardHeight);
    // A scrolling row starts at the left padding, moved by the scroll position; a shorter one is
    // centred.
    double x = scrolls ? side - inputs.petScroll : centreX - rowWidth / 2;
    // Goes in before the cards, so they lie above it. The payload is the distance the row can
    // scroll; five cards are 1056 wide, less the content width.
    if (scrolls) hit("pets", area, true, std::to_string(rowWidth - contentWidth));
    for (const PackInfo& pack : inputs.packs) {
        const std::string id = "pet:" + pack.id;
        const QRectF rect(x, y, cardWidth, cardHeight);
        x += cardWidth + 14;
        const bool chosen = pack.id == inputs.chosenPack;
        Layer card(id, 1, {}, {});
        // The glow is the layer's first op, so the card's own background is painted over it.
        if (chosen) {
            RadialGradient glow;
            glow.centre = rect.center();
            glow.r1 = 120;
            glow.stops = {{0, PaintOps::withAlpha(OnboardingPalette::accent(), 0.4)},
                          {1, PaintOps::withAlpha(OnboardingPalette::accent(), 0)}};
            card.ops.push_back(PaintOps::fill(PaintOps::rounded(rect, 20), glow));
        }
        for (PaintOp& op : OnboardingLook::card(rect, chosen)) card.ops.push_back(std::move(op));
        // The chosen pack shows the live frame and the others their still picture. With no picture
        // to be had, the card keeps its name, hit and spoken label.
        const QImage image = chosen ? inputs.liveFrame : inputs.thumbnail ? inputs.thumbnail(pack) : QImage();
        if (!image.isNull()) {
            // The fit is taken from the still picture where there is a source for it, even for the
            // chosen pack. Measured from the live frame, size and place would shift as the figure
            // moves.
            const PetScreen::Fit fit = PetScreen::fit(PetScreen::extent(inputs.thumbnail ? inputs.thumbnail(pack) : image));
            // A scale of 1.04 fills the 148 points exactly; a scale of 1 gives about 142.
            const double shown = picture * fit.scale / 1.04;
            // The drop is a fraction of the 148 point side, not of the enlarged picture: 0.05
            // moves it down 7.4 points.
            const QPointF centre(rect.center().x(), rect.top() + 14 + picture / 2 + fit.drop * picture);
            PaintOp op;
            op.kind = PaintOp::Kind::image;
            op.image = image;
            op.rect = QRectF(centre.x() - shown / 2, centre.y() - shown / 2, shown, shown);
            card.ops.push_back(op);
        }
        put(card, OnboardingLook::paragraph(TextStyle::qt(pack.name), 16, TextStyle::semibold, Qt::white, 0, cardWidth - 16,
                                            rect.center().x(), rect.top() + 14 + picture + 8));
        card.ops.push_back(PaintOps::stroke(PaintOps::rounded(rect.adjusted(1, 1, -1, -1), 19),
                                            PaintOps::withAlpha(OnboardingPalette::accent(), chosen ? 1 : 0), 2));
        if (state(id).focused) card.ops.push_back(OnboardingLook::focusRing(rect, 20));
        // The clip reaches 6 points past the area on every side, leaving a margin for what is
        // drawn around a card's edge.
        if (scrolls) card.clip = rectPath(area.adjusted(-6, -6, 6, 6));
        layer(std::move(card));
        // A card scrolled out of sight is not told, and one partly in sight is told with its
        // visible part. Its Tab stop from `scrolled` remains either way.
        if (!scrolls || area.intersects(rect))
            element(scrolls ? rect.intersected(area) : rect, Role::button, TextStyle::qt(pack.name), {}, true, chosen);
        scrolled(id, rect, scrolls ? area : rect, scrolls ? "pets" : "");
    }
    y += cardHeight + 34;
    reveal = 2;
    const TextStyle::Metrics m = TextStyle::metrics(24, TextStyle::bold);
    const double readyWidth = TextStyle::width(PetScreen::ready, 24, TextStyle::bold);
    layer(Layer("ready", 1, {}, {TextStyle::line({TextStyle::run(PetScreen::ready, 24, TextStyle::bold, Qt::white)},
                                                  {centreX - readyWidth / 2, y + m.ascent})}));
    element(QRectF(centreX - readyWidth / 2, y, readyWidth, m.lineHeight), Role::text, PetScreen::ready);
    y += m.lineHeight + 8;
    reveal = 3;
    const QString lead = PetScreen::lead(inputs.menuInTray);
    y += said("lead", lead, OnboardingLook::lead(lead, centreX, y), y) + 14;
    reveal = 4;
    pills({{"help", PetScreen::help, OnboardingMarks::Mark::question, true}}, y);
}

// Must run with `reveal` at -1 and the screen's opacity at 1, which `build` restores first;
// otherwise the bar would fade along with the screen.
void Builder::bar() {
    const QString primaryTitle = model.primaryTitle();
    // A new title cross-fades with the last while the button takes its new width, and "Geri"
    // and the secondary button come and go with it.
    const OnboardingMotion::Title title =
        inputs.motion ? inputs.motion->title(inputs.time) : OnboardingMotion::Title{};
    const bool fading = title.mix < 1;
    const QSizeF newSize = OnboardingLook::primarySize(primaryTitle);
    const QSizeF oldSize = fading ? OnboardingLook::primarySize(title.previous.primary) : newSize;
    // The button's size moves with the fade: from 120 to 180 wide, a mix of 0.25 gives 135.
    const QSizeF primarySize = oldSize + (newSize - oldSize) * title.mix;
    const double bottom = size.height() - 34;
    const QRectF primary(centreX - primarySize.width() / 2, bottom - primarySize.height(), primarySize.width(),
                         primarySize.height());
    const double middle = primary.center().y();
    // How much of a control of the new bar shows, and of one of the old.
    const auto shown = [&](bool before, bool now) { return !fading || before == now ? 1.0 : now ? title.mix : 1 - title.mix; };
    const bool back = model.step() != Step::welcome;
    // Drawn if either the old or the new bar has it. At a mix of 0.3 an arriving button shows at
    // 0.3, a departing one at 0.7, and one that stays at 1.
    if (back || (fading && title.previous.back)) {
        const QString label = QStringLiteral("Geri");
        const QSizeF s = OnboardingLook::quietSize(label);
        const QRectF rect(42, middle - s.height() / 2, s.width(), s.height());
        Layer l = OnboardingLook::quietButton("back", label, rect, state("back", back && !model.busy()));
        l.opacity *= shown(title.previous.back, back);
        layer(std::move(l));
        // A button that is fading away is painted but can no longer be pressed or heard.
        if (back) {
            element(rect, Role::button, label, {}, !model.busy());
            hit("back", rect, !model.busy());
        }
    }
    // Lines the button up 42 points from the right edge, whatever its width. `name` is also the id
    // its pointer state is looked up by.
    const auto quietAtRight = [&](const std::string& name, const QString& label, double opacity) {
        const QSizeF s = OnboardingLook::quietSize(label);
        const QRectF rect(size.width() - 42 - s.width(), middle - s.height() / 2, s.width(), s.height());
        Layer l = OnboardingLook::quietButton(name, label, rect, state(name));
        l.opacity *= opacity;
        layer(std::move(l));
        return rect;
    };
    const auto secondary = model.secondaryTitle();
    // A changed title counts as one button leaving and another arriving. The old one is drawn
    // under a name that has no hit, so it shows no hover or press.
    if (fading && title.previous.secondary && title.previous.secondary != secondary)
        quietAtRight("secondary-previous", *title.previous.secondary, 1 - title.mix);
    if (secondary) {
        const bool same = !fading || title.previous.secondary == secondary;
        const QRectF rect = quietAtRight("secondary", *secondary, same ? 1 : title.mix);
        element(rect, Role::button, *secondary);
        hit("secondary", rect);
    }
    // The new title is painted at full strength and the old one laid over it, fading out in the
    // same rectangle. The button itself so stays solid during the change, where fading both would
    // let the wall shine through.
    layer(OnboardingLook::primaryButton("primary", primaryTitle, primary, state("primary", !model.busy())));
    if (fading) {
        Layer previous = OnboardingLook::primaryButton("primary-previous", title.previous.primary, primary,
                                                       state("primary", !model.busy()));
        previous.opacity *= 1 - title.mix;
        layer(std::move(previous));
    }
    element(primary, Role::button, primaryTitle, {}, !model.busy());
    hit("primary", primary, !model.busy());
}

void Builder::popover(const QRectF& anchor) {
    // Opened by the user on a screen already in place: it takes no part in the entrance, and
    // a screen on its way out shows none.
    if (!keepHits) return;
    reveal = -1;
    screenOpacity = 1;
    screenRise = 0;
    const bool needs = inputs.popover == Popover::needs;
    const double width = needs ? 580 : 440;
    const double inner = width - 40;
    // Centred over its button, but at least 10 from either side: a button centred at 250 would put
    // the 580 wide panel at -40, so it starts at 10. The window has to be at least 600 wide for
    // the bounds to hold.
    const double left = std::clamp(anchor.center().x() - width / 2, 10.0, size.width() - 10 - width);
    // The content's height, measured where it would start.
    AgentNeedsView::Drawing list;
    // Fetched once and used both for measuring and for drawing, so the two see the same rows. With
    // no status function given, each provider gets a default status.
    const auto needRows =
        needs ? AgentNeedsView::rows(inputs.needStatus ? inputs.needStatus : [](Provider) { return AgentNeedStatus{}; })
              : std::vector<AgentNeedsView::Row>{};
    double content = 0;
    if (needs) {
        content = AgentNeedsView::draw(needRows, 12, {0, 0}, inner).height;
    } else {
        // The probe layer is thrown away; only the height counts. The 12 + 1 + 12 stands for the
        // divider and its gaps, and must match the drawing below.
        Layer probe;
        content = hookFacts(probe, {}, inner) + 12 + 1 + 12 +
                  OnboardingLook::leftParagraph(AgentsScreen::codexTrust, 13, TextStyle::regular, OnboardingPalette::dim(), 0,
                                                inner, {0, 0})
                      .size.height();
    }
    // Above its button and clear of it, as tall as its content where that fits, else
    // scrolling; the long requirement list stays below the screen's headline too.
    const double bottom = anchor.top() - popoverGap;
    // The 40 is 20 of padding above and below. With content of 300, the panel's bottom at 420 and
    // a ceiling of 160, the panel wants 340 but gets at most 260. The facts may reach up to 10
    // from the window's top.
    const double height = std::min({content + 40, needs ? popoverHeight : content + 40, bottom - (needs ? ceiling : 10.0)});
    const double top = bottom - height;
    // How far the content can scroll: a panel of 260 for 340 leaves 80, and 0 means it all fits. A
    // scroll position beyond that, as after the content got shorter, is pulled back here.
    const double reach = std::max(0.0, content + 40 - height);
    const double scroll = std::clamp(inputs.popoverScroll, 0.0, reach);
    const QRectF frame(left, top, width, height);
    // What scrolls is cut inside the frame's padding, so a cut line never runs into its edge.
    const QRectF inside = reach > 0 ? frame.adjusted(1, 10, -1, -10) : frame.adjusted(1, 1, -1, -1);
    Layer panel("popover", 1, {}, {});
    panel.ops.push_back(PaintOps::fill(PaintOps::rounded(frame, 12), QColor::fromRgbF(0.13f, 0.12f, 0.15f)));
    panel.ops.push_back(PaintOps::stroke(PaintOps::rounded(frame, 12), PaintOps::white(0.16), 1));
    if (reach > 0) {
        // Scrolling shows: a bar at the right edge, as long as the share in sight.
        const QRectF track(frame.right() - 9, frame.top() + 10, 4, frame.height() - 20);
        // The thumb is to the track as the panel is to its full content: a track of 240 with 260
        // of 340 in sight gives about 184. At the end of the scroll its lower edge meets the
        // track's.
        const double shown = track.height() * height / (content + 40);
        const QRectF thumb(track.left(), track.top() + (track.height() - shown) * scroll / reach, track.width(), shown);
        panel.ops.push_back(PaintOps::fill(PaintOps::capsule(track), PaintOps::white(0.08)));
        panel.ops.push_back(PaintOps::fill(PaintOps::capsule(thumb), PaintOps::white(0.45)));
    }
    // Added before the popover's controls, and `build` splits the hits at this id. A control added
    // earlier would be taken for one of the screen's.
    hit("popover", frame, true, std::to_string(reach));
    if (needs) {
        list = AgentNeedsView::draw(needRows, 12, {left + 20, top + 20 - scroll}, inner);
        // Numbers the copy buttons of each provider from 0, so that several commands under one
        // provider get different ids.
        std::map<std::string, int> copies;
        for (const AgentNeedsView::Hit& h : list.hits) {
            const std::string provider(rawValue(h.provider));
            std::string id;
            switch (h.kind) {
                case AgentNeedsView::Hit::Kind::copy:
                    id = "need-copy:" + provider + ":" + std::to_string(copies[provider]++);
                    break;
                case AgentNeedsView::Hit::Kind::login: id = "need-login:" + provider; break;
                case AgentNeedsView::Hit::Kind::page: id = "need-page:" + provider; break;
            }
            if (h.look && h.layer < list.layers.size()) list.layers[h.layer] = h.look(state(id));
            scrolled(id, h.rect, inside, "popover", true,
                     h.kind == AgentNeedsView::Hit::Kind::copy ? h.command.toStdString() : std::string());
        }
        // Added straight to the drawing, past `layer`, so no entrance or fade applies. The panel
        // goes first and its content over it; `build` finds the group by the panel's name.
        drawing.list.layers.push_back(std::move(panel));
        for (Layer& l : list.layers) {
            l.clip = l.clip ? l.clip->intersected(rectPath(inside)) : rectPath(inside);
            drawing.list.layers.push_back(std::move(l));
        }
    } else {
        // The facts, a divider, then what Codex asks of every new hook.
        Layer facts("popover-facts", 1, {}, {});
        // The gaps from here on repeat those used in measuring. The last text then ends 20 above
        // the panel's lower edge when nothing scrolls.
        double y = top + 20 - scroll;
        y += hookFacts(facts, {left + 20, y}, inner) + 12;
        facts.ops.push_back(PaintOps::fill(rectPath(QRectF(left + 20, y, inner, 1)), PaintOps::white(0.16)));
        y += 1 + 12;
        told(facts, OnboardingLook::leftParagraph(AgentsScreen::codexTrust, 13, TextStyle::regular, OnboardingPalette::dim(),
                                                  0, inner, {left + 20, y}),
             {left + 20, y}, AgentsScreen::codexTrust);
        facts.clip = rectPath(inside);
        drawing.list.layers.push_back(std::move(panel));
        drawing.list.layers.push_back(std::move(facts));
    }
}

}  // namespace

// The place where the wall rests for a step; `wall` uses it when there is no motion to ask.
QPointF wallOffset(OnboardingStep step, bool reduceMotion) { return OnboardingMotion::wallRest(step, reduceMotion); }

// Paints from back to front: wall, leaving screen, current screen, bar, spoken elements, popover.
// The bar is built after the screen, so the popover's layers and hits are taken out first and put
// back on top.
Drawing build(const OnboardingModel& model, const Inputs& inputs) {
    Drawing drawing;
    Builder builder{model, inputs, drawing, {}};
    builder.wall();
    if (inputs.motion)
        if (const auto leaving = inputs.motion->leaving(inputs.time)) {
            // The screen being replaced, under the new one and out of the pointer's reach.
            Builder old{model, inputs, drawing, {}};
            old.screenOpacity = leaving->opacity;
            old.screenRise = leaving->rise;
            old.keepHits = false;
            old.entering = false;
            old.screen(leaving->step);
        }
    // The new screen fades in as a whole, on top of which each part has its own entrance through
    // `reveal`.
    builder.screenOpacity = inputs.motion ? inputs.motion->entering(inputs.time) : 1;
    builder.screen(model.step());
    builder.reveal = -1;
    builder.screenOpacity = 1;
    builder.screenRise = 0;
    // The bar goes under an open popover.
    std::vector<Hit> screenHits = std::move(builder.hits);
    // The list was moved from; clearing it gives `bar` a vector known to be empty.
    builder.hits.clear();
    // Without a popover this is the list's size, so the split below leaves all hits with the
    // screen and `popoverHits` empty.
    const std::size_t popoverAt = [&] {
        for (std::size_t i = 0; i < screenHits.size(); ++i)
            if (screenHits[i].id == "popover") return i;
        return screenHits.size();
    }();
    std::vector<Hit> popoverHits(screenHits.begin() + static_cast<long>(popoverAt), screenHits.end());
    screenHits.erase(screenHits.begin() + static_cast<long>(popoverAt), screenHits.end());
    std::vector<Layer> popoverLayers;
    auto& layers = drawing.list.layers;
    // The same split for the layers, from the panel to the end. The leaving screen cannot add one,
    // as `popover` returns at once without hits. If none is found, both the move and the erase
    // cover an empty range.
    const auto firstPopover = std::find_if(layers.begin(), layers.end(), [](const Layer& l) { return l.name == "popover"; });
    popoverLayers.assign(std::make_move_iterator(firstPopover), std::make_move_iterator(layers.end()));
    layers.erase(firstPopover, layers.end());
    builder.bar();
    // Told after the screen and the bar, before an open popover that lies over them.
    layers.emplace_back("elements", 1, QTransform(), std::move(builder.elements));
    for (Layer& l : popoverLayers) layers.push_back(std::move(l));
    // Top-most first: the popover's own controls, the popover, then the bar and the screen.
    std::vector<Hit> ordered;
    // Each group was gathered from the bottom up. A panel followed by its copy button becomes the
    // button, then the panel, so the button is met first.
    std::reverse(popoverHits.begin(), popoverHits.end());
    std::reverse(builder.hits.begin(), builder.hits.end());
    std::reverse(screenHits.begin(), screenHits.end());
    for (auto* list : {&popoverHits, &builder.hits, &screenHits})
        ordered.insert(ordered.end(), list->begin(), list->end());
    drawing.hits = std::move(ordered);
    // While a popover is open, Tab stays within it. The facts have no controls, so the order is
    // empty for them.
    const bool popoverShown = !popoverHits.empty();
    drawing.order = popoverShown ? std::move(builder.popoverOrder) : std::move(builder.order);
    return drawing;
}

// The top-most rectangle under the point decides. If it is disabled the answer is nothing, and the
// search does not go on to what lies beneath: a press on a disabled button does not reach the area
// behind it.
std::optional<Hit> hitAt(const Drawing& drawing, QPointF at) {
    for (const Hit& hit : drawing.hits)
        if (hit.rect.contains(at)) return hit.enabled ? std::optional(hit) : std::nullopt;
    return std::nullopt;
}

// As `hitAt`, but a disabled control is returned too, so that its tooltip can be shown.
std::optional<Hit> shownAt(const Drawing& drawing, QPointF at) {
    for (const Hit& hit : drawing.hits)
        if (hit.rect.contains(at)) return hit;
    return std::nullopt;
}

}  // namespace pindle::OnboardingView
