/*
 * Lays out the update strip as data rather than as a widget: build() returns painted layers
 * together with the rectangles that react to clicks. Both are computed from the same width and
 * height, so what is drawn and what can be clicked stay aligned. The caller gets nothing at all
 * when there is no offer.
 */
#include "settings/UpdateNotice.h"

#include "RivirOzid/ShownText.h"

#include "ui/PaintOps.h"
#include "ui/Symbols.h"
#include "ui/SystemColours.h"
#include "ui/TextStyle.h"

namespace pindle::UpdateNotice {

namespace {

constexpr double padding = 2;
constexpr double cornerRadius = 9;
constexpr double crossSize = 9;

}  // namespace

QString text(const Release& release) {
    return QStringLiteral("Pindle ") + TextStyle::qt(ShownText::isolated(release.surum)) +
           QStringLiteral(" çıktı. İndirmek için tıkla.");
}

std::optional<Drawing> build(const std::optional<Release>& offer, double width) {
    if (!offer) return std::nullopt;
    const TextStyle::Metrics m = TextStyle::metrics(textSize, TextStyle::medium);
    // The taller of text line and cross sets the row: with a line of up to 20 units the strip is
    // 20 + 2 * 2 = 24 high.
    const double rowHeight = std::max(m.lineHeight, closeHeight);
    const double height = rowHeight + 2 * padding;

    Drawing drawing;
    drawing.piece.height = height;
    Layer layer("update-notice", 1, {},
                {PaintOps::fill(PaintOps::rounded(QRectF(0, 0, width, height), cornerRadius),
                                PaintOps::black(0.8))});

    // The text is centred in the room left of the cross, moved right by the cross's width,
    // so it sits in the middle of the whole strip.
    const double room = width - 2 * closeWidth;
    // A strip narrower than two crosses gives a negative room, which is raised to 0 before
    // eliding.
    const QString label =
        TextStyle::elide(text(*offer), textSize, TextStyle::medium, std::max(0.0, room));
    // Measured after eliding, because the centring needs the width really drawn. At width 300 the
    // room is 252; a label 200 wide starts at 24 + 26 = 50 and ends at 250.
    const double textWidth = TextStyle::width(label, textSize, TextStyle::medium);
    const double baseline = padding + (rowHeight - m.lineHeight) / 2 + m.ascent;
    layer.ops.push_back(TextStyle::line(
        {TextStyle::run(label, textSize, TextStyle::medium, SystemColours::green())},
        {closeWidth + (room - textWidth) / 2, baseline}));

    const QRectF close(width - closeWidth, padding + (rowHeight - closeHeight) / 2, closeWidth,
                       closeHeight);
    const double side = Symbols::side(crossSize);
    const QRectF crossBox(close.center().x() - side / 2, close.center().y() - side / 2, side, side);
    layer.ops.push_back(PaintOps::fill(Symbols::path("xmark", crossBox, 1.6),
                                       PaintOps::white(0.7)));
    drawing.piece.layers.push_back(std::move(layer));

    // The two areas meet at the cross's left edge without overlapping, so a click on the cross
    // cannot open the download page.
    drawing.hits.push_back({close, Hit::Action::skip, QStringLiteral("Bu sürümü geç"),
                            QStringLiteral("Bu sürümü geç")});
    drawing.hits.push_back({QRectF(0, 0, width - closeWidth, height), Hit::Action::openDownload,
                            QStringLiteral("İndirme sayfasını aç"),
                            QStringLiteral("İndirme sayfasını tarayıcıda açar")});
    return drawing;
}

}  // namespace pindle::UpdateNotice
