#include "panel/OpenContent.h"

#include <algorithm>

#include "RivirOzid/AppName.h"
#include "panel/NotchSurface.h"
#include "ui/PaintOps.h"
#include "panel/SessionRow.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"
#include "settings/UpdateNotice.h"

namespace pindle {

namespace {

constexpr double rowFade = 0.25;     // seconds a row takes to come or go
constexpr double sparkleFade = 0.2;
constexpr double cascadeStep = 0.06;
constexpr double fadeFrom = 0.88;    // a list that fades does so below this share of its area
// Cards measured at rest are drawn this long after the frame: every spring and ease of a card
// has ended by then.
constexpr double cardRestAfter = 60;
constexpr double noticeSize = 10;
constexpr double clearAllSize = 10;
const QString approvalText =
    QString::fromStdString("Codex, " + AppName::named(AppName::Case::dative) +
                          " haber vermek için onayını bekliyor. Adımlar için tıkla.");

bool inWorkingList(SessionState state) {
    return state == SessionState::working || state == SessionState::sending ||
           state == SessionState::delivered;
}

std::vector<Session> listed(const std::vector<Session>& sessions,
                            const std::vector<std::string>& cardIDs, bool working) {
    std::vector<Session> out;
    for (const Session& s : sessions)
        if (inWorkingList(s.state) == working &&
            std::find(cardIDs.begin(), cardIDs.end(), s.id()) == cardIDs.end())
            out.push_back(s);
    std::stable_sort(out.begin(), out.end(), Session::precedes);
    return out;
}

QString text(const std::string& s) { return TextStyle::qt(s); }

// Lines of wrapped text, each `lineHeight` below the last, centred or from the left.
void addLines(Layer& layer, const std::vector<QString>& lines, double size, int weight, QColor colour,
              double left, double width, double top, bool centred) {
    const TextStyle::Metrics m = TextStyle::metrics(size, weight);
    double y = top;
    for (const QString& l : lines) {
        const double x = centred ? left + (width - TextStyle::width(l, size, weight)) / 2 : left;
        layer.ops.push_back(TextStyle::line({TextStyle::run(l, size, weight, colour)}, {x, y + m.ascent}));
        y += m.lineHeight;
    }
}

// The update notice with its two hits as the content's own.
std::optional<ContentPiece> updatePiece(const std::optional<Release>& offer, double width) {
    std::optional<UpdateNotice::Drawing> notice = UpdateNotice::build(offer, width);
    if (!notice) return std::nullopt;
    ContentPiece piece = std::move(notice->piece);
    for (const UpdateNotice::Hit& hit : notice->hits) {
        ContentHit own;
        own.rect = hit.rect;
        if (hit.action == UpdateNotice::Hit::Action::skip)
            own.action = Act::SkipUpdate{};
        else
            own.action = Act::OpenDownload{};
        own.help = hit.help;
        piece.hits.push_back(own);
    }
    return piece;
}

ContentPiece noticePiece(const OpenContent::Notice& notice, double width) {
    const std::vector<QString> lines =
        TextStyle::wrap(notice.text, noticeSize, TextStyle::medium, width - 16);
    const double lh = TextStyle::metrics(noticeSize, TextStyle::medium).lineHeight;
    ContentPiece piece;
    piece.height = static_cast<double>(lines.size()) * lh + 8;
    const QRectF rect(0, 0, width, piece.height);
    Layer layer("notice:" + notice.text.toStdString(), 1, {},
                {PaintOps::fill(PaintOps::rounded(rect, 9), PaintOps::black(0.8))});
    addLines(layer, lines, noticeSize, TextStyle::medium, SystemColours::orange(), 8, width - 16, 4, true);
    if (notice.setup)
        layer.ops.push_back(accessibleElement(rect, Accessible::Role::button, notice.text,
                                              QStringLiteral("Ayarlar’da kurulum testini açar")));
    else
        layer.ops.push_back(accessibleElement(rect, Accessible::Role::text, notice.text));
    piece.layers.push_back(std::move(layer));
    if (notice.setup)
        piece.hits.push_back({rect, Act::OpenSetupTest{},
                              QStringLiteral("Kurulum testini aç"), true});
    return piece;
}

ContentPiece emptyPiece(double width) {
    const double room = width - 24;
    const auto first = TextStyle::wrap(QStringLiteral("Buradayım."), 14, TextStyle::medium, room);
    const auto second = TextStyle::wrap(QStringLiteral("Ajanların çalışınca haber veririm."), 12.5,
                                        TextStyle::regular, room);
    const double h1 = static_cast<double>(first.size()) * TextStyle::metrics(14, TextStyle::medium).lineHeight;
    const double h2 =
        static_cast<double>(second.size()) * TextStyle::metrics(12.5, TextStyle::regular).lineHeight;
    ContentPiece piece;
    piece.height = 12 + h1 + 5 + h2 + 12;
    Layer layer("empty", 1, {}, {});
    addLines(layer, first, 14, TextStyle::medium, Qt::white, 12, room, 12, false);
    addLines(layer, second, 12.5, TextStyle::regular, PaintOps::white(0.5), 12, room, 12 + h1 + 5, false);
    piece.layers.push_back(std::move(layer));
    return piece;
}

ContentPiece sparklePiece(double width, double opacity) {
    const QString star = QStringLiteral("✨");
    const double size = 13;
    const TextStyle::Metrics m = TextStyle::metrics(size, TextStyle::regular);
    ContentPiece piece;
    piece.height = 1;
    const double x = (width - TextStyle::width(star, size, TextStyle::regular)) / 2;
    // Centred on its one-unit frame, it draws over its neighbours.
    piece.layers.push_back(Layer("sparkle", opacity, {},
                                 {TextStyle::line({TextStyle::run(star, size, TextStyle::regular, Qt::white)},
                                                  {x, 0.5 + (m.ascent - m.descent) / 2})}));
    return piece;
}

ContentPiece clearAllPiece(const ContentReading& r, double width) {
    const QString label = QStringLiteral("Hepsini temizle");
    const double tw = TextStyle::width(label, clearAllSize, TextStyle::medium);
    const TextStyle::Metrics m = TextStyle::metrics(clearAllSize, TextStyle::medium);
    const bool enabled = !r.clearable.empty();
    // Pulled 2 units up into the gap above it.
    const QRectF button(width - tw - 16, -2, tw + 16, m.lineHeight + 6);
    ContentPiece piece;
    piece.height = button.height() - 2;
    piece.layers.push_back(Layer(
        "clear-all", enabled ? 1 : 0.45, {},
        {veilOp(button, 8, 1, r.glassTint),
         TextStyle::line({TextStyle::run(label, clearAllSize, TextStyle::medium, PaintOps::white(0.85))},
                         {button.left() + 8, button.top() + 3 + m.ascent}),
         accessibleElement(button, Accessible::Role::button, label, {}, enabled)}));
    piece.hits.push_back({button, Act::ClearAll{}, {}, enabled});
    return piece;
}

// A list's fade over the last 12 % of a top-to-bottom span of the piece, given in the layer's
// own units (its transform only moves it).
VerticalGradient maskFor(const Layer& layer, double top, double bottom) {
    const QTransform back = layer.transform.inverted();
    const double y0 = back.map(QPointF(0, top)).y();
    const double y1 = back.map(QPointF(0, bottom)).y();
    return {y0, y1, {{0, Qt::black}, {fadeFrom, Qt::black}, {1, Qt::transparent}}};
}

struct ListEntry {
    const ContentState::Row* row;
    std::string_view id;     // in the key of the list or of the state's row
    const Session* session;  // as the list has it, or as the leaving row last showed it
};

// The rows of one list in order, with the rows still fading out where they were.
std::vector<ListEntry> entries(const std::vector<Session>& list, const std::vector<std::string>& keys,
                               const ContentState& state, const std::string& prefix) {
    std::vector<ListEntry> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto found = state.rows.find(keys[i]);
        out.push_back({found == state.rows.end() ? nullptr : &found->second,
                       std::string_view(keys[i]).substr(prefix.size()), &list[i]});
    }
    for (const auto& [key, row] : state.rows) {
        if (!row.leaving || !key.starts_with(prefix)) continue;
        const auto after = std::find_if(out.begin(), out.end(),
                                        [&row](const ListEntry& e) { return e.id == row.after; });
        out.insert(after == out.end() ? out.begin() : after + 1,
                   {&row, std::string_view(key).substr(prefix.size()), &row.session});
    }
    return out;
}

// The reading's lists: its own when it has them, else worked out into `own`.
const RowLists& listsOf(const ContentReading& r, RowLists& own) {
    if (r.lists) return *r.lists;
    own = OpenContent::rowLists(r);
    return own;
}

// The time the cards are drawn at: the frame's, or when measuring, once they rest.
double cardTime(const OpenContent::Frame& f) { return f.settled ? f.t + cardRestAfter : f.t; }

struct Values {
    const OpenContent::Frame& frame;
    double operator()(const Transition& t) const { return frame.settled ? t.target() : t.value(frame.t); }
};

// The part of a list, from its top, where its rows can show: outside it a row of the plain
// height counts its height without being drawn.
struct Window {
    double from = 0;
    double to = std::numeric_limits<double>::infinity();
};
// No row shows: only the unfolded interim messages are drawn, to be measured.
constexpr Window measuring{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};

ContentPiece listPiece(const std::vector<Session>& list, const std::vector<std::string>& keys,
                       const std::string& prefix, bool otherList, const ContentReading& r,
                       const ContentState& state, const OpenContent::Frame& f, double& presence,
                       Window window = {}) {
    const Values value{f};
    ContentPiece piece;
    presence = 0;
    for (const ListEntry& entry : entries(list, keys, state, prefix)) {
        const bool leaving = entry.row && entry.row->leaving;
        const Session& s = leaving ? entry.row->session : *entry.session;
        const double p = entry.row ? std::clamp(value(entry.row->shown), 0.0, 1.0) : 1.0;
        if (p <= 0) continue;
        presence += p;
        const bool interim = SessionRow::hasInterim(s);
        const bool outside = piece.height > window.to || piece.height + SessionRow::height * p <= window.from;
        // Outside what can show, a row without an interim message only takes its room.
        if (!interim && outside) {
            piece.height += SessionRow::height * p;
            continue;
        }
        const std::string id(entry.id);
        SessionRow::Input in;
        in.interimShown = r.peek == id && interim;
        if (auto v = state.reveals.find(id); v != state.reveals.end())
            in.interimReveal = value(v->second);
        else
            in.interimReveal = in.interimShown ? 1 : 0;
        if (!(in.interimShown || in.interimReveal > 0) && outside) {
            piece.height += SessionRow::height * p;
            continue;
        }
        in.session = s;
        in.width = f.width;
        in.hover = !leaving && state.hovered == id;
        if (auto d = state.drags.find(id); d != state.drags.end()) in.drag = value(d->second);
        in.canClear = r.clearable.contains(id);
        if (auto sc = state.scrolls.find("interim:" + id); sc != state.scrolls.end())
            in.interimScroll = sc->second;
        if (auto sp = state.spinning.find(id); sp != state.spinning.end())
            in.spinElapsed = f.t - sp->second;
        if (auto b = state.replyButtons.find(id); b != state.replyButtons.end() && !leaving)
            in.replyShown = value(b->second);
        in.replyPress = state.pressed == id ? value(state.press) : 1;
        in.now = r.now;
        in.glassTint = r.glassTint;
        ContentPiece row = SessionRow::draw(in);
        const double slot = row.height * p;
        for (Layer& layer : row.layers) layer.opacity *= p;
        // A row of the other list leaves towards the leading edge.
        if (leaving && otherList) row.shift(-(1 - p) * f.width, 0);
        row.clipTo(QRectF(0, 0, f.width, slot));
        if (leaving) {
            row.hits.clear();
            row.swipes.clear();
        }
        row.shift(0, piece.height);
        piece.height += slot;
        piece.append(std::move(row));
    }
    return piece;
}

double scrollOf(const ContentState& state, const std::string& key) {
    const auto s = state.scrolls.find(key);
    return s == state.scrolls.end() ? 0 : std::max(s->second, 0.0);
}

// A list in a scrolled area `area` high, the panel's bottom `below` under the area's top, drawn
// for the window its scroll shows. The scroll is kept within the list as it is now.
struct Scrolled {
    ContentPiece rows;
    double scroll = 0;
};
Scrolled scrolledList(const std::vector<Session>& list, const std::vector<std::string>& keys,
                      const std::string& prefix, bool otherList, const ContentReading& r,
                      const ContentState& state, const OpenContent::Frame& f, const std::string& key,
                      double area, double below) {
    double presence = 0;
    const auto at = [&](double scroll) {
        return listPiece(list, keys, prefix, otherList, r, state, f, presence,
                         {scroll, scroll + std::min(area, below)});
    };
    const double stored = scrollOf(state, key);
    Scrolled s{at(stored), 0};
    s.scroll = std::clamp(stored, 0.0, std::max(0.0, s.rows.height - area));
    // The list got shorter since it was scrolled: the window it shows now.
    if (s.scroll != stored) s.rows = at(s.scroll);
    return s;
}

// The rows moved by their scroll and cut to their area.
void frameList(ContentPiece& rows, const std::string& key, double scroll, double area, double width) {
    const double overflow = std::max(0.0, rows.height - area);
    rows.shift(0, -scroll);
    rows.clipTo(QRectF(0, 0, width, area));
    if (overflow > 0) rows.scrolls.push_back({key, QRectF(0, 0, width, area), overflow});
    rows.height = area;
}

// A capsule at the top of the area's trailing edge, as long as the share of the rows that fit;
// it stays there whatever the scroll.
Layer capsule(const std::string& name, double width, double length) {
    return Layer(name, 1, {},
                 {PaintOps::fill(PaintOps::capsule(QRectF(width - 3, 0, 3, length)), PaintOps::white(0.25))});
}

// The working rows in an area `area` high `top` down the content: when they are taller, they
// scroll, fade and show the capsule as the other rows do.
ContentPiece workingRowsPiece(const RowLists& lists, const ContentReading& r, const ContentState& state,
                              const OpenContent::Frame& f, double top, double area) {
    Scrolled s = scrolledList(lists.working, lists.workingKeys, "w:", false, r, state, f, "working", area,
                              f.visible - top);
    const double whole = s.rows.height;
    if (whole <= area) return std::move(s.rows);
    frameList(s.rows, "working", s.scroll, area, f.width);
    // Only a row that reaches the faded part takes the mask: a masked layer is drawn apart, and
    // this list can fill the panel.
    for (Layer& layer : s.rows.layers)
        if (layer.transform.mapRect(layer.clip->boundingRect()).bottom() > fadeFrom * area)
            layer.mask = maskFor(layer, 0, area);
    s.rows.layers.push_back(capsule("working-capsule", f.width, area * area / whole));
    return std::move(s.rows);
}

ContentPiece otherRowsPiece(const RowLists& lists, const ContentReading& r, const ContentState& state,
                            const OpenContent::Frame& f, double top, double area) {
    Scrolled s = scrolledList(lists.other, lists.otherKeys, "o:", true, r, state, f, "rows", area, f.visible - top);
    const double n = static_cast<double>(lists.other.size());
    const bool fades = n >= 4;
    frameList(s.rows, "rows", s.scroll, area, f.width);
    if (fades) {
        for (Layer& layer : s.rows.layers) layer.mask = maskFor(layer, 0, area);
        // Three rows of n fit the area at its full height, fewer where it gave up room.
        const double length = 3 * OpenContent::rowsMaxHeight / n * (area / OpenContent::rowsMaxHeight);
        s.rows.layers.push_back(capsule("rows-capsule", f.width, length));
    }
    return std::move(s.rows);
}

// A card that no longer waits: faded, under a line that says why. Only its "Kapat" still takes
// a press, which puts the card away at once: nothing else on it has anything left to act on.
ContentPiece withdrawnLook(ContentPiece card, const std::string& reason, double width) {
    constexpr double fade = 0.3;
    constexpr double size = 11;
    for (Layer& layer : card.layers) layer.opacity *= fade;
    for (ContentHit& hit : card.hits) hit.enabled = hit.enabled && hit.is<Act::Dismiss>();
    for (SwipeTarget& swipe : card.swipes) swipe.enabled = false;
    for (EditorSlot& editor : card.editors) editor.enabled = false;
    const QString label = OpenContent::withdrawnText(reason);
    const std::vector<QString> lines = TextStyle::wrap(label, size, TextStyle::semibold, width - 40);
    const double lh = TextStyle::metrics(size, TextStyle::semibold).lineHeight;
    const double h = static_cast<double>(lines.size()) * lh + 10;
    // Over the lower part of the card, where its buttons are.
    const double top = std::max(0.0, card.height - h - 10);
    const QRectF band(10, top, width - 20, h);
    Layer layer("withdrawn", 1, {},
                {PaintOps::fill(PaintOps::rounded(band, 9), PaintOps::black(0.85)),
                 accessibleElement(band, Accessible::Role::text, label)});
    addLines(layer, lines, size, TextStyle::semibold, Qt::white, band.left() + 10, band.width() - 20, top + 5, true);
    card.layers.push_back(std::move(layer));
    card.hits.insert(card.hits.begin(), ContentHit{QRectF(0, 0, width, card.height), Act::None{}, label, true});
    return card;
}

// The card as the drawer draws it, or withdrawn.
ContentPiece drawCard(const ContentReading& r, const Session& card, double width, double t, const CardDrawer& cards) {
    ContentPiece piece = cards(card, width, t);
    const auto gone = r.withdrawn.find(card.id());
    return gone == r.withdrawn.end() ? piece : withdrawnLook(std::move(piece), gone->second, width);
}

// The other cards one under another; cascading in while the panel opens. A card whose height
// the drawer knows is placed by it and drawn only once it is in or near the window.
struct CardStack {
    struct Placed {
        std::optional<ContentPiece> card;  // drawn and placed, or not drawn yet
        double top = 0;
        double height = 0;
        double cascade = 1;  // how far it has come in, 0 … 1
    };
    std::vector<Placed> placed;
    double height = 0;
    bool guessed = false;  // some card below the window is placed at a guessed height
};

// The card drawn where the stack places it.
ContentPiece placedCard(ContentPiece card, const CardStack::Placed& p) {
    for (Layer& layer : card.layers) layer.opacity *= p.cascade;
    card.shift(0, p.top - (1 - p.cascade) * 6);
    return card;
}

// How far down the stack a card is drawn to learn its height, for the cards that show to stand
// where they are: to the window's end and a margin; while cards have come under a resting
// pointer, as far as the panel's room, so that the room they need to show whole is no guess.
double stackReach(const ContentReading& r, const ContentState& state, const OpenContent::Frame& f) {
    const double scroll = std::max(0.0, scrollOf(state, "cards"));
    const double window = scroll + std::max(OpenContent::cardsMaxHeight, state.cardsFloor) + OpenContent::cardsMaxHeight;
    return r.arrived.empty() ? window : std::max(window, scroll + f.room);
}

CardStack stackCards(const std::vector<Session>& list, const ContentReading& r, const ContentState& state,
                     const OpenContent::Frame& f, const CardDrawer& cards) {
    CardStack stack;
    const double alpha = f.motion ? f.motion->contentAlpha(f.t, 0) : 1;
    const double reach = stackReach(r, state, f);
    std::size_t learned = 0;
    double placedHeights = 0;
    stack.placed.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        CardStack::Placed p;
        if (f.motion && f.motion->open && !f.settled)
            p.cascade = std::min(1.0, f.motion->contentAlpha(f.t, cascadeStep * static_cast<double>(i)) /
                                          std::max(alpha, 0.001));
        if (i > 0) stack.height += OpenContent::spacing;
        p.top = stack.height;
        const std::optional<double> known =
            cards.height ? cards.height(list[i], f.width, cardTime(f)) : std::nullopt;
        if (known) {
            p.height = *known;
        } else if (cards.height && i > 0 && p.top > reach && learned >= OpenContent::cardsLearnedPerBuild) {
            // Below the window: placed at the mean height of the cards above it until a later
            // build learns its own.
            p.height = placedHeights / static_cast<double>(i);
            stack.guessed = true;
        } else {
            if (cards.height && p.top > reach) ++learned;
            ContentPiece card = drawCard(r, list[i], f.width, cardTime(f), cards);
            p.height = card.height;
            p.card = placedCard(std::move(card), p);
        }
        placedHeights += p.height;
        stack.height += p.height;
        stack.placed.push_back(std::move(p));
    }
    return stack;
}

// The cards' area `area` high scrolls this far down its stack.
double cardsScroll(const CardStack& cards, const ContentState& state, double area) {
    return std::clamp(scrollOf(state, "cards"), 0.0, std::max(0.0, cards.height - area));
}

ContentPiece otherCardsPiece(CardStack cards, const std::vector<Session>& list, const ContentReading& r,
                             const ContentState& state, const OpenContent::Frame& f, double area,
                             const CardDrawer& drawer) {
    ContentPiece stack;
    stack.height = cards.height;
    const double scroll = cardsScroll(cards, state, area);
    // Only the cards in or near the window are drawn and kept: the clip below would hide the
    // rest, and drawing or clipping hundreds of waiting cards made every frame cost as much as
    // all of them. The margin keeps what a card draws past its edge (its shadow) where it can
    // still show.
    const double margin = OpenContent::cardsMaxHeight;
    for (std::size_t i = 0; i < cards.placed.size(); ++i) {
        CardStack::Placed& p = cards.placed[i];
        if (p.top + p.height < scroll - margin || p.top > scroll + area + margin) continue;
        if (!p.card) p.card = placedCard(drawCard(r, list[i], f.width, cardTime(f), drawer), p);
        stack.append(std::move(*p.card));
    }
    stack.shift(0, -scroll);
    stack.clipTo(QRectF(0, 0, f.width, area));
    if (stack.height > area) stack.scrolls.push_back({"cards", QRectF(0, 0, f.width, area), stack.height - area});
    stack.height = area;
    return stack;
}

// How tall the cards' area must be for every card of `list` that came while the pointer rested
// to show whole at the area's scroll.
double wholeArea(const CardStack& cards, const std::vector<Session>& list, const ContentReading& r, double scroll) {
    double need = 0;
    for (std::size_t i = 0; i < cards.placed.size(); ++i)
        if (r.arrived.contains(list[i].id()))
            need = std::max(need, cards.placed[i].top + cards.placed[i].height - scroll);
    return need;
}

// The heights of the content's three scrolled areas.
struct Areas {
    double working = 0, cards = 0, other = 0;
};

// When the content would be taller than the panel shows, its lists give up room until it fits
// in `room`: the working rows first, down to the three rows the other rows show; then the
// other rows and the working rows down to one row each; the cards last, so that every waiting
// card stays in reach.
Areas fitted(Areas want, double room) {
    double excess = want.working + want.cards + want.other - room;
    const auto give = [&excess](double& area, double floor) {
        const double given = std::clamp(excess, 0.0, std::max(0.0, area - floor));
        area -= given;
        excess -= given;
    };
    give(want.working, OpenContent::rowsMaxHeight);
    give(want.other, SessionRow::height);
    give(want.working, SessionRow::height);
    give(want.cards, SessionRow::height);
    return want;
}

// The scrolls and what was seen of the areas of a card or row the store no longer holds, and
// that no longer fades out, go with it: a long request leaves nothing behind once answered.
// Such an area's key is its kind, ":" and the card's or row's id; the lists' own have no ":".
void forgetGone(const ContentReading& r, const std::vector<std::string>& cards, ContentState& state) {
    // Few areas are a card's or a row's: each is looked up, rather than every id built.
    const auto held = [&](std::string_view id) {
        return std::find(cards.begin(), cards.end(), id) != cards.end() ||
               std::any_of(r.sessions.begin(), r.sessions.end(), [&](const Session& s) { return s.hasID(id); }) ||
               std::any_of(state.rows.begin(), state.rows.end(),
                           [&](const auto& row) { return row.second.session.hasID(id); });
    };
    const auto goneKey = [&](std::string_view key) {
        const std::size_t colon = key.find(':');
        return colon != std::string::npos && !held(key.substr(colon + 1));
    };
    std::erase_if(state.scrolls, [&](const auto& entry) { return goneKey(entry.first); });
    state.read.forget(goneKey);
}

}  // namespace

void ContentState::follow(const ContentReading& r, double now, bool animate) {
    const std::vector<std::string> cards = OpenContent::cardIDs(r);
    const bool lists = r.mode != PetBox::PanelMode::compact;
    RowLists own;
    static const RowLists none;
    const RowLists& rowLists = lists ? listsOf(r, own) : none;
    // Each listed session with its id read off its key: a long id is built no more per follow.
    struct Listed {
        const Session* session;
        std::string_view id;
    };
    std::vector<Listed> listedRows;
    std::set<std::string_view, std::less<>> present;
    auto syncList = [&](const std::vector<Session>& list, const std::vector<std::string>& keys) {
        std::string_view previous;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Session& s = list[i];
            const std::string& key = keys[i];
            const std::string_view id = std::string_view(key).substr(key.find(':') + 1);
            present.insert(key);
            listedRows.push_back({&s, id});
            auto it = rows.find(key);
            const bool added = it == rows.end();
            if (added) it = rows.emplace(key, Row{s, Transition::resting(1), false, {}}).first;
            Row& row = it->second;
            if (added && animate)
                row.shown = Transition::resting(0).easeTo(1, now, rowFade, Transition::Curve::easeOut);
            if (row.leaving) {
                row.leaving = false;
                row.shown = row.shown.easeTo(1, now, rowFade, Transition::Curve::easeOut);
            }
            if (!(row.session == s)) row.session = s;
            if (row.after != previous) row.after = previous;
            previous = id;
        }
    };
    syncList(rowLists.working, rowLists.workingKeys);
    syncList(rowLists.other, rowLists.otherKeys);
    syncList(rowLists.below, rowLists.belowKeys);
    for (auto it = rows.begin(); it != rows.end();) {
        Row& row = it->second;
        if (!present.contains(it->first) && !row.leaving) {
            if (!animate) {
                it = rows.erase(it);
                continue;
            }
            const auto announced = leaves.find(row.session.id());
            const auto [delay, length] =
                announced == leaves.end() ? std::pair{0.0, rowFade} : announced->second;
            row.leaving = true;
            row.shown = row.shown.easeTo(0, now + delay, length, Transition::Curve::easeOut);
        }
        if (row.leaving && row.shown.endTime() <= now) {
            it = rows.erase(it);
            continue;
        }
        ++it;
    }
    leaves.clear();

    std::set<std::string_view, std::less<>> shownIDs(cards.begin(), cards.end());
    for (const Listed& l : listedRows) shownIDs.insert(l.id);
    forgetGone(r, cards, *this);
    std::erase_if(drags, [&](const auto& e) { return !shownIDs.contains(e.first); });
    if (hovered && !shownIDs.contains(*hovered)) hovered.reset();
    if (pressed && !shownIDs.contains(*pressed)) pressed.reset();

    std::set<std::string_view, std::less<>> spinners;
    for (const Listed& l : listedRows)
        if (l.session->state == SessionState::working) {
            spinners.insert(l.id);
            if (!spinning.contains(l.id)) spinning.emplace(std::string(l.id), now);
        }
    std::erase_if(spinning, [&](const auto& e) { return !spinners.contains(e.first); });

    for (const Listed& l : listedRows) {
        const double target = r.peek == l.id && SessionRow::hasInterim(*l.session) ? 1 : 0;
        auto found = reveals.find(l.id);
        if (found == reveals.end()) {
            if (target > 0)
                reveals[std::string(l.id)] = animate ? Transition::resting(0).springTo(1, now, 0.32, 0.86)
                                                     : Transition::resting(1);
        } else if (found->second.target() != target) {
            found->second = animate ? found->second.springTo(target, now, 0.32, 0.86)
                                    : Transition::resting(target);
        }
    }
    std::erase_if(reveals, [&](const auto& e) {
        return !shownIDs.contains(e.first) || (e.second.target() == 0 && e.second.endTime() <= now);
    });

    // The hovered row's "Yanıtla" comes and goes on the default spring.
    for (const Listed& l : listedRows) {
        const double target = hovered == l.id && SessionRow::offersReply(*l.session) ? 1 : 0;
        const auto found = replyButtons.find(l.id);
        if (found == replyButtons.end()) {
            if (target > 0)
                replyButtons[std::string(l.id)] = animate ? Transition::resting(0).springTo(1, now)
                                                          : Transition::resting(1);
        } else if (found->second.target() != target) {
            found->second = animate ? found->second.springTo(target, now) : Transition::resting(target);
        }
    }
    std::erase_if(replyButtons, [&](const auto& e) {
        return !shownIDs.contains(e.first) || (e.second.target() == 0 && e.second.endTime() <= now);
    });

    const double sparkleTarget = r.sparkle ? 1 : 0;
    if (sparkle.target() != sparkleTarget)
        sparkle = animate ? sparkle.easeTo(sparkleTarget, now, sparkleFade, Transition::Curve::easeInOut)
                          : Transition::resting(sparkleTarget);
}

void ContentState::announceLeave(const std::string& id, double delay, double length) {
    leaves[id] = {delay, length};
}

double ContentState::restsAt() const {
    double t = std::max(press.endTime(), sparkle.endTime());
    for (const auto& [key, row] : rows) t = std::max(t, row.shown.endTime());
    for (const auto& [id, drag] : drags) t = std::max(t, drag.endTime());
    for (const auto& [id, reveal] : reveals) t = std::max(t, reveal.endTime());
    for (const auto& [id, button] : replyButtons) t = std::max(t, button.endTime());
    return t;
}

namespace OpenContent {

std::vector<Session> workingSessions(const std::vector<Session>& sessions,
                                     const std::vector<std::string>& cardIDs) {
    return listed(sessions, cardIDs, true);
}

std::vector<Session> otherSessions(const std::vector<Session>& sessions,
                                   const std::vector<std::string>& cardIDs) {
    return listed(sessions, cardIDs, false);
}

RowLists rowLists(const ContentReading& r) {
    const std::vector<std::string> ids = cardIDs(r);
    return rowLists(workingSessions(r.sessions, ids), otherSessions(r.sessions, ids));
}

RowLists rowLists(std::vector<Session> working, std::vector<Session> other, std::vector<Session> below) {
    RowLists lists{std::move(working), std::move(other), std::move(below), {}, {}, {}};
    const auto keys = [](const std::vector<Session>& list, const char* prefix, std::vector<std::string>& out) {
        out.reserve(list.size());
        for (const Session& s : list) out.push_back(prefix + s.id());
    };
    keys(lists.working, "w:", lists.workingKeys);
    keys(lists.other, "o:", lists.otherKeys);
    keys(lists.below, "b:", lists.belowKeys);
    return lists;
}

std::vector<std::string> cardIDs(const ContentReading& r) {
    std::vector<std::string> ids;
    if (r.focused) ids.push_back(r.focused->id());
    for (const Session& card : r.others) ids.push_back(card.id());
    return ids;
}

QString withdrawnText(const std::string& reason) {
    const QString head = QStringLiteral("Artık beklemiyor");
    return reason.empty() ? head : head + QStringLiteral(": ") + text(reason);
}

std::vector<Notice> notices(const ContentReading& r, bool restricted) {
    std::vector<Notice> out;
    for (const std::string* t : {&r.fault, &r.saveFault, &r.notice})
        if (!t->empty()) out.push_back({text(*t), false});
    if (restricted || r.demo) return out;
    if (r.approvalWaiting > 0)
        out.push_back({approvalText, true});
    else if (r.setupNotice)
        out.push_back({text(*r.setupNotice), true});
    return out;
}

Drawing build(const ContentReading& r, const ContentState& state, const Frame& f,
              const CardDrawer& cards) {
    const Values value{f};
    Drawing d;
    ContentPiece& out = d.piece;
    bool first = true;
    auto place = [&](ContentPiece piece, double dx = 0) {
        if (!first) out.height += spacing;
        first = false;
        const double y = out.height;
        piece.shift(dx, y);
        out.height = y + piece.height;
        out.append(std::move(piece));
    };

    if (r.focused && cards) {
        const double indent = focusIndent * std::clamp(f.stage, 0.0, 1.0);
        ContentPiece card = drawCard(r, *r.focused, f.width - indent, cardTime(f), cards);
        d.focusedHeight = card.height;
        place(std::move(card), indent);
    }
    const bool compact = r.mode == PetBox::PanelMode::compact;
    for (const Notice& n : notices(r, compact)) place(noticePiece(n, f.width));
    if (!compact && !r.demo)
        if (auto update = updatePiece(r.update, f.width)) place(std::move(*update));
    if (compact) {
        // Cards that came while the pointer rested on this one show after it: the card under the
        // pointer stays what it was.
        if (!cards || r.arrived.empty()) return d;
        std::vector<Session> came;
        for (const Session& card : r.others)
            if (r.arrived.contains(card.id())) came.push_back(card);
        if (came.empty()) return d;
        CardStack stack = stackCards(came, r, state, f, cards);
        d.cardsGuessed = stack.guessed;
        const double room = std::max(SessionRow::height, f.room - out.height - spacing);
        const double area = std::min({stack.height, std::max(cardsMaxBelowFocus, state.cardsFloor), room});
        d.cardsWhole = wholeArea(stack, came, r, cardsScroll(stack, state, area));
        place(otherCardsPiece(std::move(stack), came, r, state, f, area, cards));
        return d;
    }

    RowLists own;
    const RowLists& lists = listsOf(r, own);
    // What the lists want, measured without drawing their rows, and what is placed besides them.
    double workingPresence = 0, otherPresence = 0;
    const double workingHeight =
        listPiece(lists.working, lists.workingKeys, "w:", false, r, state, f, workingPresence, measuring).height;
    listPiece(lists.other, lists.otherKeys, "o:", true, r, state, f, otherPresence, measuring);
    double belowPresence = 0;
    const double belowHeight =
        listPiece(lists.below, lists.belowKeys, "b:", false, r, state, f, belowPresence, measuring).height;
    // The cards that came while the pointer rested below every list stand under everything. A
    // card is copied only then: a frame copies no large request.
    std::vector<Session> apart;
    std::vector<ContentPiece> under;
    double underHeight = 0;
    if (!r.belowCards.empty())
        for (const Session& card : r.others) {
            if (!r.belowCards.contains(card.id())) {
                apart.push_back(card);
            } else if (cards) {
                under.push_back(drawCard(r, card, f.width, cardTime(f), cards));
                underHeight += spacing + under.back().height;
            }
        }
    const std::vector<Session>& stacked = r.belowCards.empty() ? r.others : apart;
    const bool showsCards = !stacked.empty() && cards;
    CardStack stack = showsCards ? stackCards(stacked, r, state, f, cards) : CardStack{};
    d.cardsGuessed = stack.guessed;
    Areas want{workingHeight,
               showsCards ? std::min(stack.height, r.focused ? cardsMaxBelowFocus : cardsMaxHeight) : 0,
               std::min(SessionRow::height * otherPresence, rowsMaxHeight)};
    std::optional<ContentPiece> empty;
    if (r.sessions.empty()) empty = emptyPiece(f.width);
    const double sparkle = value(state.sparkle);
    std::optional<ContentPiece> sparkled;
    if (sparkle > 0) sparkled = sparklePiece(f.width, sparkle);
    ContentPiece clearAll = clearAllPiece(r, f.width);

    double rest = clearAll.height + belowHeight + underHeight;
    int gaps = (first ? 0 : 1) + (belowHeight > 0 ? 1 : 0);
    for (const std::optional<ContentPiece>* piece : {&empty, &sparkled})
        if (*piece) {
            rest += (*piece)->height;
            ++gaps;
        }
    gaps += (want.working > 0 ? 1 : 0) + (showsCards ? 1 : 0) + (want.other > 0 ? 1 : 0);
    // Kept as tall as it was while what came under a resting pointer went into the lists.
    const double room = r.keepsHeight ? std::min(f.room, state.heldHeight) : f.room;
    const double left = room - out.height - rest - spacing * gaps;
    // A card that came while the pointer rested takes the room it needs to show whole, where the
    // panel has it to spare: no other list gives up room for it.
    if (showsCards && state.cardsFloor > want.cards) {
        const double spare = std::max(0.0, left - want.working - want.cards - want.other);
        want.cards = std::min({stack.height, state.cardsFloor, want.cards + spare});
    }
    const Areas areas = fitted(want, left);

    const auto nextTop = [&] { return first ? 0.0 : out.height + spacing; };
    if (areas.working > 0) place(workingRowsPiece(lists, r, state, f, nextTop(), areas.working));
    if (showsCards) {
        d.cardsWhole = wholeArea(stack, stacked, r, cardsScroll(stack, state, areas.cards));
        place(otherCardsPiece(std::move(stack), stacked, r, state, f, areas.cards, cards));
    }
    if (empty) place(std::move(*empty));
    if (areas.other > 0) place(otherRowsPiece(lists, r, state, f, nextTop(), areas.other));
    if (sparkled) place(std::move(*sparkled));
    place(std::move(clearAll));
    // Under everything, so the panel grows away from the pointer resting above them: the rows,
    // then the cards.
    double top = std::max(nextTop(), state.belowFrom);
    if (belowHeight > 0) {
        ContentPiece rows = listPiece(lists.below, lists.belowKeys, "b:", false, r, state, f, belowPresence,
                                      {0, f.visible - top});
        rows.shift(0, top);
        out.height = top + rows.height;
        out.append(std::move(rows));
        top = out.height + spacing;
    }
    for (ContentPiece& card : under) {
        card.shift(0, top);
        out.height = top + card.height;
        out.append(std::move(card));
        top = out.height + spacing;
    }
    return d;
}

}  // namespace OpenContent

}  // namespace pindle
