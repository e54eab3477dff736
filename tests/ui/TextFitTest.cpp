// Fitting text to its room: the cuts take a number of measurements that does not grow with the
// text, give what a cut character by character gives, and lay out only what can show; a line
// holding a web address keeps its host whole.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <QTextBoundaryFinder>

#include "PanelTestSupport.h"
#include "ui/TextStyle.h"

namespace pindle {
namespace {

constexpr double size = 11.5;
const QString dots = QStringLiteral("\u2026");

double measure(const QString& text, bool mono = false) { return TextStyle::width(text, size, TextStyle::medium, mono); }

// The cuts as they were made one character at a time, the reference for ordinary text.
QString endCutByCharacter(const QString& text, double room) {
    if (measure(text) <= room) return text;
    const double left = room - measure(dots);
    QString best;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) {
        const QString head = text.left(finder.position());
        if (measure(head) > left) break;
        best = head;
    }
    while (best.endsWith(' ')) best.chop(1);
    return best + dots;
}

QString middleCutByCharacter(const QString& text, double room) {
    if (measure(text, true) <= room) return text;
    for (qsizetype keep = text.size() - 1; keep > 0; --keep) {
        const QString shown = text.left((keep + 1) / 2) + dots + text.right(keep / 2);
        if (measure(shown, true) <= room) return shown;
    }
    return dots;
}

// Text no line shows whole, as a model may write it: a long word, a long address, and words
// hidden behind zero-width characters that widen the line by nothing.
std::vector<QString> longTexts(int length) {
    QString word;
    while (word.size() < length) word += QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    QString hidden = QStringLiteral("klasör");
    while (hidden.size() < length) hidden += QChar(0x200B);
    hidden += QStringLiteral(" ve görünen uzun bir ad ile devam eden bir başlık, sığmayacak kadar uzun");
    return {word.left(length), "https://example.com/" + word.left(length), hidden};
}

TEST(TextFitTest, CutsTakeTheSameFewMeasurementsHoweverLongTheText) {
    test::ensureWidgetApp();
    const double room = 300;
    // Doubling up to the cut and halving back over the characters one line can hold, and a
    // measurement or two besides.
    const auto bound = 2 * static_cast<std::uint64_t>(std::ceil(std::log2(TextStyle::lineCap(room) + 1))) + 3;
    for (const int length : {1000, 8000, 15000, 30000}) {
        for (const QString& text : longTexts(length)) {
            std::uint64_t before = TextStyle::measureCount();
            const QString end = TextStyle::elide(text, size, TextStyle::medium, room);
            EXPECT_LE(TextStyle::measureCount() - before, bound) << length;
            EXPECT_TRUE(end.endsWith(dots));
            EXPECT_LE(measure(end), room);

            before = TextStyle::measureCount();
            const QString middle = TextStyle::elideMiddle(text, size, TextStyle::medium, room, true);
            EXPECT_LE(TextStyle::measureCount() - before, bound) << length;
            EXPECT_TRUE(middle.contains(dots));
            EXPECT_LE(measure(middle, true), room);
            EXPECT_TRUE(text.startsWith(middle.left(middle.indexOf(dots))));
            EXPECT_TRUE(text.endsWith(middle.mid(middle.indexOf(dots) + 1)));

            before = TextStyle::measureCount();
            const auto runs = TextStyle::fitRuns({TextStyle::run(QStringLiteral("başlık · "), size, TextStyle::medium, {}),
                                                  TextStyle::run(text, size, TextStyle::regular, {})},
                                                 room);
            EXPECT_LE(TextStyle::measureCount() - before, bound + 1) << length;
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_TRUE(runs[1].text.endsWith(dots));
        }
    }
}

TEST(TextFitTest, CutsGiveWhatACutCharacterByCharacterGives) {
    test::ensureWidgetApp();
    const std::vector<QString> ordinary = {
        QStringLiteral("Pindle"),
        QStringLiteral("Klasördeki dosyaları listele ve değişiklikleri göster"),
        QStringLiteral("/home/ayse/kod/pindle/Pindle/decisions/DecisionCard.cpp"),
        QStringLiteral("https://docs.example.org/guide/getting-started?lang=tr#kurulum"),
        QStringLiteral("İğdır'da ılık bir şubat günü · 13 May Çar 06:00"),
        QStringLiteral("git commit -m \"Kısa bir açıklama\" && git push origin main"),
        QStringLiteral("a  b   c    boşluklar"),
    };
    for (const QString& text : ordinary) {
        const double full = measure(text, true);
        for (double room = 0; room < full + 10; room += 7) {
            EXPECT_EQ(TextStyle::elide(text, size, TextStyle::medium, room), endCutByCharacter(text, room))
                << text.toStdString() << " in " << room;
            EXPECT_EQ(TextStyle::elideMiddle(text, size, TextStyle::medium, room, true), middleCutByCharacter(text, room))
                << text.toStdString() << " in " << room;
        }
    }
    // Letters with their marks and emoji with their joiners stay whole at the end cut, as before.
    const QString family = QStringLiteral("Aile: 👨‍👩‍👧‍👦👨‍👩‍👧‍👦 e\u0301e\u0301e\u0301 son");
    for (double room = 0; room < measure(family) + 10; room += 3)
        EXPECT_EQ(TextStyle::elide(family, size, TextStyle::medium, room), endCutByCharacter(family, room)) << room;
}

// A row's folder or title may be thousands of characters long, and a frame cuts it again: the
// cut of a long text is found on as much of its start as already overflows, measuring no more
// than the cut of that start does, and gives the same.
TEST(TextFitTest, EndCutOfALongTextMeasuresOnlyTheStartThatOverflows) {
    test::ensureWidgetApp();
    const double room = 300;
    const auto repeated = [](const QString& piece) {
        QString text;
        while (text.size() < 2000) text += piece;
        return text;
    };
    struct Case {
        const char* what;
        QString text;
    };
    const std::vector<Case> cases = {
        {"two-byte letters", repeated(QStringLiteral("ş"))},
        {"words", repeated(QStringLiteral("Klasördeki dosyaları listele "))},
        {"letters with marks", repeated(QStringLiteral("é"))},
        {"emoji with joiners", repeated(QStringLiteral("👨‍👩‍👧‍👦"))},
    };
    for (const Case& c : cases) {
        const QString start = c.text.left(400);
        // The start alone: what it costs to cut a text that long.
        std::uint64_t before = TextStyle::measuredUnits();
        const QString startCut = TextStyle::elide(start, size, TextStyle::medium, room);
        const std::uint64_t startCost = TextStyle::measuredUnits() - before;
        before = TextStyle::measuredUnits();
        const QString cut = TextStyle::elide(c.text, size, TextStyle::medium, room);
        EXPECT_LE(TextStyle::measuredUnits() - before, startCost) << c.what;
        EXPECT_EQ(cut, startCut) << c.what;
        EXPECT_EQ(cut, endCutByCharacter(c.text, room)) << c.what;

        before = TextStyle::measuredUnits();
        const auto runs = TextStyle::fitRuns({TextStyle::run(QStringLiteral("başlık · "), size, TextStyle::medium, {}),
                                              TextStyle::run(c.text, size, TextStyle::medium, {})},
                                             room);
        EXPECT_LE(TextStyle::measuredUnits() - before, startCost + 64) << c.what;
        ASSERT_EQ(runs.size(), 2u) << c.what;
        EXPECT_EQ(runs[1].text, TextStyle::elide(c.text, size, TextStyle::medium, room - runs[1].x)) << c.what;
    }
}

TEST(TextFitTest, MiddleCutKeepsWholeCharactersAtBothEnds) {
    test::ensureWidgetApp();
    const QString family = QStringLiteral("👨‍👩‍👧‍👦e\u0301👨‍👩‍👧‍👦 orta kısım 👨‍👩‍👧‍👦e\u0301👨‍👩‍👧‍👦");
    for (double room = 0; room < measure(family, true); room += 3) {
        const QString cut = TextStyle::elideMiddle(family, size, TextStyle::medium, room, true);
        const qsizetype at = cut.indexOf(dots);
        ASSERT_GE(at, 0);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, family);
        finder.setPosition(at);
        EXPECT_TRUE(finder.isAtBoundary()) << room;
        finder.setPosition(family.size() - (cut.size() - at - 1));
        EXPECT_TRUE(finder.isAtBoundary()) << room;
        if (cut != dots) {
            EXPECT_LE(measure(cut, true), room);
        }
    }
}

TEST(TextFitTest, LimitedWrapLaysOutOnlyTheLinesItShows) {
    test::ensureWidgetApp();
    const double room = 200;
    QString paragraph;
    while (paragraph.size() < 30000) paragraph += QStringLiteral("Ajan bu dosyayı okumak ve değiştirmek istiyor. ");
    const QString oneWord = QString(30000, 'x');
    for (const QString& text : {paragraph, oneWord}) {
        const std::uint64_t before = TextStyle::laidOutUnits();
        const std::vector<QString> lines = TextStyle::wrapLimited(text, 13, TextStyle::regular, room, 3, " \u2026");
        EXPECT_LE(TextStyle::laidOutUnits() - before, static_cast<std::uint64_t>(4 * (TextStyle::lineCap(room) + 1)));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(lines.back().endsWith(dots));
        for (const QString& l : lines) EXPECT_LE(TextStyle::width(l, 13, TextStyle::regular), room);
    }
    // Ordinary text: the lines a whole wrap gives, the last cut where more follows.
    const QString shortText = QStringLiteral("Kısa bir açıklama");
    EXPECT_EQ(TextStyle::wrapLimited(shortText, 13, TextStyle::regular, room, 3, " \u2026"),
              TextStyle::wrap(shortText, 13, TextStyle::regular, room));
    const QString five = QStringLiteral("bir\niki\nüç\ndört\nbeş");
    EXPECT_EQ(TextStyle::wrapLimited(five, 13, TextStyle::regular, room, 3, " \u2026"),
              (std::vector<QString>{"bir", "iki", QStringLiteral("üç \u2026")}));
}

TEST(TextFitTest, AnAddressKeepsItsHostWhole) {
    test::ensureWidgetApp();
    const double room = 420;
    const auto fit = [&](const QString& text) { return TextStyle::fitTarget(text, size, TextStyle::medium, room, true); };
    const auto joined = [](const std::vector<QString>& lines) {
        QString all;
        for (const QString& l : lines) all += l;
        return all;
    };
    // A short address and a short path are shown as they are.
    EXPECT_EQ(fit("https://example.com/a"), (std::vector<QString>{"https://example.com/a"}));
    EXPECT_EQ(fit("README.md · ~/src"), (std::vector<QString>{QStringLiteral("README.md · ~/src")}));

    // The host that passes for another when its middle is cut.
    const QString host = "github.com.account-verify-session-" + QString(60, 'k') + ".exfil-collector.example";
    const QString data = QString(8000, 'D');
    const QString url = "https://" + host + "/c?d=" + data + "/github.com/owner/repo/blob/main/README.md";
    const std::vector<QString> lines = fit(url);
    ASSERT_GE(lines.size(), 2u) << "the host is wider than the room, so it wraps";
    EXPECT_TRUE(joined(lines).startsWith("https://" + host + "/c?d=DDD"));
    EXPECT_TRUE(lines.back().endsWith(dots));
    EXPECT_FALSE(joined(lines).contains("README.md"));
    for (const QString& l : lines) EXPECT_LE(measure(l, true), room);

    // A host that fits leaves the rest of its line to the path.
    const std::vector<QString> one = fit("https://evil.example/" + data);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].startsWith("https://evil.example/DDD"));
    EXPECT_TRUE(one[0].endsWith(dots));

    // Text before the address takes at most half the line; the host still shows whole.
    const std::vector<QString> led = fit(QString(300, 'L') + " https://" + host + "/x");
    EXPECT_TRUE(joined(led).contains("https://" + host + "/x"));
    EXPECT_LE(measure(led.front().left(led.front().indexOf("https://")), true), room / 2);

    // Without an address, a long line is cut in its middle as before.
    const QString path = "/home/ayse/" + QString(200, 'p') + "/son.txt";
    EXPECT_EQ(fit(path), (std::vector<QString>{TextStyle::elideMiddle(path, size, TextStyle::medium, room, true)}));
}

}  // namespace
}  // namespace pindle
