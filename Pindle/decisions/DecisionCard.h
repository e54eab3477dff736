#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QString>

#include "RivirOzid/DecisionOutput.h"
#include "decisions/PermissionSummary.h"
#include "decisions/ReadGate.h"
#include "ui/ContentPiece.h"
#include "ui/Memo.h"
#include "ui/SeenSpans.h"
#include "store/Session.h"

// The answering part of a card that stands for a held permission request or question. A
// question (held at "PreToolUse") shows its options to tick and "Gönder"; anything else shows
// what the tool wants to do with "Reddet" and "İzin ver". Both end with "Uygulamada cevapla",
// which hands the request back to the agent's own window. A request whose input the hook had to
// cut, or that is not an object of keys, says only that it cannot be shown, and offers neither
// "İzin ver" nor "Gönder". Whatever of a request does not fit the card's lines (a long why or
// target, the keys its tool's fields do not show, and what the card's header had to cut of the
// tool's name or where it runs) stands whole in the code block, which scrolls; flags that widen
// what it may do stand as warnings above the buttons. A request longer than its block can be
// allowed only once every line of the block has been on screen: the panel, which knows what of
// the card it shows, keeps that (Input::codeSeen).
// Pure: the card's body for the state it is given, in the content's units with its top-left
// corner at 0, 0; its buttons are hits whose action names what the store is asked to do.
namespace pindle::DecisionCard {

inline constexpr double spacing = 10;
inline constexpr double questionsMaxHeight = 190;
inline constexpr double codeMinHeight = 30;
inline constexpr double bashCodeCap = 110;
inline constexpr double codeCap = 140;
inline constexpr double detailIndent = 52;

// What a card whose request was cut says in place of the request.
QString cutNotice();
// What a card whose tool input is not an object of keys says in its place.
QString unreadableNotice();
// The heading of the code block's listing of input keys the tool's own fields do not show.
QString othersHeading();
// What the allow bar says, taking no press, until every line of a request longer than its code
// block has been read: to its end; then its start (what the header cut), then its middle.
QString readOnText();
QString readStartText();
QString readMiddleText();
QString unreadText(ReadGate::Unread part);

QColor denyColour();
QColor allowColour();

enum class Mode { question, permission };
Mode mode(const Session& card);

// Whether "Gönder" can be pressed: there are questions and each has a ticked option.
bool canSend(const std::vector<AgentQuestion>& questions,
             const std::map<std::string, std::vector<std::string>>& selections);

// The colour of one line of a diff: removals red-pink, everything else green.
QColor diffLineColour(const QString& line);

// The height of a code block that holds `contentHeight` units of code.
double codeHeight(const std::string& toolName, double contentHeight);

// What a card keeps between frames so that a frame neither reads its request nor lays out its
// text again: the request is read once per tool, input and home folder, and its text is laid
// out again only when that or the width changes. A held request's input never changes under
// its id, so a card with an id is known by the id and the input's length rather than by
// comparing a large input every frame. One per card; main thread only.
class Layout {
public:
    // A line of the code block as drawn: `top` from the block's top, `x` from its text's left
    // edge (a wrapped diff line's continuations stand under its text, after its mark).
    struct CodeLine {
        QString text;
        QColor colour;
        double top = 0;
        double x = 0;
        bool inMark = false;  // it begins inside a mark of unseen characters, wrapped from the line before
    };
    // A permission's body laid out for one width.
    struct Body {
        std::vector<QString> detail;    // the why, at most ten lines
        std::vector<QString> target;    // the what: one line cut to fit, or a web address's lines
        std::vector<CodeLine> code;     // none: no code block
        double codeContent = 0;         // the code's height with its padding
        QString codeText;               // the code block's text whole, unwrapped, for assistive tools
        std::size_t headerLines = 0;    // the code's first lines, which hold what the header cut
        // The code's lines from `targetFrom` up to `targetTo` hold the target its line cut.
        std::size_t targetFrom = 0, targetTo = 0;
        std::vector<std::vector<QString>> warnings;  // each warning's lines
        ReadGate::Block read;           // the code's lines, all of which are read before it is allowed
    };
    // A question card's texts laid out for one width.
    struct Option {
        std::vector<QString> label;
        std::vector<QString> description;
    };
    struct Question {
        std::vector<QString> text;
        std::vector<Option> options;
    };

    const PermissionSummary& summary(const Session& card, const std::string& home);
    const std::vector<AgentQuestion>& questions(const Session& card);
    // `headerCut`: the texts the card's header could not show whole, each whole.
    const Body& body(const Session& card, const std::string& home, double width,
                     const std::vector<QString>& headerCut = {});
    const std::vector<Question>& questionText(const Session& card, double width);

    // How many times the request was read and its text laid out.
    int reads() const { return summary_.made() + questions_.made(); }
    int layouts() const { return body_.made() + questionText_.made(); }

private:
    // By request id, tool, home, input length and, without an id, the input itself.
    Memo<PermissionSummary, std::optional<std::string>, std::string, std::string, std::size_t, std::string> summary_;
    Memo<std::vector<AgentQuestion>, std::string> questions_;
    Memo<Body, int, double, std::vector<QString>> body_;
    Memo<std::vector<Question>, int, double> questionText_;
};

struct Input {
    Session card;
    double width = 472;
    std::string home = {};  // the user's home folder, written "~" in file targets
    // The button under the pointer and the one held down, by ContentHit::key().
    std::optional<std::string> hovered = {};
    std::optional<std::string> pressed = {};
    // How lit each neon button is at this frame (0 … 1), by key; a button missing is resting.
    std::map<std::string, double> lit = {};
    double questionScroll = 0;
    double codeScroll = 0;
    // What of the code block has been on screen since the card showed, as the panel showed it
    // (the card does not know what of its window the panel hides): once that holds every line
    // of the block, it may be allowed wherever the block is scrolled.
    SeenSpans codeSeen = {};
    // What the header above the card had to cut to fit (the headline, the line of where it
    // runs), each text whole and marked as drawn: it heads the code block, so that the whole
    // tool name is read before "İzin ver" takes a press, as the rest of a long request is.
    std::vector<QString> headerCut = {};
    // Where the card keeps its layout between frames; none: laid out afresh.
    Layout* layout = nullptr;
};

ContentPiece draw(const Input& input);
// `card` drawn with the rest of `input` (whose own `card` is not read), sparing a copy of a
// large request.
ContentPiece draw(const Session& card, const Input& input);

// Scroll keys of a card's question list and code block.
std::string questionsScrollKey(const std::string& id);
std::string codeScrollKey(const std::string& id);

}  // namespace pindle::DecisionCard
