#pragma once
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "RivirOzid/AgentNeed.h"
#include "onboardingui/SetupRows.h"
#include "ui/DisplayList.h"

namespace pindle {

// The requirement list: per agent, whether it is here, where to chat with it, whether its
// limits are read, which account it needs and, while something is missing, the commands to
// install and log in and the one fix most likely needed.
namespace AgentNeedsView {

using Status = std::function<AgentNeedStatus(Provider)>;

inline const QString introduction = QStringLiteral(
    "Haber ve cevap için hook, limitler için ajanın terminal aracı ve o araçta açık bir giriş "
    "gerekir. Limit istemiyorsan araca gerek yok.");
// Under the list: what writing straight into an agent's desktop app needs, said only where
// such an app is installed, and how a reply reaches a chat in the terminal.
inline const QString appReply = QStringLiteral(
    "Doğrudan masaüstü uygulamasına yazmak için masaüstünün erişilebilirlik desteği açık olmalı.");
inline const QString terminalReply =
    QStringLiteral("Terminaldeki sohbete cevap, yanıt süresi dolmadan hook’la gider.");

struct Line {
    enum class Kind { label, limit, command };
    Kind kind = Kind::label;
    QString label;
    QString value;
    int tone = 2;  // the limit line's: 0 warning, 1 good, 2 neutral
    bool operator==(const Line&) const = default;
};

struct Row {
    Provider provider = Provider::claude;
    QString name;
    bool present = false;
    bool replyApp = false;  // its desktop app that takes typed replies is installed
    std::vector<Line> lines;
    // The fix offered while the limits are not read: log in with the tool, or its setup page.
    enum class Fix { none, login, page };
    Fix fix = Fix::none;
    bool operator==(const Row&) const = default;
};

Row row(const AgentNeed& need, const AgentNeedStatus& status);
std::vector<Row> rows(const Status& status);
// The closing remark under these rows.
QString closing(const std::vector<Row>& rows);

struct Hit {
    Provider provider = Provider::claude;
    enum class Kind { copy, login, page };
    Kind kind = Kind::copy;
    QString command;  // what a copy button copies
    QRectF rect;
    // The button's layer in `Drawing::layers` (drawn at rest there) and how it looks in any state.
    std::size_t layer = 0;
    SetupRows::ButtonLook look = {};
};
struct Drawing {
    std::vector<Layer> layers;
    std::vector<Hit> hits;
    double height = 0;
};
// The label column's width at base size `size`: 4.4 sizes, or the widest label the rows show
// where that is wider, so no label runs into its value.
double labelColumn(const std::vector<Row>& rows, double size);
// The list at base size `size`, `width` wide from `topLeft`. Each button has a layer of its
// own: "need-copy:<provider>:<label>" for a command's copy button, "need-button:<provider>"
// for the row's fix; so has each icon, "need-icon:<provider>", cut to its rounded corners.
// Its texts and buttons carry the elements assistive tools read.
Drawing draw(const std::vector<Row>& rows, double size, QPointF topLeft, double width);

}  // namespace AgentNeedsView

}  // namespace pindle
