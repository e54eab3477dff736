/*
 * Turns each agent's needs and status into rows of labelled lines, then lays those rows out as
 * layers plus a list of clickable areas. `rows` asks for one status per agent and lets `row`
 * choose the lines and the fix; `draw` takes the finished rows and measures the label column
 * across them before placing anything. While drawing, the texts gather in one shared layer and a
 * running height moves down the list, whereas icons and buttons get layers of their own. A hit
 * finds its button by layer index, so the order of the layers must not change afterwards.
 */
#include "onboardingui/AgentNeedsView.h"

#include <algorithm>
#include <cmath>

#include "limits/ProviderIcons.h"
#include "onboardingui/OnboardingLook.h"
#include "onboardingui/OnboardingMarks.h"
#include "onboardingui/SetupRows.h"
#include "ui/PaintOps.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"

namespace pindle::AgentNeedsView {

Row row(const AgentNeed& need, const AgentNeedStatus& status) {
    using Kind = Line::Kind;
    Row row{need.provider, SetupRows::agentName(agent(need.provider)), status.present, status.replyApp, {},
            Row::Fix::none};
    const AgentNeed::ToolLine limit = AgentNeed::toolStatus(need, status);
    row.lines.push_back({Kind::label, QStringLiteral("Sohbet"), TextStyle::qt(need.chats + " " + need.after), 2});
    row.lines.push_back({Kind::limit, QStringLiteral("Limit"), TextStyle::qt(limit.text), limit.tone});
    row.lines.push_back({Kind::label, QStringLiteral("Hesap"), TextStyle::qt(need.plan), 2});
    // Tone 1 means the limits are read, so the row ends with its three information lines and keeps
    // `Fix::none`. With any other tone the commands follow: a missing tool with an install command
    // and a note makes six lines.
    if (limit.tone == 1) return row;
    if (!status.tool && need.install)
        row.lines.push_back({Kind::command, QStringLiteral("Kurulum"), TextStyle::qt(*need.install), 2});
    row.lines.push_back({Kind::command, QStringLiteral("Giriş"), TextStyle::qt(need.login), 2});
    if (need.note) row.lines.push_back({Kind::label, QString(), TextStyle::qt(*need.note), 2});
    // Logging in needs the tool on the machine; without it the setup page is offered, even when an
    // install command is listed too.
    row.fix = status.tool ? Row::Fix::login : Row::Fix::page;
    return row;
}

std::vector<Row> rows(const Status& status) {
    std::vector<Row> list;
    // Rows keep the order of `AgentNeed::all()`. `status` must hold a function, as calling an
    // empty `std::function` throws.
    for (const AgentNeed& need : AgentNeed::all()) list.push_back(row(need, status(need.provider)));
    return list;
}

QString closing(const std::vector<Row>& rows) {
    // An empty list has no such app, so only the terminal sentence is returned.
    const bool app = std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.replyApp; });
    return app ? appReply + QLatin1Char(' ') + terminalReply : terminalReply;
}

double labelColumn(const std::vector<Row>& rows, double size) {
    // At size 13 the column starts at 57.2; a label 60.3 wide raises it to 61. Only labels are
    // rounded up, so the minimum can stay fractional.
    double column = 4.4 * size;
    for (const Row& row : rows)
        for (const Line& line : row.lines)
            column = std::max(column, std::ceil(TextStyle::width(line.label, size, TextStyle::medium)));
    return column;
}

namespace {

using OnboardingLook::Block;
using OnboardingLook::ButtonState;

// The row's icon on a layer of its own, cut to its rounded corners.
Layer iconLayer(const Row& row, const QRectF& rect, double size) {
    Layer layer("need-icon:" + std::string(rawValue(row.provider)), 1, {}, {});
    const auto& icons = ProviderIcons::icons();
    const auto found = icons.find(row.provider);
    // Without a picture the layer goes back empty; the row still gets its layer and its room for
    // the icon.
    if (found == icons.end()) return layer;
    PaintOp image;
    image.kind = PaintOp::Kind::image;
    // Grayscale8 has no alpha channel, so after the trip back to ARGB32 the picture is opaque.
    // That is why the transparency has to be fetched again from the source below.
    image.image = row.present ? found->second : found->second.convertToFormat(QImage::Format_Grayscale8)
                                                    .convertToFormat(QImage::Format_ARGB32);
    if (!row.present) {
        // Greyed pictures keep their shape: the original alpha, halved.
        const QImage original = found->second.convertToFormat(QImage::Format_ARGB32);
        for (int py = 0; py < image.image.height(); ++py)
            for (int px = 0; px < image.image.width(); ++px) {
                QColor c = image.image.pixelColor(px, py);
                // A pixel with alpha 0.8 ends at 0.4, and a fully clear one stays clear.
                c.setAlphaF(original.pixelColor(px, py).alphaF() * 0.5f);
                image.image.setPixelColor(px, py, c);
            }
    }
    image.rect = rect;
    layer.ops.push_back(image);
    layer.clip = PaintOps::rounded(rect, 0.42 * size);
    return layer;
}

}  // namespace

Drawing draw(const std::vector<Row>& rows, double s, QPointF topLeft, double width) {
    using OnboardingLook::leftParagraph;
    using SetupRows::putText;
    Drawing drawing;
    // The list's text goes first, under its buttons, each of which has a layer of its own.
    drawing.layers.emplace_back();
    // Filled on the side while the rows are walked and moved into the reserved first slot at the
    // end, since each row still adds text to it.
    Layer layer("agent-needs", 1, {}, {});
    const QColor primary = Qt::white;
    const QColor secondary = OnboardingPalette::dim();
    double y = topLeft.y();
    const double x = topLeft.x();
    y += putText(layer, leftParagraph(introduction, s, TextStyle::regular, primary, 0, width, {x, y}), {x, y},
                 introduction) + 1.2 * s;
    const double icon = 1.8 * s;
    // With `s` 13 the icon is 23.4 wide, the names and labels start 33.4 from the left, and the
    // values at least 62.2 after that.
    const double textLeft = x + icon + 10;
    const double textWidth = width - icon - 10;
    const double column = labelColumn(rows, s);
    const double valueLeft = textLeft + column + 5;
    const TextStyle::Metrics labelMetrics = TextStyle::metrics(s, TextStyle::medium);
    const double copySide = s + 2;
    auto addButton = [&drawing](Provider provider, Hit::Kind kind, QString command, QRectF rect,
                                SetupRows::ButtonLook look) {
        // The layer count is read before the button's layer is added, so it is that layer's index.
        // In a first row with commands, the text is 0, the icon 1 and the first copy button 2.
        // Adding the layer first, or putting anything else between these two lines, would point
        // the hit at the wrong layer.
        drawing.hits.push_back({provider, kind, std::move(command), rect, drawing.layers.size(), look});
        drawing.layers.push_back(look({}));
    };
    for (const Row& row : rows) {
        drawing.layers.push_back(iconLayer(row, QRectF(x, y, icon, icon), s));
        double ty = y;
        const double nameWidth = TextStyle::width(row.name, s, TextStyle::semibold);
        putText(layer, leftParagraph(row.name, s, TextStyle::semibold, primary, 0, textWidth, {textLeft, ty}),
                {textLeft, ty}, row.name);
        const QString presence = row.present ? QStringLiteral("bu bilgisayarda var") : QStringLiteral("bu bilgisayarda yok");
        // The presence text follows the name on the same line, 6 to its right, and gets only the
        // width the name leaves. Its height, not the name's, moves `ty` on.
        const QPointF presenceAt(textLeft + nameWidth + 6, ty + 1);
        ty += putText(layer, leftParagraph(presence, s - 1, TextStyle::regular, secondary, 0, textWidth - nameWidth - 6,
                                           presenceAt),
                      presenceAt, presence) + 3;
        for (const Line& line : row.lines) {
            const double labelHeight = putText(
                layer, leftParagraph(line.label, s, TextStyle::medium, primary, 0, column, {textLeft, ty}),
                {textLeft, ty}, line.label);
            // The value stands on the label's baseline, starting at the column's edge.
            const double baseline = ty + labelMetrics.ascent;
            const bool command = line.kind == Line::Kind::command;
            const double valueSize = command ? s - 1 : s;
            // Fonts of different size or kind have different ascents, so equal tops would not line
            // up. With a label ascent of 12 and a value ascent of 11, the value starts 1 lower.
            const double valueTop = baseline - TextStyle::metrics(valueSize, TextStyle::regular, command).ascent;
            double vx = valueLeft;
            if (line.kind == Line::Kind::limit) {
                const QColor colour = line.tone == 0 ? SystemColours::orange()
                                      : line.tone == 1 ? SystemColours::green() : secondary;
                const OnboardingMarks::Mark mark = line.tone == 0 ? OnboardingMarks::Mark::warning
                                                   : line.tone == 1 ? OnboardingMarks::Mark::checkCircle
                                                                    : OnboardingMarks::Mark::dotted;
                // The mark is centred in the label's line: at `s` 13 and a line height of 16, its
                // 12-wide box sits 2 down. The value then starts 17 to the right, leaving a gap of
                // 5.
                const QRectF box(vx, ty + (labelMetrics.lineHeight - (s - 1)) / 2, s - 1, s - 1);
                for (PaintOp& op : OnboardingMarks::draw(mark, box, colour)) layer.ops.push_back(std::move(op));
                vx += s + 4;
            }
            // Whatever the mark took is already in `vx`. A command also gives up the copy button's
            // side and a gap of 6, so that its text wraps before the button.
            const double room = textLeft + textWidth - vx - (command ? copySide + 6 : 0);
            const Block value = command ? SetupRows::code(line.value, valueSize, secondary, room, {vx, valueTop})
                                        : leftParagraph(line.value, valueSize, TextStyle::regular, secondary, 0, room,
                                                        {vx, valueTop});
            // The value's height is counted from its own top, so its offset from `ty` is added
            // before comparing. A wrapped value thus pushes the next line down, and a short one
            // still leaves room for the label.
            const double height = std::max(labelHeight, valueTop - ty + putText(layer, value, {vx, valueTop}, line.value));
            if (command) {
                // Centred on the command's first line.
                QRectF copy(0, 0, copySide, copySide);
                copy.moveCenter({textLeft + textWidth - copySide / 2,
                                 valueTop + TextStyle::metrics(valueSize, TextStyle::regular, true).lineHeight / 2});
                const std::string name =
                    "need-copy:" + std::string(rawValue(row.provider)) + ":" + line.label.toStdString();
                // The look is kept in the hit and called after `draw` has returned, so it captures
                // copies. References to `row` or `line` would depend on the caller's list staying
                // alive.
                addButton(row.provider, Hit::Kind::copy, line.value, copy,
                          [name, command = line.value, copy, s](const ButtonState& state) {
                              return SetupRows::copyButton(name, command, copy, s - 1, state);
                          });
            }
            ty += height + 3;
        }
        if (row.fix != Row::Fix::none) {
            const QString title = row.fix == Row::Fix::login ? QStringLiteral("Giriş yap") : QStringLiteral("Resmî kurulum sayfası");
            // The button lines up with the values and is sized from its title.
            const QRectF rect(QPointF(valueLeft, ty + 2), SetupRows::plainSize(title));
            const std::string name = "need-button:" + std::string(rawValue(row.provider));
            addButton(row.provider, row.fix == Row::Fix::login ? Hit::Kind::login : Hit::Kind::page, {}, rect,
                      [name, title, rect](const ButtonState& state) {
                          Layer button = SetupRows::plainButton(name, title, rect, state);
                          // Added inside the look, so the layer drawn for any state carries the
                          // element, not just the one at rest.
                          button.ops.push_back(accessibleElement(rect, Accessible::Role::button, title));
                          return button;
                      });
            ty += rect.height() + 2;
        }
        // A row is at least as tall as its icon, so a row with little text does not let the next
        // icon overlap this one.
        y = std::max(ty, y + icon) + 1.2 * s;
    }
    const QString remark = closing(rows);
    y += putText(layer, leftParagraph(remark, s, TextStyle::regular, secondary, 0, width, {x, y}), {x, y}, remark);
    // Replacing the empty front layer keeps the indices stored in the hits; inserting one here
    // would shift them by one.
    drawing.layers.front() = std::move(layer);
    // Measured from `topLeft`, with the closing remark included.
    drawing.height = y - topLeft.y();
    return drawing;
}

}  // namespace pindle::AgentNeedsView
