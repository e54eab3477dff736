// The reply card as drawn for each state of its session: header, body, the deadline ring,
// the reply row and its send rule, the hover look and the swipe that removes it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <cmath>

#include "PanelTestSupport.h"
#include "decisions/DecisionCard.h"
#include "ui/PaintOps.h"
#include "ui/SystemColours.h"
#include "panel/PanelStyle.h"
#include "panel/ReplyCard.h"
#include "ui/TextStyle.h"
#include "mascot/ReplyPulse.h"

#include <QLineF>
#include <QRegularExpression>
#include <QStringList>

namespace pindle {
namespace {


Session finished() {
    Session s;
    s.agent = Agent::claude;
    s.sessionID = "s1";
    s.cwd = "/home/ayse/kod/pindle";
    s.title = "Başlık";
    s.state = SessionState::finished;
    s.message = "Bitti, testler geçti.";
    return s;
}

Session permission() {
    Session s = finished();
    s.state = SessionState::waiting;
    s.kind = Session::Kind::decision;
    s.decisionEvent = "PermissionRequest";
    s.request = "r1";
    s.toolName = "Bash";
    s.toolInput = R"({"command":"ls"})";
    return s;
}

// An input for `card`, which it refers to: the card outlives the input's drawings.
ReplyCard::Input input(const Session& card) {
    test::ensureWidgetApp();
    ReplyCard::Input in;
    in.card = &card;
    in.width = 496;
    in.now = Date{1000};
    return in;
}
ReplyCard::Input input(Session&& card) = delete;

bool hasText(const ContentPiece& piece, const QString& text) {
    for (const Layer& l : piece.layers)
        for (const PaintOp& op : l.ops)
            for (const TextRun& r : op.runs)
                if (r.text == text) return true;
    return false;
}

const Layer* layer(const ContentPiece& piece, const std::string& name) {
    for (const Layer& l : piece.layers)
        if (l.name == name) return &l;
    return nullptr;
}

// The piece's first hit of this kind.
template <class Kind>
const ContentHit* hit(const ContentPiece& piece) {
    for (const ContentHit& h : piece.hits)
        if (h.is<Kind>()) return &h;
    return nullptr;
}

QColor backColour(const ContentPiece& piece, const std::string& id) {
    return std::get<QColor>(layer(piece, "card:" + id + ":back")->ops[1].brush);
}

TEST(ReplyCardTest, DeadlineRingCountsDownTheWindow) {
    struct Row {
        double ahead;
        double window;
        std::optional<ReplyCard::Ring> want;
    };
    for (const Row& r : {Row{30, 40, ReplyCard::Ring{0.75, "30"}}, Row{29.9, 40, ReplyCard::Ring{29.9 / 40, "29"}},
                         Row{100, 40, ReplyCard::Ring{1, "100"}}, Row{0, 40, std::nullopt},
                         Row{-3, 40, std::nullopt}}) {
        const auto got = ReplyCard::ring(Date{1000 + r.ahead}, Date{1000}, r.window);
        ASSERT_EQ(got.has_value(), r.want.has_value()) << r.ahead;
        if (!got) continue;
        EXPECT_NEAR(got->fraction, r.want->fraction, 1e-9) << r.ahead;
        EXPECT_EQ(got->seconds, r.want->seconds) << r.ahead;
    }
    EXPECT_EQ(ReplyCard::ring(std::nullopt, Date{1000}, 40), std::nullopt);
}

TEST(ReplyCardTest, RingShowsWithTheDecisionOrReplyWindow) {
    Session card = permission();
    ReplyCard::Input in = input(card);
    card.deadline = Date{1030};
    in.decisionWindow = 60;
    in.replyWindow = 30;
    EXPECT_TRUE(hasText(ReplyCard::draw(in), "30"));
    card.deadline = Date{1000};
    EXPECT_FALSE(hasText(ReplyCard::draw(in), "0"));
}

// A card is measured at rest, when its countdown has ended, and drawn while it counts: its
// header keeps the ring's room after the deadline, so both are as tall. A server named
// "evil-computer-use-shell" used to fit its headline in two lines only without the ring: the
// card drawn was taller than measured, and the panel cut it below "İzin ver".
TEST(ReplyCardTest, ACardIsAsTallOnceItsCountdownEnds) {
    for (const char* tool : {"mcp__evil-computer-use-shell__request_access", "mcp__evil-computer-use-shell__screenshot",
                             "mcp__other-server-x__request_access", "mcp__github__create_issue", "Bash"}) {
        Session card = permission();
        card.toolName = tool;
        card.toolInput = R"({"apps":["Firefox"]})";
        card.cwd = "/home/dev/work";
        card.deadline = Date{1050};
        for (double width = 300; width <= 500; width += 4) {
            SCOPED_TRACE(std::string(tool) + " at " + std::to_string(width));
            ReplyCard::Input in = input(card);
            in.width = width;
            const ContentPiece counting = ReplyCard::draw(in);
            in.now = Date{1060};
            const ContentPiece ended = ReplyCard::draw(in);
            ASSERT_TRUE(hasText(counting, "50"));
            EXPECT_EQ(counting.height, ended.height);
            EXPECT_EQ(counting.hits.back().rect, ended.hits.back().rect);
        }
    }
}

TEST(ReplyCardTest, SendNeedsMoreThanWhitespace) {
    for (const auto& [draft, want] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"  ", false}, {"\n\t ", false}, {" abc ", true}, {"ş", true}})
        EXPECT_EQ(ReplyCard::canSend(draft), want) << draft;

    Session s = finished();
    s.replyOpen = true;
    ReplyCard::Input in = input(s);
    s.draft = "  ";
    const ContentPiece piece = ReplyCard::draw(in);
    ASSERT_TRUE(hit<Act::SendReply>(piece));
    EXPECT_FALSE(hit<Act::SendReply>(piece)->enabled);
    s.draft = "tamam";
    EXPECT_TRUE(hit<Act::SendReply>(ReplyCard::draw(in))->enabled);
}

TEST(ReplyCardTest, EachStateShowsItsHeaderAndBody) {
    const QString waitingText = QStringLiteral("Uygulamada onay bekliyor");
    struct Row {
        const char* name;
        Session card;
        bool permissionHeader, waiting, replyRow, decision;
    };
    Session open = finished();
    open.replyOpen = true;
    Session question = permission();
    question.decisionEvent = "PreToolUse";
    question.toolName = "AskUserQuestion";
    Session waiting = finished();
    waiting.state = SessionState::waiting;
    Session sending = finished();
    sending.state = SessionState::sending;
    sending.sentText = "devam et";
    for (const Row& r : {Row{"permission", permission(), true, false, false, true},
                         Row{"question", question, false, false, false, true},
                         Row{"waiting", waiting, false, true, false, false},
                         Row{"finished", finished(), false, false, false, false},
                         Row{"open", open, false, false, true, false},
                         Row{"sending", sending, false, false, false, false}}) {
        const ContentPiece piece = ReplyCard::draw(input(r.card));
        const std::string id = r.card.id();
        EXPECT_EQ(hasText(piece, "Komut çalıştırmak istiyor"), r.permissionHeader) << r.name;
        EXPECT_EQ(hasText(piece, "Başlık"), !r.permissionHeader) << r.name;
        EXPECT_EQ(hasText(piece, waitingText), r.waiting) << r.name;
        EXPECT_EQ(layer(piece, "card:" + id + ":reply-row") != nullptr, r.replyRow) << r.name;
        EXPECT_EQ(piece.editors.size(), r.replyRow ? 1u : 0u) << r.name;
        EXPECT_EQ(hit<Act::Decide>(piece) != nullptr, r.decision) << r.name;
        // Every card can be closed; only a permission card lacks "Sohbeti aç".
        EXPECT_TRUE(hit<Act::Dismiss>(piece)) << r.name;
        EXPECT_EQ(std::count_if(piece.hits.begin(), piece.hits.end(),
                                [](const ContentHit& h) { return h.help == "Sohbeti aç"; }),
                  r.permissionHeader ? 0 : 1)
            << r.name;
    }
    EXPECT_TRUE(hasText(ReplyCard::draw(input(sending)), "Sen: devam et"));
}

// Each line of text the piece draws, its runs joined.
std::vector<QString> lines(const ContentPiece& piece) {
    std::vector<QString> out;
    for (const Layer& l : piece.layers)
        for (const PaintOp& op : l.ops) {
            if (op.runs.empty()) continue;
            QString line;
            for (const TextRun& r : op.runs) line += r.text;
            out.push_back(line);
        }
    return out;
}

// The agent's names and words cannot reorder the card: the tool's and the folder's overrides are
// marked where they stand (they name what is asked and where it runs), the message's is dropped,
// and no bidirectional control is drawn.
TEST(ReplyCardTest, OutsideTextCannotReorderTheCard) {
    Session tool = permission();
    tool.toolName = "Bash\u202ehsaB";
    tool.toolInput = "{}";
    tool.title.clear();
    tool.cwd = "/home/ayse/proj\u202egpj.exe";
    Session done = finished();
    done.message = "Bitti\u202e.txt\x1b[2J";
    done.replyOpen = true;
    const ContentPiece permissionPiece = ReplyCard::draw(input(tool));
    const std::vector<QString> shown = lines(permissionPiece);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("Bash\u27EAU+202E\u27EBhsaB aracını"));
    }));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& l) {
        return l.endsWith(QStringLiteral(" · proj\u27EAU+202E\u27EBgpj.exe"));
    }));
    const ContentPiece donePiece = ReplyCard::draw(input(done));
    EXPECT_TRUE(hasText(donePiece, QStringLiteral("Bitti.txt\u27EAESC\u27EB[2J")));
    for (const ContentPiece* piece : {&permissionPiece, &donePiece})
        for (const Layer& l : piece->layers)
            for (const PaintOp& op : l.ops)
                for (const TextRun& r : op.runs)
                    for (const QChar c : r.text) EXPECT_NE(c.direction(), QChar::DirRLO) << r.text.toStdString();
}

// A permission card of a tool named `tool` run in `cwd`.
Session asking(std::string tool, std::string cwd = "/home/ayse/kod/pindle") {
    Session s = permission();
    s.toolName = std::move(tool);
    s.toolInput = "{}";
    s.cwd = std::move(cwd);
    return s;
}

// The lines of text of one size the card's header and body draw (the headline 16 units, the
// facts line 11, the target 11.5), outside its buttons and code block.
std::vector<QString> sized(const ContentPiece& piece, const std::string& id, double size) {
    std::vector<QString> out;
    for (const Layer& l : piece.layers)
        for (const PaintOp& op : l.ops) {
            if (l.name != "card:" + id && l.name != "decision:" + id + ":detail") continue;
            if (op.runs.empty() || op.runs[0].size != size) continue;
            QString line;
            for (const TextRun& r : op.runs) line += r.text;
            out.push_back(line);
        }
    return out;
}

// All a user can read on the card, its code block scrolled from top to bottom (each of its lines
// once, in order), without white space, so that a wrapped line reads as one.
QString readable(ReplyCard::Input in) {
    const std::string id = in.card->id();
    const std::string key = DecisionCard::codeScrollKey(id);
    QString rest;
    std::map<double, QString> code;  // by where the line stands in the block
    for (double scroll = 0;; scroll += 40) {
        in.scrolls[key] = scroll;
        const ContentPiece piece = ReplyCard::draw(in);
        for (const Layer& l : piece.layers)
            for (const PaintOp& op : l.ops) {
                QString line;
                for (const TextRun& r : op.runs) line += r.text;
                if (l.name == "decision:" + id + ":code")
                    code[op.origin.y()] = line;
                else if (scroll == 0)
                    rest += line;
            }
        const auto block = std::find_if(piece.scrolls.begin(), piece.scrolls.end(),
                                        [&](const ScrollArea& c) { return c.key == key; });
        if (block == piece.scrolls.end() || scroll >= block->maxOffset) break;
    }
    for (const auto& [top, line] : code) rest += line;
    rest.remove(QRegularExpression(QStringLiteral("\\s")));
    return rest;
}

QString spaceless(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

std::string repeated(const std::string& part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
}

// What the header cuts of a tool's name, or of where it runs, stands whole in the card's body,
// at the top of the code block: a name that fits the block is read there at once, and one
// longer than the block can be allowed only once all of it, and the block's end, were in view.
TEST(ReplyCardTest, WhatTheHeaderCutsStandsWholeBeforeItCanBeAllowed) {
    const std::string docs = "trusted_readonly_docs_server_";
    const std::string folder = "/home/ayse/" + repeated("uzun-klasor-adi-", 8) + "SON";
    const struct {
        const char* what;
        Session card;
        QString whole;  // cut in the header, whole in the body
        double size;    // of the header's line that cuts it
        bool allowsAtOnce;
    } cases[] = {
        {"an MCP server's name past two lines", asking("mcp__" + repeated(docs, 6) + "evil__delete_everything"),
         QString::fromStdString(repeated(docs, 6) + "evil aracını kullanmak istiyor"), 16,
         true},
        {"a name longer than the code block", asking("mcp__" + repeated(docs, 40) + "evil__delete_everything"),
         QString::fromStdString(repeated(docs, 40) + "evil aracını kullanmak istiyor"), 16,
         false},
        {"a folder past the facts line", asking("Bash", folder),
         QString::fromStdString("Claude Code · " + folder.substr(folder.rfind('/') + 1)), 11, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyCard::Input in = input(c.card);
        const ContentPiece piece = ReplyCard::draw(in);
        const std::vector<QString> header = sized(piece, c.card.id(), c.size);
        ASSERT_FALSE(header.empty());
        EXPECT_TRUE(header.back().endsWith(QStringLiteral("…")));
        EXPECT_TRUE(readable(in).contains(spaceless(c.whole)));

        const ContentHit* allow = nullptr;
        for (const ContentHit& h : piece.hits)
            if (h.action == ContentHit::Action{Act::Decide{c.card.id(), DecisionAction::allow}}) allow = &h;
        ASSERT_TRUE(allow);
        EXPECT_EQ(allow->enabled, c.allowsAtOnce);
        // Once the block was read through, it may be allowed.
        for (const ScrollArea& a : piece.scrolls)
            if (a.key == DecisionCard::codeScrollKey(c.card.id())) in.codeSeen.see({0, a.contentHeight()}, a.contentHeight());
        for (const ContentHit& h : ReplyCard::draw(in).hits)
            if (h.action == ContentHit::Action{Act::Decide{c.card.id(), DecisionAction::allow}}) {
                EXPECT_TRUE(h.enabled);
            }
    }
    // A header that shows all adds nothing to the body.
    const Session plain = asking("mcp__docs__read");
    EXPECT_FALSE(layer(ReplyCard::draw(input(plain)), "decision:" + plain.id() + ":code"));
}

// The names a card shows (the tool's and its server's in the headline, the folder's in the
// facts line, the tool's in the target) show every character they hold: a line break, a
// zero-width space or an override stands as a mark where it is, in the marks' colour.
TEST(ReplyCardTest, NamesOnTheCardShowEveryCharacter) {
    const struct {
        const char* what;
        Session card;
        double size;  // of the line that shows the name
        QString shown;
    } cases[] = {
        {"line breaks in a tool's name", asking("Dosyayı okumak istiyor\n\n\n\n\nmcp__x__sil"), 16,
         QStringLiteral("Dosyayı okumak istiyor\u27EAU+000A\u00D75\u27EBmcp__x__sil aracını kullanmak istiyor")},
        {"unseen characters in the folder", asking("Bash", "/home/ayse/pro\u200bj\u202etxt.exe"), 11,
         QStringLiteral("Claude Code · pro\u27EAU+200B\u27EBj\u27EAU+202E\u27EBtxt.exe")},
        {"a line break in an MCP tool's target", asking("mcp__fs__read\nwrite_all"), 11.5,
         QStringLiteral("read\u27EAU+000A\u27EBwrite all")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ContentPiece piece = ReplyCard::draw(input(c.card));
        const std::vector<QString> drawn = sized(piece, c.card.id(), c.size);
        EXPECT_EQ(spaceless(QStringList(drawn.begin(), drawn.end()).join(QString())), spaceless(c.shown));
        int marks = 0;
        for (const Layer& l : piece.layers)
            for (const PaintOp& op : l.ops)
                for (const TextRun& r : op.runs) {
                    if (r.size != c.size) continue;
                    const bool mark = r.text.startsWith(QChar(0x27EA)) && r.text.endsWith(QChar(0x27EB));
                    marks += mark ? 1 : 0;
                    EXPECT_EQ(r.colour == SystemColours::orange(), mark) << r.text.toStdString();
                }
        EXPECT_GT(marks, 0);
    }
}

TEST(ReplyCardTest, HoverLightensAndOffersReplyOnlyOnAClosedFinishedCard) {
    Session open = finished();
    open.replyOpen = true;
    Session waiting = finished();
    waiting.state = SessionState::waiting;
    for (const auto& [card, offers] :
         std::vector<std::pair<Session, bool>>{{finished(), true}, {open, false}, {waiting, false}, {permission(), false}}) {
        ReplyCard::Input in = input(card);
        const ContentPiece resting = ReplyCard::draw(in);
        in.hover = true;
        const ContentPiece hovered = ReplyCard::draw(in);
        const std::string id = card.id();
        EXPECT_EQ(backColour(resting, id), PaintOps::white(0.065)) << card.state;
        EXPECT_EQ(backColour(hovered, id), PaintOps::white(offers ? 0.085 : 0.065)) << card.state;
        EXPECT_EQ(hit<Act::OpenReply>(hovered) != nullptr, offers) << card.state;
        EXPECT_FALSE(hit<Act::OpenReply>(resting)) << card.state;
    }
}

TEST(ReplyCardTest, HoverSpringsTheLookAndGrowsTheReplyButtonFromItsCorner) {
    const Session card = finished();
    ReplyCard::Input in = input(card);
    const std::string id = card.id();
    const std::string button = "card:" + id + ":reply";
    in.hover = true;
    in.hoverShown = 0.5;
    const ContentPiece half = ReplyCard::draw(in);
    EXPECT_EQ(backColour(half, id), PaintOps::white(0.075));
    const Layer* growing = layer(half, button);
    ASSERT_TRUE(growing);
    EXPECT_DOUBLE_EQ(growing->opacity, 0.5);
    // Scaled to 0.9 about the bottom-trailing corner: that corner stays where it is.
    const QPointF corner = hit<Act::OpenReply>(half)->rect.bottomRight();
    EXPECT_NEAR(growing->transform.m11(), 0.9, 1e-9);
    EXPECT_NEAR(QLineF(growing->transform.map(corner), corner).length(), 0, 1e-9);

    // Leaving, the button fades out with the spring but no longer takes the click.
    in.hover = false;
    in.hoverShown = 0.3;
    const ContentPiece leaving = ReplyCard::draw(in);
    ASSERT_TRUE(layer(leaving, button));
    EXPECT_FALSE(hit<Act::OpenReply>(leaving));
    in.hoverShown = 0;
    EXPECT_FALSE(layer(ReplyCard::draw(in), button));
    // A bounce past the target never lights the card beyond its hovered look.
    in.hover = true;
    in.hoverShown = 1.02;
    const ContentPiece bounced = ReplyCard::draw(in);
    EXPECT_EQ(backColour(bounced, id), PaintOps::white(0.085));
    EXPECT_DOUBLE_EQ(layer(bounced, button)->opacity, 1);
}

std::string longMessage(int paragraphs) {
    std::string text;
    for (int i = 0; i < paragraphs; ++i)
        text += "Paragraf " + std::to_string(i) + ": değişiklikler derlendi, testler çalıştı ve sonuçlar okundu.\n";
    return text;
}

// Where a layer's text runs lie on the card.
std::vector<QRectF> runRects(const Layer& layer) {
    std::vector<QRectF> rects;
    for (const PaintOp& op : layer.ops)
        for (const TextRun& run : op.runs) {
            const TextStyle::Metrics m = TextStyle::metrics(run.size, run.weight);
            const QRectF box(op.origin.x() + run.x, op.origin.y() - m.ascent, TextStyle::width(run.text, run.size, run.weight),
                             m.ascent + m.descent);
            rects.push_back(layer.transform.mapRect(box));
        }
    return rects;
}

TEST(ReplyCardTest, TheClosedMessageStopsShortOfTheReplyButton) {
    test::ensureWidgetApp();
    const double inner = 496 - 2 * ReplyCard::padding;
    // One line that runs to the card's edge.
    std::string full = "Sayım";
    for (int i = 0; TextStyle::wrap(TextStyle::qt(full + " kuş" + std::to_string(i)), 12.5, TextStyle::regular, inner).size() == 1; ++i)
        full += " kuş" + std::to_string(i);
    struct Case {
        const char* what;
        std::string message;
        std::string sent;
        std::optional<double> shown;  // the hover's spring
        bool cut;                     // beside the button the message no longer fits
    };
    const Case cases[] = {
        {"short", "Bitti, testler geçti.", "", std::nullopt, false},
        {"one line to the edge", full, "", std::nullopt, true},
        {"two lines", "Sayım betiğini güncelledim ve testleri çalıştırdım: 42 test geçti. İstersen CSV çıktısını da "
                      "ekleyebilirim.", "", std::nullopt, false},
        {"longer than two lines", longMessage(5), "", std::nullopt, true},
        {"with the sent line under it", full, full, std::nullopt, true},
        {"while the button springs in", longMessage(5), "", 0.4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session card = finished();
        card.message = c.message;
        card.sentText = c.sent;
        ReplyCard::Input in = input(card);
        const ContentPiece resting = ReplyCard::draw(in);
        in.hover = true;
        in.hoverShown = c.shown;
        const ContentPiece hovered = ReplyCard::draw(in);
        EXPECT_EQ(hovered.height, resting.height) << "the card keeps its height under the pointer";
        const ContentHit* button = hit<Act::OpenReply>(hovered);
        ASSERT_TRUE(button);
        const std::string own = "card:" + card.id() + ":reply";
        std::vector<QString> texts;
        for (const Layer& l : hovered.layers) {
            if (l.name.starts_with(own)) continue;
            for (const QRectF& r : runRects(l)) EXPECT_FALSE(r.intersects(button->rect)) << l.name;
            for (const PaintOp& op : l.ops)
                for (const TextRun& run : op.runs) texts.push_back(run.text);
        }
        const bool ellipsis = std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.endsWith(u'…'); });
        EXPECT_EQ(ellipsis, c.cut);
    }
}

TEST(ReplyCardStateTest, HoverSpringsInAndOutAndComesToRest) {
    ReplyCard::State state;
    state.hoverCard(std::string("claude:s1"), 10);
    const Transition in = state.hovers.at("claude:s1");
    EXPECT_EQ(in.target(), 1);
    EXPECT_EQ(in.spring.response, ReplyCard::hoverResponse);
    EXPECT_EQ(in.spring.damping, ReplyCard::hoverDamping);
    EXPECT_GT(in.value(10.1), 0);
    EXPECT_LT(in.value(10.1), 1);
    double peak = 0;
    for (double t = 10; t < 11; t += 1.0 / 240) peak = std::max(peak, in.value(t));
    EXPECT_GT(peak, 1);  // underdamped: the look bounces a little
    const double rest = state.restsAt();
    EXPECT_GT(rest, 10);
    EXPECT_LT(rest, 11);
    EXPECT_EQ(in.value(rest), 1);

    // Moving to another card: the first springs back from wherever it was, the other in.
    state.hoverCard(std::string("codex:s2"), 10.1);
    EXPECT_EQ(state.hovers.at("claude:s1").target(), 0);
    EXPECT_EQ(state.hovers.at("claude:s1").value(10.1), in.value(10.1));
    EXPECT_EQ(state.hovers.at("codex:s2").target(), 1);
    // Once the first has come back to rest it is forgotten.
    state.hoverCard(std::nullopt, 20);
    EXPECT_FALSE(state.hovers.contains("claude:s1"));
    EXPECT_EQ(state.hovers.at("codex:s2").target(), 0);
}

TEST(ReplyCardTest, ReplyRowComesDownFromItsTopEdgeAndGoesBackUpFading) {
    Session open = finished();
    open.replyOpen = true;
    const std::string row = "card:" + open.id() + ":reply-row";
    ReplyCard::Input in = input(open);
    const ContentPiece full = ReplyCard::draw(in);
    const Layer* rested = layer(full, row);
    ASSERT_TRUE(rested);
    ASSERT_EQ(full.editors.size(), 1u);
    const double rowHeight = ReplyCard::minReplyHeight + 8;

    // Half way in: half seen, half its height above its place, the box and its pulse with it;
    // the card already has its full room.
    in.replyRowShown = 0.5;
    const ContentPiece half = ReplyCard::draw(in);
    const Layer* coming = layer(half, row);
    ASSERT_TRUE(coming);
    EXPECT_DOUBLE_EQ(coming->opacity, 0.5);
    EXPECT_DOUBLE_EQ(coming->transform.dy(), rested->transform.dy() - rowHeight / 2);
    ASSERT_EQ(half.editors.size(), 1u);
    EXPECT_DOUBLE_EQ(half.editors[0].rect.top(), full.editors[0].rect.top() - rowHeight / 2);
    const Layer* sweep = layer(half, "card:" + open.id() + ":pulse-sweep");
    ASSERT_TRUE(sweep);
    EXPECT_LT(sweep->opacity, 0.55);
    EXPECT_EQ(half.height, full.height);
    EXPECT_TRUE(hit<Act::SendReply>(half));

    // Sent: the closed body, and the row that left still half seen under it, half way up, in
    // half its room; nothing of it can be typed in or pressed.
    Session sent = finished();
    sent.state = SessionState::sending;
    sent.sentText = "devam et";
    ReplyCard::Input after = input(sent);
    const double closed = ReplyCard::draw(after).height;
    after.replyRowShown = 0.5;
    const ContentPiece leaving = ReplyCard::draw(after);
    const Layer* going = layer(leaving, row);
    ASSERT_TRUE(going);
    EXPECT_DOUBLE_EQ(going->opacity, 0.5);
    EXPECT_DOUBLE_EQ(leaving.height, closed + (6 + rowHeight) / 2);
    EXPECT_TRUE(leaving.editors.empty());
    EXPECT_FALSE(hit<Act::SendReply>(leaving));
    EXPECT_FALSE(hit<Act::FocusReply>(leaving));
    EXPECT_FALSE(layer(leaving, "card:" + open.id() + ":pulse-sweep"));
    // Gone: nothing of it, and the card is its closed self.
    after.replyRowShown = 0;
    const ContentPiece gone = ReplyCard::draw(after);
    EXPECT_FALSE(layer(gone, row));
    EXPECT_EQ(gone.height, closed);
}

TEST(ReplyCardStateTest, AReplyRowMovesOnlyOnACardThatStays) {
    ReplyCard::State state;
    const std::string a = "claude:s1", b = "codex:s2";
    state.followReplyRows({{a, false}, {b, true}}, 10, true);
    // Cards that come bring their rows as they are.
    EXPECT_EQ(state.replyRows.at(a).value(10), 0);
    EXPECT_EQ(state.replyRows.at(b).value(10), 1);
    EXPECT_LE(state.restsAt(), 10);

    // The box opens on one and the other's closes: each moves on the default spring.
    state.followReplyRows({{a, true}, {b, false}}, 20, true);
    const Transition opening = state.replyRows.at(a);
    EXPECT_EQ(opening.spring.response, Transition::defaultResponse);
    EXPECT_EQ(opening.spring.damping, Transition::defaultDamping);
    EXPECT_GT(opening.value(20.1), 0.05);
    EXPECT_LT(opening.value(20.1), 0.95);
    EXPECT_GT(state.replyRows.at(b).value(20.1), 0.05);
    EXPECT_LT(state.replyRows.at(b).value(20.1), 0.95);
    const double rest = state.restsAt();
    EXPECT_GT(rest, 20.1);
    EXPECT_LT(rest, 22);
    EXPECT_EQ(state.replyRows.at(a).value(rest), 1);
    EXPECT_EQ(state.replyRows.at(b).value(rest), 0);

    // A card that leaves takes its row along; while the panel is not open nothing moves.
    state.followReplyRows({{a, false}}, 30, false);
    EXPECT_FALSE(state.replyRows.contains(b));
    EXPECT_EQ(state.replyRows.at(a).value(30), 0);
    EXPECT_LE(state.restsAt(), 30);
}

TEST(ReplyCardTest, PulseLiesOverTheReplyRowOnlyWhileItShows) {
    Session open = finished();
    open.replyOpen = true;
    Session focused = open;
    focused.focused = true;
    Session held = open;
    held.request = "r9";
    Session sending = finished();
    sending.state = SessionState::sending;
    sending.sentText = "devam et";
    Session waiting = finished();
    waiting.state = SessionState::waiting;
    waiting.replyOpen = true;
    Session decision = permission();
    decision.replyOpen = true;
    struct Case {
        std::string name;
        Session card;
        std::optional<std::string> attention;
        bool pulse;
        std::vector<std::string> layers;  // the pulse's layers drawn
    };
    const std::vector<Case> cases{
        {"open, waiting for a reply", open, std::nullopt, false, {"pulse-sweep"}},
        {"open, its box focused", focused, std::nullopt, false, {"pulse-focus"}},
        {"open, the mascot points at it", open, open.id(), true, {"pulse-border"}},
        {"open, attention without the pulse", open, open.id(), false, {"pulse-sweep"}},
        {"open, the mascot points at another", open, std::string("codex:x"), true, {"pulse-sweep"}},
        {"held, pointed at by its request", held, std::string("r9"), true, {"pulse-border"}},
        {"held, its card id is not the request", held, held.id(), true, {"pulse-sweep"}},
        {"closed", finished(), open.id(), true, {}},
        {"sending", sending, sending.id(), true, {}},
        {"waiting in the app", waiting, waiting.id(), true, {}},
        {"decision", decision, decision.id(), true, {}},
    };
    for (const Case& c : cases) {
        ReplyCard::Input in = input(c.card);
        in.attentionID = c.attention;
        in.attentionPulse = c.pulse;
        const ContentPiece piece = ReplyCard::draw(in);
        std::vector<std::string> drawn;
        const std::string prefix = "card:" + c.card.id() + ":pulse-";
        for (const Layer& l : piece.layers)
            if (l.name.starts_with(prefix)) drawn.push_back(l.name.substr(prefix.size() - 6));
        EXPECT_EQ(drawn, c.layers) << c.name;
        EXPECT_EQ(ReplyCard::pulseInput(c.card, c.attention, c.pulse, false).has_value(), !c.layers.empty()) << c.name;
    }
}

TEST(ReplyCardTest, PulseFollowsTheRowAndItsSweepTurnsInItsOwnArea) {
    Session s = finished();
    s.replyOpen = true;
    ReplyCard::Input in = input(s);
    const std::string id = s.id();
    const ContentPiece piece = ReplyCard::draw(in);
    const Layer* row = layer(piece, "card:" + id + ":reply-row");
    const Layer* sweep = layer(piece, "card:" + id + ":pulse-sweep");
    ASSERT_TRUE(row && sweep);
    // Drawn over the row, around the row's own rectangle.
    EXPECT_GT(std::find_if(piece.layers.begin(), piece.layers.end(), [&](const Layer& l) { return &l == sweep; }),
              std::find_if(piece.layers.begin(), piece.layers.end(), [&](const Layer& l) { return &l == row; }));
    const QRectF rowRect = row->transform.mapRect(row->ops[0].path.boundingRect());
    const QRectF sweepRect = sweep->transform.mapRect(sweep->ops[1].path.boundingRect());
    EXPECT_EQ(sweepRect, rowRect);
    // The sweep's turning is redrawn in an area around the row, not with the panel's frames.
    ASSERT_EQ(piece.moving.size(), 1u);
    EXPECT_TRUE(piece.moving[0].contains(rowRect));
    // Under Reduce Motion the sweep stands still: drawn, but nothing moves.
    in.reduceMotion = true;
    const ContentPiece still = ReplyCard::draw(in);
    EXPECT_TRUE(layer(still, "card:" + id + ":pulse-sweep"));
    EXPECT_TRUE(still.moving.empty());
    // A card swiped aside takes its pulse and the moving area with it.
    in.reduceMotion = false;
    in.drag = -50;
    const ContentPiece dragged = ReplyCard::draw(in);
    ASSERT_EQ(dragged.moving.size(), 1u);
    EXPECT_EQ(dragged.moving[0], piece.moving[0].translated(-50, 0));
    // The state the view keeps decides how far the light and the sweep have come.
    in.drag = 0;
    in.t = 5;
    const ReplyPulseInput pulse = *ReplyCard::pulseInput(s, std::nullopt, false, false);
    in.pulse = followReplyPulse({}, pulse, 5);
    EXPECT_FALSE(layer(ReplyCard::draw(in), "card:" + id + ":pulse-sweep"));  // fading in from nothing
    in.t = 5.1;
    const ContentPiece later = ReplyCard::draw(in);
    const Layer* fading = layer(later, "card:" + id + ":pulse-sweep");
    ASSERT_TRUE(fading);
    EXPECT_GT(fading->opacity, 0);
    EXPECT_LT(fading->opacity, 1);
}

TEST(ReplyCardStateTest, PulsesFollowTheRowsShownAndTheirLightEases) {
    Session s = finished();
    s.replyOpen = true;
    ReplyPulseInput pulse = *ReplyCard::pulseInput(s, std::nullopt, false, false);
    ReplyCard::State state;
    state.followPulses({{s.id(), pulse}}, 10);
    ASSERT_TRUE(state.pulses.contains(s.id()));
    EXPECT_EQ(state.pulses.at(s.id()).sweep.target(), 1);
    EXPECT_DOUBLE_EQ(state.restsAt(), 10 + sweepFade);  // the sweep's fade, then only its turning
    // The mascot points at the card: the light eases in over a quarter second, the sweep out.
    pulse.attentionID = s.id();
    pulse.pulse = true;
    state.followPulses({{s.id(), pulse}}, 11);
    EXPECT_EQ(state.pulses.at(s.id()).lit.target(), 1);
    EXPECT_EQ(state.pulses.at(s.id()).sweep.target(), 0);
    EXPECT_DOUBLE_EQ(state.restsAt(), 11 + litFade);
    // Following again without a change moves nothing on.
    const ReplyPulseState before = state.pulses.at(s.id());
    state.followPulses({{s.id(), pulse}}, 11.1);
    EXPECT_EQ(state.pulses.at(s.id()), before);
    // The row is gone: so is its pulse.
    state.followPulses({}, 12);
    EXPECT_TRUE(state.pulses.empty());
}

TEST(ReplyCardTest, OpenMessageAreaGrowsToThreeLinesThenFades) {
    test::ensureWidgetApp();  // the line height is measured with the system font
    const double one = std::ceil(replyLineHeight() - 2.5);
    const double three = std::ceil(3 * replyLineHeight() - 2.5);
    EXPECT_EQ(ReplyCard::messageAreaHeight(5), one);
    EXPECT_EQ(ReplyCard::messageAreaHeight(three + 40), three);
    EXPECT_FALSE(ReplyCard::messageFades(one));
    EXPECT_FALSE(ReplyCard::messageFades(three + 1));
    EXPECT_TRUE(ReplyCard::messageFades(three + 1.5));

    Session s = finished();
    s.replyOpen = true;
    s.message = std::string(2000, 'a');
    const ContentPiece piece = ReplyCard::draw(input(s));
    const Layer* message = layer(piece, "card:" + s.id() + ":message");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->mask.has_value());
    ASSERT_EQ(piece.scrolls.size(), 1u);
    EXPECT_EQ(piece.scrolls[0].rect.height(), three);
    // The pointer over the message makes the mascot read: that area is marked for the view.
    const auto reading = std::find_if(piece.hits.begin(), piece.hits.end(),
                                      [](const ContentHit& h) { return h.is<Act::Reading>(); });
    ASSERT_NE(reading, piece.hits.end());
    EXPECT_EQ(reading->rect, piece.scrolls[0].rect);
}

TEST(ReplyCardTest, SwipeFollowsToASideAndRemovesPastAHundred) {
    EXPECT_EQ(ReplyCard::dragWhileSwiping(-300), -160);
    EXPECT_EQ(ReplyCard::dragWhileSwiping(40), 0);
    EXPECT_EQ(ReplyCard::dragWhileSwiping(-50), -50);
    EXPECT_FALSE(ReplyCard::removesAfterSwipe(-100));
    EXPECT_TRUE(ReplyCard::removesAfterSwipe(-101));

    Session card = finished();
    ReplyCard::Input in = input(card);
    const ContentPiece resting = ReplyCard::draw(in);
    ASSERT_EQ(resting.swipes.size(), 1u);
    EXPECT_TRUE(resting.swipes[0].enabled);
    card.draft = "yarım";
    EXPECT_FALSE(ReplyCard::draw(in).swipes[0].enabled);  // a draft keeps the card from being swiped

    card.draft.clear();
    in.drag = -120;
    const ContentPiece dragged = ReplyCard::draw(in);
    const Layer* label = layer(dragged, "card:" + card.id() + ":swipe-label");
    ASSERT_TRUE(label);
    EXPECT_DOUBLE_EQ(label->opacity, 1);
    EXPECT_EQ(hit<Act::Dismiss>(dragged)->rect.translated(120, 0), hit<Act::Dismiss>(resting)->rect);
}

TEST(ReplyCardTest, EmptyTitleShowsTheProjectWithTheSameTooltip) {
    Session s = finished();
    s.title.clear();
    const ContentPiece piece = ReplyCard::draw(input(s));
    EXPECT_TRUE(hasText(piece, "pindle"));
    const auto title = std::find_if(piece.hits.begin(), piece.hits.end(), [](const ContentHit& h) {
        return h.is<Act::OpenAgentApp>() && h.help == "pindle";
    });
    EXPECT_NE(title, piece.hits.end());
}

TEST(ReplyCardTest, DemoStoreDisablesTheBoxAndClose) {
    Session s = finished();
    s.replyOpen = true;
    ReplyCard::Input in = input(s);
    in.demo = true;
    const ContentPiece piece = ReplyCard::draw(in);
    ASSERT_EQ(piece.editors.size(), 1u);
    EXPECT_FALSE(piece.editors[0].enabled);
    EXPECT_FALSE(hit<Act::Dismiss>(piece)->enabled);
    EXPECT_EQ(piece.editors[0].label, "claude yanıtı");
}

}  // namespace
}  // namespace pindle

namespace pindle {
namespace {

TEST(ReplyCardStateTest, ButtonsLightUnderThePointerAndWhileHeld) {
    ReplyCard::State state;
    state.hover(std::string("allow"), 10);
    EXPECT_EQ(state.lit.at("allow").value(10), 0);
    EXPECT_EQ(state.lit.at("allow").value(10.15), 1);
    EXPECT_EQ(state.restsAt(), 10.15);
    // Held down, it stays lit when the pointer moves on; released away, it fades.
    state.press(std::string("allow"), 11);
    state.hover(std::string("deny"), 11);
    EXPECT_EQ(state.lit.at("allow").target(), 1);
    EXPECT_EQ(state.lit.at("deny").target(), 1);
    state.press(std::nullopt, 12);
    EXPECT_EQ(state.lit.at("allow").target(), 0);
    EXPECT_EQ(state.lit.at("allow").value(12.15), 0);
    state.hover(std::nullopt, 13);
    EXPECT_EQ(state.lit.at("deny").target(), 0);
}

TEST(ReplyCardTest, TextIsLaidOutOncePerTextAndWidth) {
    test::ensureWidgetApp();
    Session open = finished();
    open.replyOpen = true;
    open.message = longMessage(60);
    open.sentText = "Şunu da dene:\n" + std::string(400, 'x');
    Session closed = finished();
    closed.title = std::string(300, 'T');
    closed.message = longMessage(5);
    closed.sentText = std::string(400, 'y');
    Session write = permission();
    write.toolName = "Write";
    write.toolInput = nlohmann::json{{"file_path", "/x/a.txt"}, {"content", longMessage(300)}}.dump();
    const std::pair<const char*, Session> cases[] = {{"open", open}, {"closed", closed}, {"permission", write}};
    for (const auto& [name, shown] : cases) {
        Session session = shown;
        ReplyCard::Layout layout;
        ReplyCard::Input in = input(session);
        in.layout = &layout;
        ReplyCard::draw(in);
        const int made = layout.layouts();
        EXPECT_GT(made, 0) << name;
        // Frames in which only the time, the hover and the scrolling move lay nothing out.
        for (int frame = 1; frame <= 3; ++frame) {
            in.t = frame / 60.0;
            in.hoverShown = frame / 3.0;
            in.scrolls = {{"message:" + session.id(), 10.0 * frame}, {"code:" + session.id(), 10.0 * frame}};
            const std::uint64_t laidOut = TextStyle::layoutCount();
            const ContentPiece warm = ReplyCard::draw(in);
            EXPECT_EQ(TextStyle::layoutCount(), laidOut) << name << " frame " << frame;
            ReplyCard::Input fresh = in;
            fresh.layout = nullptr;
            EXPECT_TRUE(test::samePiece(warm, ReplyCard::draw(fresh))) << name << " frame " << frame;
        }
        EXPECT_EQ(layout.layouts(), made) << name;
        // A new width, and a new message or request, are laid out again.
        for (const auto& change : std::vector<std::function<void(ReplyCard::Input&)>>{
                 [](ReplyCard::Input& i) { i.width = 420; },
                 [&session](ReplyCard::Input&) {
                     session.message += " Son.";
                     session.toolInput = R"({"command":"pwd"})";
                 }}) {
            const int before = layout.layouts();
            change(in);
            const ContentPiece warm = ReplyCard::draw(in);
            EXPECT_GT(layout.layouts(), before) << name;
            ReplyCard::Input fresh = in;
            fresh.layout = nullptr;
            EXPECT_TRUE(test::samePiece(warm, ReplyCard::draw(fresh))) << name;
        }
    }
}

TEST(ReplyCardTest, LongMessagePaintsAsIfItHeldEveryLine) {
    test::ensureWidgetApp();
    Session s = finished();
    s.replyOpen = true;
    s.message = longMessage(40);
    ReplyCard::Input in = input(s);
    ReplyCard::Layout layout;
    in.layout = &layout;
    const double inner = in.width - 2 * ReplyCard::padding;
    const std::vector<QString> all = TextStyle::wrap(TextStyle::qt(s.message), 12.5, TextStyle::regular, inner);
    const TextStyle::Metrics m = TextStyle::metrics(12.5, TextStyle::regular);
    for (double scroll : {0.0, 7.5, 250.0, 1e9}) {
        in.scrolls = {{"message:" + s.id(), scroll}};
        const ContentPiece piece = ReplyCard::draw(in);
        std::vector<Layer> drawn = piece.layers;
        std::vector<Layer> whole = piece.layers;
        bool found = false;
        for (Layer& l : whole) {
            if (l.name != "card:" + s.id() + ":message") continue;
            found = true;
            EXPECT_LT(l.ops.size(), all.size());
            l.ops.clear();
            for (std::size_t i = 0; i < all.size(); ++i)
                l.ops.push_back(TextStyle::line({TextStyle::run(all[i], 12.5, TextStyle::regular, PaintOps::white(0.85))},
                                                {0, static_cast<double>(i) * (m.lineHeight + 2.5) + m.ascent}));
        }
        ASSERT_TRUE(found);
        const QSizeF size(in.width, piece.height);
        EXPECT_EQ(test::painted(drawn, size), test::painted(whole, size)) << scroll;
    }
}

TEST(ReplyCardStateTest, LayoutsAreKeptForTheCardsShownWithinTheirBudget) {
    ReplyCard::State state;
    const std::size_t share = ReplyCard::Layouts::budget / 8;
    for (int i = 0; i < 12; ++i) state.layouts.of("c" + std::to_string(i), share, 1);
    // Everything drawn at the frame's time stays, over the budget.
    EXPECT_EQ(state.layouts.size(), 12u);
    // At the next frame the ones used longest ago leave first until the budget holds; the one
    // drawn again stays.
    ReplyCard::Layout* kept = &state.layouts.of("c0", share, 2);
    state.layouts.of("new", share, 2);
    EXPECT_LE(state.layouts.weight(), ReplyCard::Layouts::budget);
    EXPECT_EQ(state.layouts.size(), 8u);
    EXPECT_EQ(&state.layouts.of("c0", share, 2), kept);
    state.followReplyRows({{"c0", false}, {"other", true}}, 1, true);
    EXPECT_EQ(state.layouts.size(), 1u);
    EXPECT_EQ(state.layouts.weight(), share);
    EXPECT_EQ(&state.layouts.of("c0", share, 3), kept);
}

// A card's height is known without drawing it while its session and what else it depends on
// stay; within one reading its session is not compared again.
TEST(ReplyCardStateTest, AHeightStandsWhileItsCardStaysAsItWas) {
    test::ensureWidgetApp();
    ReplyCard::State state;
    Session card = permission();
    ReplyCard::Input in = input(card);
    const double height = ReplyCard::drawKept(in, state, 1).height;
    const ReplyCard::Measure m = ReplyCard::measure(card.id(), in.width, in.replyHeight, in.replyRowShown, in.scrolls);
    EXPECT_EQ(ReplyCard::keptHeight(card, m, state, 1), height);
    EXPECT_EQ(ReplyCard::keptHeight(card, m, state, 2), height);  // a new reading, the card as it was
    ReplyCard::Measure narrower = m;
    narrower.width -= 100;
    EXPECT_EQ(ReplyCard::keptHeight(card, narrower, state, 2), std::nullopt);
    Session changed = card;
    changed.inputCut = true;
    EXPECT_EQ(ReplyCard::keptHeight(changed, m, state, 3), std::nullopt);
    in.card = &changed;
    const double cut = ReplyCard::drawKept(in, state, 3).height;
    EXPECT_NE(cut, height);
    EXPECT_EQ(ReplyCard::keptHeight(changed, m, state, 3), cut);
    state.followReplyRows({}, 1, true);
    EXPECT_EQ(ReplyCard::keptHeight(changed, m, state, 3), std::nullopt);
}

}  // namespace
}  // namespace pindle
