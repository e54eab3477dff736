/*
 * Holds the texts that explain the agents' hooks, and builds the widget that shows them.
 * HookFactsView lays out an introduction and then one row per entry of all(), each a symbol beside
 * a title and a quieter text, with the labels made by wrapping(). The widget reads the facts once,
 * in its constructor, and Qt's parent ownership frees what it creates. revealInFileManager stands
 * apart from the view: it drops missing paths and leaves the showing to its caller's function.
 */
#include "decisions/HookFacts.h"

#include <system_error>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "RivirOzid/AppName.h"

namespace pindle {

namespace HookFacts {

const std::vector<Fact>& all() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The application's name is set in by grammatical case, since the Turkish sentences
    // need it inflected.
    static const std::vector<Fact> facts = {
        {"bell.badge.fill", QStringLiteral("Ne zaman çalışır"),
         QStringLiteral("Mesaj gönderdiğinde, ajan bir araç kullandığında, izin istediğinde, sohbet başladığında ve "
                        "bittiğinde.")},
        {"eye", QStringLiteral("Ne görür"),
         QStringLiteral("Sohbetin kimliği, klasörü ve kayıt dosyası, ajanın son cevabı, kullandığı araç ve komutu, "
                        "onu hangi ajanın başlattığı. Yazdığın mesajlar ajanın kayıt dosyasında kalır; Grok ve "
                        "Antigravity’de, bir de başka bir ajanın başlattığı işlerde ilk satırı başlık olur.")},
        {"lock", QStringLiteral("Nereye gider"),
         QStringLiteral("Yalnız bu bilgisayardaki ") + QString::fromStdString(AppName::named(AppName::Case::dative)) + QStringLiteral(". Dışarı gönderilmez; hesap ve telemetri yok. Sohbet "
                        "listesi, cevapların ilk 500 karakteri ve izin kararların bu bilgisayarda saklanır.")},
        {"hand.raised", QStringLiteral("Ne yapmaz"),
         QStringLiteral("Senin yerine izin vermez. Cevabı ya da kararı yalnız sen gönderince ajana iletir. Pindle "
                        "kapalıyken hiçbir şey yapmaz.")},
        {"arrow.uturn.backward", QStringLiteral("Geri alma"),
         QStringLiteral("Ayar dosyan değişmeden önce yedeklenir. Ayarlar › Ajanlar ve izinler › Kaldır, yalnız ") +
             QString::fromStdString(AppName::named(AppName::Case::genitive)) + QStringLiteral(" satırlarını siler.")},
    };
    return facts;
}

void revealInFileManager(const std::vector<std::filesystem::path>& items,
                         const std::function<void(const std::vector<std::filesystem::path>&)>& show) {
    std::vector<std::filesystem::path> present;
    for (const std::filesystem::path& item : items) {
        // With an error code, exists() reports a path it cannot examine as false instead of
        // throwing, so one unreadable item is left out and the rest are still shown.
        std::error_code error;
        if (std::filesystem::exists(item, error)) present.push_back(item);
    }
    // Calling an empty std::function would throw, hence the test.
    if (show) show(present);
}

}  // namespace HookFacts

namespace {

QLabel* wrapping(const QString& text, double size, QFont::Weight weight, bool quiet, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Hook facts hold paths and the agents' own words.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    // Pixel sizes are whole numbers, so the size is rounded: 12.6 becomes 13.
    font.setPixelSize(static_cast<int>(std::lround(size)));
    font.setWeight(weight);
    label->setFont(font);
    // A palette role rather than a fixed colour lets the quiet text follow the theme.
    if (quiet) label->setForegroundRole(QPalette::PlaceholderText);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

}  // namespace

HookFactsView::HookFactsView(double size, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // For a base size of 13 the gap is 0.85 × 13 = 11.05, rounded to 11.
    stack->setSpacing(static_cast<int>(std::lround(HookFacts::spacing(size))));
    stack->addWidget(wrapping(HookFacts::introduction, size, QFont::Normal, false, this));
    for (const HookFacts::Fact& fact : HookFacts::all()) {
        auto* row = new QWidget(this);
        // Read out as one element: its title and text.
        row->setAccessibleName(fact.title + QStringLiteral(": ") + fact.text);
        auto* across = new QHBoxLayout(row);
        across->setContentsMargins(0, 0, 0, 0);
        across->setSpacing(10);
        auto* mark = new QLabel(row);
        // One fixed width for every symbol keeps the titles aligned from row to row, however wide
        // each symbol is.
        mark->setFixedWidth(static_cast<int>(HookFacts::symbolColumn));
        mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        mark->setPixmap(Symbols::pixmap(fact.symbol, mark->palette().color(QPalette::PlaceholderText), size,
                                                devicePixelRatioF()));
        across->addWidget(mark, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        words->addWidget(wrapping(fact.title, size, QFont::DemiBold, false, row));
        words->addWidget(wrapping(fact.text, size, QFont::Normal, true, row));
        // The stretch of 1 gives the words all the width the symbol column leaves.
        across->addLayout(words, 1);
        stack->addWidget(row);
    }
}

}  // namespace pindle
