#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QString>

#include "RivirOzid/DecisionOutput.h"
#include "panel/ContentPiece.h"
#include "store/Session.h"

// The answering part of a card that stands for a held permission request or question. A
// question (held at "PreToolUse") shows its options to tick and "Gönder"; anything else shows
// what the tool wants to do with "Reddet" and "İzin ver". Both end with "Uygulamada cevapla",
// which hands the request back to the agent's own window. Pure: the card's body for the
// state it is given, in the content's units with its top-left corner at 0, 0; its buttons are
// hits whose action names what the store is asked to do.
namespace pindle::DecisionCard {

inline constexpr double spacing = 10;
inline constexpr double questionsMaxHeight = 190;
inline constexpr double codeMinHeight = 30;
inline constexpr double bashCodeCap = 110;
inline constexpr double codeCap = 140;
inline constexpr double detailIndent = 52;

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
};

ContentPiece draw(const Input& input);

// Scroll keys of a card's question list and code block.
std::string questionsScrollKey(const std::string& id);
std::string codeScrollKey(const std::string& id);

}  // namespace pindle::DecisionCard
