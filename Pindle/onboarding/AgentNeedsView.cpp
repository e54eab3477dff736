/*
 * Lists what each provider needs and draws that list. row turns a need and its status into
 * labelled lines plus an optional fix, and rows does so for every known need. draw then lays the
 * rows out from top to bottom, adding each paragraph's height to a running y. It returns the
 * layers, the total height and the clickable areas, which lie in the same coordinates as the
 * drawing.
 */
#include "onboarding/AgentNeedsView.h"

#include "limits/ProviderIcons.h"
#include "onboarding/OnboardingLook.h"
#include "onboarding/OnboardingMarks.h"
#include "onboarding/SetupRows.h"
#include "panel/PaintOps.h"
#include "panel/SystemColours.h"
#include "panel/TextStyle.h"

namespace pindle::AgentNeedsView {

Row row(const AgentNeed& need, const AgentNeedStatus& status) {
    using Kind = Line::Kind;
    // Starts with no fix; only a row that gets past the early return below is given one.
    Row row{need.provider, SetupRows::agentName(agent(need.provider)), status.present, {}, Row::Fix::none};
    const AgentNeed::ToolLine limit = AgentNeed::toolStatus(need, status);
    row.lines.push_back({Kind::label, QStringLiteral("Sohbet"), TextStyle::qt(need.chats + " " + need.after), 2});
    row.lines.push_back({Kind::limit, QStringLiteral("Limit"), TextStyle::qt(limit.text), limit.tone});
    row.lines.push_back({Kind::label, QStringLiteral("Hesap"), TextStyle::qt(need.plan), 2});
    // Tone 1 is the one drawn as a green tick: nothing is left to do, so the install and login
    // lines, the note and the button are left out.
    if (limit.tone == 1) return row;
    // Shown only when the tool is missing and the need names an install command. The login line
    // below follows either way.
    if (!status.tool && need.install)
        row.lines.push_back({Kind::command, QStringLiteral("Kurulum"), TextStyle::qt(*need.install), 2});
    row.lines.push_back({Kind::command, QStringLiteral("Giriş"), TextStyle::qt(need.login), 2});
    if (need.note) row.lines.push_back({Kind::label, QString(), TextStyle::qt(*need.note), 2});
    // Logging in needs the tool; without it the button leads to the install page.
    row.fix = status.tool ? Row::Fix::login : Row::Fix::page;
    return row;
}

std::vector<Row> rows(const Status& status) {
    std::vector<Row> list;
    for (const AgentNeed& need : AgentNeed::all()) list.push_back(row(need, status(need.provider)));
    return list;
}

Drawing draw(const std::vector<Row>& rows, double s, QPointF topLeft, double width) {
    using OnboardingLook::leftParagraph;
    using OnboardingLook::put;
    Drawing drawing;
    Layer layer("agent-needs", 1, {}, {});
    const QColor primary = Qt::white;
    const QColor secondary = OnboardingPalette::dim();
    double y = topLeft.y();
    const double x = topLeft.x();
    y += put(layer, leftParagraph(introduction, s, TextStyle::regular, primary, 0, width, {x, y})) + 1.2 * s;
    // The columns all rows share. With s = 13, x = 0 and width 400 the icon is 23.4 wide, text
    // starts at 33.4 with 366.6 of room, and the label column takes 57.2.
    const double icon = 1.8 * s;
    const double textLeft = x + icon + 10;
    const double textWidth = width - icon - 10;
    const double labelColumn = 4.4 * s;
    for (const Row& row : rows) {
        const auto& icons = ProviderIcons::icons();
        // A provider without an icon keeps the empty space, because the text column does not
        // depend on it.
        if (const auto found = icons.find(row.provider); found != icons.end()) {
            PaintOp image;
            image.kind = PaintOp::Kind::image;
            // The grey format has no alpha, so the picture is turned back to ARGB32 to be able to
            // take some; at this point it is opaque throughout.
            image.image = row.present ? found->second : found->second.convertToFormat(QImage::Format_Grayscale8)
                                                            .convertToFormat(QImage::Format_ARGB32);
            if (!row.present) {
                // Greyed pictures keep their shape: the original alpha, halved.
                const QImage original = found->second.convertToFormat(QImage::Format_ARGB32);
                for (int py = 0; py < image.image.height(); ++py)
                    for (int px = 0; px < image.image.width(); ++px) {
                        QColor c = image.image.pixelColor(px, py);
                        // Without this the clear surroundings of the icon would show as a solid
                        // square. A full pixel ends at 0.5, a clear one stays at 0.
                        c.setAlphaF(original.pixelColor(px, py).alphaF() * 0.5f);
                        image.image.setPixelColor(px, py, c);
                    }
            }
            image.rect = QRectF(x, y, icon, icon);
            layer.ops.push_back(image);
        }
        double ty = y;
        const double nameWidth = TextStyle::width(row.name, s, TextStyle::semibold);
        put(layer, leftParagraph(row.name, s, TextStyle::semibold, primary, 0, textWidth, {textLeft, ty}));
        // The state follows the name on the same line, 6 points on and one size smaller. Only this
        // paragraph's height moves ty down; the name's is not counted.
        ty += put(layer, leftParagraph(row.present ? QStringLiteral("bu bilgisayarda var") : QStringLiteral("bu bilgisayarda yok"),
                                       s - 1, TextStyle::regular, secondary, 0, textWidth - nameWidth - 6,
                                       {textLeft + nameWidth + 6, ty + 1})) + 3;
        for (const Line& line : row.lines) {
            put(layer, leftParagraph(line.label, s, TextStyle::medium, primary, 0, labelColumn, {textLeft, ty}));
            // Values start 5 points after the label column, at 95.6 in the example above. The mark
            // of a limit line pushes its text on by another s + 4.
            double vx = textLeft + labelColumn + 5;
            if (line.kind == Line::Kind::limit) {
                const QColor colour = line.tone == 0 ? SystemColours::orange()
                                      : line.tone == 1 ? SystemColours::green() : secondary;
                const OnboardingMarks::Mark mark = line.tone == 0 ? OnboardingMarks::Mark::warning
                                                   : line.tone == 1 ? OnboardingMarks::Mark::checkCircle
                                                                    : OnboardingMarks::Mark::dotted;
                for (PaintOp& op : OnboardingMarks::draw(mark, QRectF(vx, ty + 2, s - 1, s - 1), colour))
                    layer.ops.push_back(std::move(op));
                vx += s + 4;
            }
            // The width left up to the right edge. A command gives up s + 8 for the copy sign,
            // which is s + 2 wide, so 6 points stay free between them: at s = 13 the text ends at
            // 379 and the sign starts at 385.
            const double room = textLeft + textWidth - vx - (line.kind == Line::Kind::command ? s + 8 : 0);
            const double height = put(layer, leftParagraph(line.value, line.kind == Line::Kind::command ? s - 1 : s,
                                                           TextStyle::regular, secondary, 0, room, {vx, ty}));
            if (line.kind == Line::Kind::command) {
                const QRectF copy(textLeft + textWidth - s - 2, ty, s + 2, s + 2);
                // Two overlapping sheets: copy.
                layer.ops.push_back(PaintOps::stroke(PaintOps::rounded(copy.adjusted(3, 0, 0, -3), 2), secondary, 1));
                layer.ops.push_back(PaintOps::stroke(PaintOps::rounded(copy.adjusted(0, 3, -3, 0), 2), secondary, 1));
                // The hit carries the command itself, so a click can copy it without finding the
                // row again.
                drawing.hits.push_back({row.provider, Hit::Kind::copy, line.value, copy});
            }
            ty += height + 3;
        }
        if (row.fix != Row::Fix::none) {
            const QString title = row.fix == Row::Fix::login ? QStringLiteral("Giriş yap") : QStringLiteral("Resmî kurulum sayfası");
            const QSizeF size = OnboardingLook::pillSize(title, false);
            const QRectF rect(textLeft + labelColumn + 5, ty + 2, size.width(), size.height() - 6);
            // Buttons are layers of their own, named by provider so that each name is distinct
            // within the list.
            drawing.layers.push_back(OnboardingLook::pillButton(
                "need-button:" + std::string(rawValue(row.provider)), title, rect, {}));
            drawing.hits.push_back({row.provider, row.fix == Row::Fix::login ? Hit::Kind::login : Hit::Kind::page, {}, rect});
            ty += rect.height() + 2;
        }
        // A row is at least as tall as its icon, so the next one cannot run into it.
        y = std::max(ty, y + icon) + 1.2 * s;
    }
    y += put(layer, leftParagraph(closing, s, TextStyle::regular, secondary, 0, width, {x, y}));
    // The text layer goes in front of the buttons in the list, which were added while it was still
    // being filled. It is moved from here, so nothing may be put into it afterwards.
    drawing.layers.insert(drawing.layers.begin(), std::move(layer));
    drawing.height = y - topLeft.y();
    return drawing;
}

}  // namespace pindle::AgentNeedsView
