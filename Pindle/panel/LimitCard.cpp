/*
 * Turns one provider's limits and token counts into the texts and paint ops of a card. rows()
 * flattens the limits into Row values that carry their own time, staleness and display mode, so
 * text helpers such as pace and resetLine work from a row alone. layer() then walks down the card
 * with a running y, each block adding its height and a gap, and puts the frame and shadow beneath
 * once the final height is known.
 */
#include "panel/LimitCard.h"

#include <algorithm>
#include <cmath>

#include "panel/LimitRules.h"
#include "panel/LimitViews.h"
#include "limits/ProviderIcons.h"
#include "ui/PaintOps.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"

namespace pindle::LimitCard {

namespace {

using PaintOps::fill;
using PaintOps::stroke;
using PaintOps::white;
using TextStyle::qt;
using TextStyle::run;

constexpr double padding = 14;
constexpr double spacing = 11;
constexpr double inner = width - 2 * padding;
// A pace within this many points above an even pace still counts as normal.
constexpr double paceSlack = 8;
constexpr double minimumElapsed = 60;
constexpr double oneDay = 86'400;
constexpr double resetSize = 10.5;

QString remaining(Date until, Date now) { return qt(Limits::remainingText(until, now)); }

}  // namespace

// A reset within a day, or already past, shows the time alone; a later one adds the date and
// weekday. Without a date resetText is used, and with neither the line is empty, which makes
// rowOps leave it out.
QString resetLine(const Row& row) {
    if (row.window.resetsAt) {
        const Date at = *row.window.resetsAt;
        const QString pattern = at - row.now <= oneDay ? QStringLiteral("HH:mm")
                                                       : QStringLiteral("d MMM ddd HH:mm");
        return remaining(at, row.now) + " sonra sıfırlanır · " + LimitRules::formatDate(at, pattern);
    }
    if (row.window.resetText) return "Sıfırlanır: " + qt(*row.window.resetText);
    return {};
}

// Gives up detail in steps until the line fits: first the weekday, then the end of the countdown,
// and at last the whole countdown, so the date outlives the rest. A line built from resetText has
// no such parts and is just elided.
QString resetLine(const Row& row, double room) {
    const QString whole = resetLine(row);
    const auto fits = [&](const QString& text) { return TextStyle::width(text, resetSize, TextStyle::regular) <= room; };
    if (!row.window.resetsAt || fits(whole)) return TextStyle::elide(whole, resetSize, TextStyle::regular, room);
    const Date at = *row.window.resetsAt;
    const QString countdown = remaining(at, row.now) + " sonra sıfırlanır";
    const QString date = LimitRules::formatDate(at, at - row.now <= oneDay ? QStringLiteral("HH:mm")
                                                                            : QStringLiteral("d MMM HH:mm"));
    const QString after = " · " + date;
    if (fits(countdown + after)) return countdown + after;
    const double left = room - TextStyle::width(after, resetSize, TextStyle::regular);
    if (left < TextStyle::width(QStringLiteral("\u2026"), resetSize, TextStyle::regular)) return date;
    return TextStyle::elide(countdown, resetSize, TextStyle::regular, left) + after;
}

// Compares the use so far with an even spread over the window. With a length of 18000 seconds and
// 9000 left, 50 % is even, so up to 58 counts as normal and 75 is too fast. Stale rows give none,
// as their numbers say nothing about the present rate.
std::optional<Pace> pace(const Row& row) {
    if (row.stale || !row.window.resetsAt) return std::nullopt;
    const double used = row.window.used;
    const double left = *row.window.resetsAt - row.now;
    double elapsed = row.length - left;
    // Written as a negation so that NaN lands on the floor too. The floor also catches a reset
    // further off than the row's length, where elapsed would be negative.
    if (!(elapsed >= minimumElapsed)) elapsed = minimumElapsed;
    const double expected = elapsed * 100 / row.length;
    if (used < 1) return Pace{"Henüz kullanılmadı", white(0.5)};
    if (used >= 100) return Pace{"Limit doldu", SystemColours::red()};
    if (used <= expected + paceSlack)
        return Pace{"Hızın normal", PaintOps::withAlpha(SystemColours::green(), 0.85)};
    // The rest at the rate so far: 75 used in 9000 seconds leaves 25 for 3000 more. The checks
    // above have ruled out a used of 0.
    const double runsOutIn = (100 - used) * elapsed / used;
    return Pace{"Bu hızla " + remaining(row.now + runsOutIn, row.now) + " içinde biter",
                SystemColours::orange()};
}

// Uses the same displayed value as rowFraction, so the number and the ring agree.
QString rowPercent(const Row& row) {
    return LimitRules::percentText(LimitRules::displayed(row.window.used, row.remaining));
}

// A value over 100 fills the ring and no more, and one that is not finite counts as 0, for which
// rowOps draws no arc.
double rowFraction(const Row& row) {
    const double v = LimitRules::displayed(row.window.used, row.remaining) / 100;
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

std::optional<Age> age(const Card& card) {
    if (!card.limits || !card.limits->asOf) return std::nullopt;
    const double seconds = card.now - *card.limits->asOf;
    // Less than a minute, a time ahead of now and NaN all read as just now.
    if (!(seconds >= 60)) return Age{"şimdi", false};
    const bool old = seconds > LimitRules::staleAfter;
    return Age{LimitRules::duration(*card.limits->asOf, card.now) + " önce" +
                   (old ? " · güncel değil" : ""),
               old};
}

// With a window at hand the line says that the live reading failed, since there are still figures
// to show; without one it says the reading failed.
std::optional<QString> problemLine(const Card& card) {
    if (!card.limits || !card.limits->problem) return std::nullopt;
    return (card.limits->hasWindow() ? "Canlı okunamadı — " : "Okunamadı — ") + qt(*card.limits->problem);
}

std::vector<Row> rows(const Card& card) {
    std::vector<Row> out;
    if (!card.limits) return out;
    const AgentLimits& l = *card.limits;
    const bool old = LimitRules::stale(l, card.now);
    auto add = [&](QString title, const LimitWindow& window, double length) {
        out.push_back({card.provider, std::move(title), window, length, card.now, old, card.remaining});
    };
    if (l.session) add("5 saatlik", *l.session, LimitRules::sessionLength);
    if (l.weekly) add("Haftalık", *l.weekly, LimitRules::weekLength);
    // The map keeps its names in plain byte order.
    for (const auto& [name, window] : l.extra) {
        QString title = qt(name);
        title.replace("Current week", "Haftalık");
        // Tests the raw name, before translation, and at its start alone. The length picked here
        // is what pace measures against, so a wrong one would skew the even pace.
        const bool fiveHours = name.rfind("5 saat", 0) == 0;
        add(title.trimmed(), window, fiveHours ? LimitRules::sessionLength : LimitRules::weekLength);
    }
    return out;
}

bool hasUsagePage(Provider provider) {
    return provider == Provider::claude || provider == Provider::codex;
}

// There is a footer when either half has something to say; source stays empty when the usage page
// is the sole reason, and layer() skips it then.
std::optional<Footer> footer(const Card& card) {
    const bool source = card.limits && card.limits->source;
    if (!source && !hasUsagePage(card.provider)) return std::nullopt;
    return Footer{source ? "Kaynak: " + qt(*card.limits->source) : QString(), hasUsagePage(card.provider)};
}

QString tokenCaption(const std::optional<TokenTotals>& tokens) {
    return tokens && tokens->approximate ? QStringLiteral("yaklaşık · bu bilgisayardaki oturumlar")
                                         : QStringLiteral("bu bilgisayardaki oturumlar");
}

QString tokenCaptionHelp(const std::optional<TokenTotals>& tokens) {
    if (!tokens || !tokens->approximate) return {};
    return QStringLiteral("Antigravity token sayılarını belgelenmemiş bir biçimde saklıyor; değerler örneklerden "
                          "çözüldü.");
}

// No totals means counting is still going on. A session count is enough for columns even with
// files at 0.
TokenBody tokenBody(const std::optional<TokenTotals>& tokens) {
    if (!tokens) return TokenBody::counting;
    if (tokens->files < 1 && !tokens->session) return TokenBody::nothing;
    return TokenBody::columns;
}

// The dash marks a missing count, which differs from a counted 0.
QString tokenTotal(const std::optional<TokenCount>& count) {
    return count ? qt(compactCount(count->sum())) : QStringLiteral("—");
}

QString tokenDetail(const std::optional<TokenCount>& count) {
    // Leaves before the division below could meet a sum of 0.
    if (!count || count->sum() < 1) return {};
    const double share = static_cast<double>(count->cacheRead) / static_cast<double>(count->sum()) * 100;
    return "çıktı " + qt(compactCount(count->output)) + " · önbellek %" +
           QString::number(static_cast<long long>(std::round(share)));
}

namespace {

// Lays lines and blocks down a column, keeping track of the height used.
struct Column {
    // A reference, so the layer has to outlive the column; ops land in it in painting order.
    Layer& layer;
    double x;
    // Top of the next line box, not a baseline; text() adds the ascent itself.
    double y;

    // One line of runs whose line box starts at the cursor.
    void text(std::vector<TextRun> runs, double dx = 0) {
        double size = 0;
        int weight = TextStyle::regular;
        for (const TextRun& r : runs)
            if (r.size > size) size = r.size, weight = r.weight;
        const auto m = TextStyle::metrics(size, weight);
        layer.ops.push_back(TextStyle::line(std::move(runs), {x + dx, y + m.ascent}));
        y += m.lineHeight;
    }
};

double rowOps(Layer& layer, const Row& row, double x, double y) {
    // Inset by half the 3-wide stroke, so the ring's outer edge spans 26 units, from y + 2 to y +
    // 28.
    const QRectF ring(x + 1.5, y + 2 + 1.5, 23, 23);
    layer.ops.push_back(stroke(PaintOps::ellipse(ring), white(0.10), 3));
    const double fraction = rowFraction(row);
    if (fraction > 0) {
        // The colour follows what is used even when the row shows what is left.
        PaintOp arcOp = stroke(LimitRing::arcPath(ring, fraction), LimitRules::limitColour(row.provider, row.window.used), 3);
        arcOp.roundCap = true;
        layer.ops.push_back(arcOp);
    }
    const double left = x + 36;
    const double room = width - padding - left;
    Column col{layer, left, y};
    std::vector<TextRun> percent{run(rowPercent(row), 15, TextStyle::semibold, Qt::white)};
    if (row.remaining) percent.push_back(run(" kaldı", 11, TextStyle::regular, white(0.5)));
    double percentWidth = 0;
    for (TextRun& r : percent) {
        r.x = percentWidth;
        percentWidth += TextStyle::width(r.text, r.size, r.weight);
    }
    const auto big = TextStyle::metrics(15, TextStyle::semibold);
    const auto small = TextStyle::metrics(12.5, TextStyle::semibold);
    const double baseline = y + big.ascent;
    // The title's baseline rises by half the difference in ascent to sit midway against the larger
    // number: ascents of 14 and 12 lift it by 1. The 8 keeps the two apart.
    layer.ops.push_back(TextStyle::line(
        TextStyle::fitRuns({run(row.title, 12.5, TextStyle::semibold, Qt::white)}, room - percentWidth - 8),
        {left, baseline - (big.ascent - small.ascent) / 2}));
    layer.ops.push_back(TextStyle::line(percent, {left + room - percentWidth, baseline}));
    col.y += big.lineHeight + 2;
    const QString reset = resetLine(row);
    if (!reset.isEmpty()) {
        col.text({run(resetLine(row, room), resetSize, TextStyle::regular, white(0.55))});
        col.y += 2;
    }
    if (const auto p = pace(row)) col.text(TextStyle::fitRuns({run(p->text, 10.5, TextStyle::medium, p->colour)}, room));
    // Never shorter than the ring, whose outer edge ends 28 below y.
    return std::max(col.y - y, 28.0);
}

// Draws the rule, the heading and one of three bodies, and returns the height used. The caption's
// hover area goes to help in card coordinates when both a list and a text exist.
double tokenOps(Layer& layer, const std::optional<TokenTotals>& tokens, double x, double y,
                std::vector<Help>* help) {
    layer.ops.push_back(fill(QPainterPath([&] {
                                 QPainterPath p;
                                 p.addRect(x, y, inner, 1);
                                 return p;
                             }()),
                             white(0.08)));
    Column col{layer, x, y + 9};
    const QString caption = tokenCaption(tokens);
    const double captionWidth = TextStyle::width(caption, 9.5, TextStyle::regular);
    const auto head = TextStyle::metrics(11, TextStyle::semibold);
    layer.ops.push_back(TextStyle::line({run("# ", 10.5, TextStyle::regular, white(0.75)),
                                         [] { auto r = run("Token", 11, TextStyle::semibold, white(0.75)); r.x = 12; return r; }()},
                                        {x, col.y + head.ascent}));
    layer.ops.push_back(TextStyle::line({run(caption, 9.5, TextStyle::regular, white(0.35))},
                                        {x + inner - captionWidth, col.y + head.ascent}));
    if (const QString text = tokenCaptionHelp(tokens); help && !text.isEmpty())
        help->push_back({QRectF(x + inner - captionWidth, col.y, captionWidth, head.lineHeight), text});
    col.y += head.lineHeight + 6;
    switch (tokenBody(tokens)) {
        case TokenBody::counting: col.text({run("Sayılıyor…", 10.5, TextStyle::regular, white(0.45))}); break;
        case TokenBody::nothing: col.text({run("Bu bilgisayarda kayıt yok", 10.5, TextStyle::regular, white(0.45))}); break;
        case TokenBody::columns: {
            const double half = (inner - 10) / 2;
            double bottom = col.y;
            int i = 0;
            for (const auto& [title, count] : {std::pair{QStringLiteral("5 saat"), tokens->session},
                                               std::pair{QStringLiteral("Bu hafta"), tokens->week}}) {
                Column c{layer, x + i++ * (half + 10), col.y};
                c.text({run(title, 10, TextStyle::regular, white(0.5))});
                c.y += 2;
                c.text({run(tokenTotal(count), 15, TextStyle::semibold, Qt::white)});
                const QString detail = tokenDetail(count);
                if (!detail.isEmpty()) {
                    c.y += 2;
                    // Shrinks to 80 % before it is cut.
                    const double natural = TextStyle::width(detail, 9.5, TextStyle::regular);
                    // With half at 100, a natural width of 110 gives a size of about 8.6, while
                    // 150 stops at 7.6 and is left for fitRuns to cut.
                    const double size = natural > half ? std::max(9.5 * 0.8, 9.5 * half / natural) : 9.5;
                    c.text(TextStyle::fitRuns({run(detail, size, TextStyle::regular, white(0.45))}, half));
                }
                bottom = std::max(bottom, c.y);
            }
            col.y = bottom;
            break;
        }
    }
    return col.y - y;
}

}  // namespace

// height is written at the end and help, when given, is emptied before it is filled, so the caller
// gets this card's areas alone.
Layer layer(const Card& card, double& height, std::vector<Help>* help) {
    Layer l;
    l.name = "limit-card-" + std::string(rawValue(card.provider));
    const double x = padding;
    double y = padding;
    // Header: icon, name, age.
    const auto& icons = ProviderIcons::icons();
    if (const auto found = icons.find(card.provider); found != icons.end()) {
        PaintOp icon;
        icon.kind = PaintOp::Kind::image;
        icon.image = found->second;
        icon.rect = QRectF(x, y, 18, 18);
        l.ops.push_back(icon);
    }
    const auto name = TextStyle::metrics(13, TextStyle::semibold);
    // Centres the name on the 18-high icon: with an ascent of 12 and a descent of 3 the baseline
    // sits 4.5 below the middle.
    const double headerBaseline = y + 9 + (name.ascent - name.descent) / 2;
    l.ops.push_back(TextStyle::line({run(LimitRules::title(card.provider), 13, TextStyle::semibold, Qt::white)},
                                    {x + 25, headerBaseline}));
    if (const auto a = age(card)) {
        const double w = TextStyle::width(a->text, 10, TextStyle::regular);
        l.ops.push_back(TextStyle::line(
            {run(a->text, 10, TextStyle::regular, a->old ? SystemColours::orange() : white(0.45))},
            {x + inner - w, headerBaseline}));
    }
    y += 18 + spacing;
    if (const auto problem = problemLine(card)) {
        const double top = y;
        Column col{l, x + 9, y + 9};
        for (const QString& line : TextStyle::wrap("⚠ " + *problem, 11, TextStyle::semibold, inner - 18))
            col.text({run(line, 11, TextStyle::semibold, SystemColours::orange())});
        // problemLine returns a line only when card.limits is set, so it can be read here
        // unchecked.
        if (card.limits->hint) {
            col.y += 3;
            for (const QString& line : TextStyle::wrap(qt(*card.limits->hint), 10.5, TextStyle::regular, inner - 18))
                col.text({run(line, 10.5, TextStyle::regular, white(0.6))});
        }
        y = col.y + 9;
        // The box goes under its text.
        const QRectF rect(x, top, inner, y - top);
        // The header's baselines lie above top, so the first text op beneath it is the problem's
        // own first line; inserting there paints the box before the text. It could not go in
        // earlier, as its height comes from the wrapped lines.
        auto it = std::find_if(l.ops.begin(), l.ops.end(), [&](const PaintOp& op) {
            return op.kind == PaintOp::Kind::text && op.origin.y() > top;
        });
        l.ops.insert(it, fill(PaintOps::rounded(rect, 10), PaintOps::withAlpha(SystemColours::orange(), 0.10)));
        y += spacing;
    }
    for (const Row& row : rows(card)) y += rowOps(l, row, x, y) + spacing;
    if (card.limits)
        for (const std::string& note : card.limits->notes) {
            Column col{l, x, y};
            col.text(TextStyle::fitRuns({run("↺ " + qt(note), 11, TextStyle::regular, white(0.75))}, inner));
            y = col.y + spacing;
        }
    if (help) help->clear();
    if (card.showTokens) y += tokenOps(l, card.tokens, x, y, help) + spacing;
    if (const auto f = footer(card)) {
        const auto m = TextStyle::metrics(10, TextStyle::regular);
        // The source is held to 45 % of the width when the hint shares its line on the right.
        if (!f->source.isEmpty())
            l.ops.push_back(TextStyle::line(TextStyle::fitRuns({run(f->source, 10, TextStyle::regular, white(0.35))},
                                                               f->clickHint ? inner * 0.45 : inner),
                                            {x, y + m.ascent}));
        if (f->clickHint) {
            const QString hint = QStringLiteral("Tıkla: kullanım sayfası");
            const double w = TextStyle::width(hint, 10, TextStyle::regular);
            l.ops.push_back(TextStyle::line({run(hint, 10, TextStyle::regular, white(0.35))}, {x + inner - w, y + m.ascent}));
        }
        y += m.lineHeight + spacing;
    }
    // Each block left a gap after it; the last one is traded for the bottom padding.
    height = y - spacing + padding;
    const QPainterPath frame = PaintOps::rounded(QRectF(0, 0, width, height), 16);
    PaintOp shadow;
    shadow.kind = PaintOp::Kind::shadow;
    shadow.path = frame;
    shadow.brush = PaintOps::black(0.5);
    shadow.blur = 18;
    shadow.offset = {0, 8};
    // Goes in front of everything already queued, in this order: shadow, filling, then the border.
    // It comes last because the frame needs the final height.
    std::vector<PaintOp> back{shadow, fill(frame, QColor::fromRgbF(0.085f, 0.085f, 0.085f)),
                              stroke(frame, white(0.13), 1)};
    l.ops.insert(l.ops.begin(), back.begin(), back.end());
    return l;
}

}  // namespace pindle::LimitCard
