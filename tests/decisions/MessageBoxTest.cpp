// Finding a session's message box in a window, posting keys, and the comparison form of texts.
#include <gtest/gtest.h>

#include "DesktopFakes.h"
#include "decisions/MessageBox.h"

namespace pindle {
namespace {

using test::element;
using test::FakeAccessibility;
using test::FakeElement;
using test::textArea;

constexpr std::int32_t pid = 31;
constexpr const char* session = "claude://code/continue?session=local_1";

Element find(const std::shared_ptr<FakeElement>& window, std::string_view identity = "local_1") {
    FakeAccessibility accessibility;
    accessibility.windows[pid] = window;
    return MessageBox::findTextArea(accessibility, pid, identity);
}

TEST(MessageBoxTest, FindsTheOneVisibleTextAreaInsideTheSession) {
    struct Case {
        const char* name;
        // Builds the window; gives the box the search must find, or null.
        std::function<std::shared_ptr<FakeElement>(std::shared_ptr<FakeElement>)> build;
    };
    const Case cases[] = {
        {"below the session's element",
         [](auto window) { return window->add(element(session))->add(element())->add(textArea()); }},
        {"the session's element itself",
         [](auto window) {
             auto box = window->add(textArea());
             box->address = "codex://threads/x/local_1";
             return box;
         }},
        {"another session's link further down still counts as inside",
         [](auto window) {
             return window->add(element(session))
                 ->add(element("claude://code/continue?session=other"))
                 ->add(textArea());
         }},
        {"one inside, one outside",
         [](auto window) {
             window->add(textArea());
             window->add(element("claude://code/continue?session=other"))->add(textArea());
             return window->add(element(session))->add(textArea());
         }},
        {"a hidden box beside the visible one",
         [](auto window) {
             auto conversation = window->add(element(session));
             conversation->add(textArea(std::nullopt));
             conversation->add(textArea(ElementSize{1, 80}));
             return conversation->add(textArea());
         }},
        {"two visible boxes in the session",
         [](auto window) -> std::shared_ptr<FakeElement> {
             auto conversation = window->add(element(session));
             conversation->add(textArea());
             conversation->add(element())->add(textArea());
             return nullptr;
         }},
        {"only outside every element that names the session",
         [](auto window) -> std::shared_ptr<FakeElement> {
             window->add(element("claude://code/continue?session=local_12"));
             window->add(textArea());
             return nullptr;
         }},
        {"a session element without a box",
         [](auto window) -> std::shared_ptr<FakeElement> {
             window->add(element(session))->add(element());
             return nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = element();
        const auto expected = c.build(window);
        EXPECT_EQ(find(window), expected);
    }
}

TEST(MessageBoxTest, NothingMatchesWithoutIdentityOrWindow) {
    auto window = element(session);
    window->add(textArea());
    EXPECT_NE(find(window), nullptr);
    EXPECT_EQ(find(window, ""), nullptr);

    FakeAccessibility accessibility;  // the app publishes no window
    EXPECT_EQ(MessageBox::findTextArea(accessibility, pid, "local_1"), nullptr);
}

TEST(MessageBoxTest, LooksAtNoMoreThanThreeThousandElementsBreadthFirst) {
    // The box hangs below the first of the window's children, so breadth-first it comes after
    // the window and all of them: it is element number children + 2.
    for (const auto& [children, found] : {std::pair{2998, true}, std::pair{2999, false}}) {
        SCOPED_TRACE(children);
        auto window = element(session);
        for (int i = 0; i < children; ++i) window->add(element());
        auto box = window->kids.front()->add(textArea());
        EXPECT_EQ(find(window), found ? box : nullptr);
    }
}

TEST(MessageBoxTest, AnAreaIsLargerThanOneByOne) {
    const struct {
        std::optional<ElementSize> size;
        bool area;
    } cases[] = {
        {std::nullopt, false},      {ElementSize{1, 1}, false},     {ElementSize{1, 50}, false},
        {ElementSize{50, 1}, false}, {ElementSize{0, 0}, false},    {ElementSize{1.5, 1.5}, true},
        {ElementSize{400, 60}, true},
    };
    for (const auto& c : cases) {
        FakeElement box;
        box.extent = c.size;
        EXPECT_EQ(MessageBox::hasArea(box), c.area)
            << (c.size ? c.size->width : -1) << "x" << (c.size ? c.size->height : -1);
    }
}

TEST(MessageBoxTest, PostsKeysOnlyToTheProcessInFront) {
    test::FakeAppWindows windows;
    test::FakeKeyboard keyboard;
    EXPECT_FALSE(MessageBox::postKey(windows, keyboard, Key::paste, pid)) << "nothing in front";
    windows.inFront = AppWindow{9, pid + 1};
    EXPECT_FALSE(MessageBox::postKey(windows, keyboard, Key::paste, pid));
    EXPECT_TRUE(keyboard.pressed.empty());

    windows.inFront = AppWindow{9, pid};
    EXPECT_TRUE(MessageBox::postKey(windows, keyboard, Key::enter, pid));
    EXPECT_EQ(keyboard.pressed, std::vector<Key>{Key::enter});

    keyboard.works = [](Key) { return false; };
    EXPECT_FALSE(MessageBox::postKey(windows, keyboard, Key::enter, pid));
}

TEST(MessageBoxTest, ComparesTextsInTheirNormalForm) {
    const struct {
        const char* text;
        const char* form;
    } cases[] = {
        {"merhaba", "merhaba"},
        {"\n\n  Satır bir\r\nSatır\u00A0iki\r\n\t\n", "Satır bir\nSatır iki"},
        {"a\rb\r\nc", "a\nb\nc"},
        {"sıfır\u200Bgenişlik", "sıfırgenişlik"},
        {"\u00A0\u2003çevre\u3000", "çevre"},  // Unicode spaces at the ends
        {"iç  boşluk kalır", "iç  boşluk kalır"},
        {" \r\n\u200B", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageBox::normalized(c.text), c.form) << c.text;

    // What a box gives back may differ from the reply only in these ways.
    EXPECT_EQ(MessageBox::normalized("Şunu dene:\r\n\u00A0 adım\u200B 1\r\n"),
              MessageBox::normalized("Şunu dene:\n  adım 1"));
    EXPECT_NE(MessageBox::normalized("Şunu dene: adım 1"), MessageBox::normalized("Şunu dene:\nadım 1"));
}

}  // namespace
}  // namespace pindle
