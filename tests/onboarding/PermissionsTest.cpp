// The four permissions on Linux: how each is read and asked for, the desktop's settings pages,
// the autostart entry behind the login item, and the onboarding's live services over them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ModelFakes.h"
#include "limits/UsageMonitor.h"
#include "onboarding/AgentLocator.h"
#include "onboarding/LiveSetupServices.h"
#include "onboarding/OnboardingServices.h"
#include "onboarding/Permissions.h"
#include "platform/DesktopSettings.h"
#include "platform/FocusStatus.h"
#include "platform/LoginItem.h"
#include "settings/Settings.h"
#include "support/AccountFiles.h"
#include "support/HostileFiles.h"

namespace pindle {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;
using Kind = PermissionStatus::Kind;

// A desktop described by switches, recording what it was asked to do.
struct FakeDesktop {
    // The defaults describe an X11 desktop where reply reads ready, screen and focus read on, and
    // login reads off. A test case then flips just the switches it is about.
    bool claudeApp = true, bus = true, enabled = true, keys = true, realMessage = false;
    bool wayland = false, capture = true, compositing = true, focus = true, sound = true, loginItem = false;
    std::vector<std::string> asked;
    // Counts calls to the bus, enabled and keys probes; the other sources leave it alone.
    int reads = 0;

    // The lambdas look at the switches when called, so a test may flip one after building the
    // sources. They point at this object, which therefore has to outlive them.
    PermissionSources sources() {
        PermissionSources s;
        s.claudeApp = [this] { return claudeApp; };
        // The comma operator bumps the counter first and then yields the switch as the result.
        s.accessibilityBus = [this] { return ++reads, bus; };
        s.accessibilityEnabled = [this] { return ++reads, enabled; };
        s.syntheticKeys = [this] { return ++reads, keys; };
        s.realMessage = [this] { return realMessage; };
        s.enableAccessibility = [this] { asked.push_back("enable accessibility"); };
        s.wayland = [this] { return wayland; };
        s.canCapture = [this] { return capture; };
        s.compositing = [this] { return compositing; };
        s.focusReadable = [this] { return focus; };
        s.soundOutput = [this] { return sound; };
        s.loginItem = [this] { return loginItem; };
        s.openSettings = [this](SettingsPage page) {
            // The page is recorded as its enum number, so expected strings have to be built with
            // the same conversion.
            asked.push_back("settings " + std::to_string(static_cast<int>(page)));
        };
        return s;
    }
};

// Comparing whole vectors pins the order of allPermissions as well as the strings: swapping two
// permissions fails the test even if their names stay right.
TEST(Permissions, RawValuesInRefreshOrder) {
    std::vector<std::string> raw;
    for (OnboardingPermission p : allPermissions) raw.emplace_back(rawValue(p));
    EXPECT_EQ(raw, (std::vector<std::string>{"reply", "screen", "focus", "login"}));
}

// Each row changes a fresh default desktop and names the exact status that must come out, text
// included. Rows that flip several switches settle which cause is reported when more than one
// applies.
TEST(Permissions, EachPermissionReadsItsOwnState) {
    struct Case {
        std::string name;
        OnboardingPermission permission;
        std::function<void(FakeDesktop&)> set;
        PermissionStatus status;
    };
    using P = OnboardingPermission;
    // For reply, a missing app outranks everything else, and a missing bus outranks missing keys.
    // realMessage matters once nothing is in the way: it decides between ready and on.
    const Case cases[] = {
        // Without Claude's desktop app there is nothing to type a reply into, whatever else
        // the desktop offers: no switch to offer.
        {"no Claude app", P::reply, [](FakeDesktop& d) { d.claudeApp = false; },
         PermissionStatus::unavailable("Claude masaüstü uygulaması bu bilgisayarda yok; cevabın hook’la gider.")},
        {"no Claude app, accessibility off and no keys", P::reply,
         [](FakeDesktop& d) {
             // Accessibility and keys fail here too, yet the expected text is the same as in the
             // row above, so the app has to be considered before them.
             d.claudeApp = false;
             d.enabled = false;
             d.keys = false;
         },
         PermissionStatus::unavailable("Claude masaüstü uygulaması bu bilgisayarda yok; cevabın hook’la gider.")},
        {"no accessibility bus", P::reply, [](FakeDesktop& d) { d.bus = false; d.keys = false; },
         PermissionStatus::unavailable("Masaüstünün erişilebilirlik hizmeti çalışmıyor.")},
        {"no synthetic keys", P::reply, [](FakeDesktop& d) { d.keys = false; },
         PermissionStatus::unavailable("Bu oturumda tuşlara basılamıyor (XTest yok).")},
        {"accessibility off", P::reply, [](FakeDesktop& d) { d.enabled = false; },
         {PermissionStatus::Kind::off, "Masaüstü ayarlarında yardımcı teknolojileri (erişilebilirlik) aç, burası güncellenir."}},
        {"granted, replies off", P::reply, [](FakeDesktop&) {}, PermissionStatus::ready()},
        {"granted, replies on", P::reply, [](FakeDesktop& d) { d.realMessage = true; }, PermissionStatus::on()},
        {"X11 with a compositor", P::screen, [](FakeDesktop&) {}, PermissionStatus::on()},
        {"X11 without a compositor", P::screen,
         [](FakeDesktop& d) {
             // Both switches are off, and the text blames the compositor. With capture alone off,
             // as in the next row, the text is about capturing the screen instead.
             d.capture = false;
             d.compositing = false;
         },
         PermissionStatus::unavailable("Pencere birleştirici (compositor) çalışmadığı için mesaj gelince efekt oynamıyor.")},
        {"X11 without the Composite extension", P::screen, [](FakeDesktop& d) { d.capture = false; },
         PermissionStatus::unavailable("Bu masaüstünde ekran yakalanamıyor; bükülme yerine daha hafif bir efekt oynar.")},
        {"Wayland", P::screen,
         [](FakeDesktop& d) {
             // Compositing stays true, so apart from the wayland flag this is the same desktop as
             // the row above; the flag alone selects the Wayland wording.
             d.wayland = true;
             d.capture = false;
         },
         PermissionStatus::unavailable("Wayland oturumunda ekran yakalanamıyor; bükülme yerine daha hafif bir efekt oynar.")},
        {"Do Not Disturb readable", P::focus, [](FakeDesktop&) {}, PermissionStatus::on()},
        {"Do Not Disturb unreadable", P::focus, [](FakeDesktop& d) { d.focus = false; },
         PermissionStatus::unavailable("Bu masaüstünde Odak durumu okunamıyor; Pindle sesleri çalmaya devam eder.")},
        // Sounds that cannot be heard are not said to play on.
        {"Do Not Disturb unreadable, no sound output", P::focus,
         [](FakeDesktop& d) {
             // An unreadable focus state decides the kind, unavailable, and the lost sound changes
             // the wording. When just the sound is lost, as in the next row, the kind stays on and
             // carries a note.
             d.focus = false;
             d.sound = false;
         },
         PermissionStatus::unavailable(
             "Bu masaüstünde Odak durumu okunamıyor. Ses çıkışına da ulaşılamıyor; Pindle şu an ses çalamaz.")},
        {"Do Not Disturb readable, no sound output", P::focus, [](FakeDesktop& d) { d.sound = false; },
         {PermissionStatus::Kind::on, "Ses çıkışına ulaşılamıyor; Pindle şu an ses çalamaz."}},
        {"autostart entry of this copy", P::login, [](FakeDesktop& d) { d.loginItem = true; },
         PermissionStatus::on()},
        {"no autostart entry", P::login, [](FakeDesktop&) {}, PermissionStatus::off()},
    };
    // A new desktop per row keeps switches and records from leaking into the next one. The empty
    // asked list shows that reading a permission has no side effect such as opening a settings
    // page.
    for (const Case& c : cases) {
        FakeDesktop desktop;
        c.set(desktop);
        EXPECT_EQ(Permissions::read(c.permission, desktop.sources()), c.status) << c.name;
        EXPECT_TRUE(desktop.asked.empty()) << c.name;
    }
    // Replies look at the bus, the keys and the switch on every read.
    FakeDesktop desktop;
    // With the default switches one read calls the bus, enabled and keys probes once each, 1 + 1 +
    // 1 = 3. An answer kept from earlier or a skipped probe would give a smaller number.
    Permissions::read(OnboardingPermission::reply, desktop.sources());
    EXPECT_EQ(desktop.reads, 3);
}

// The again flag matters for reply alone: false switches accessibility on directly, true opens the
// settings page. Login goes to the autostart page both times.
TEST(Permissions, TheFirstAskUsesTheSystemsOwnWayLaterOnesTheSettingsPage) {
    struct Case {
        OnboardingPermission permission;
        bool again;
        std::vector<std::string> asked;
    };
    // Built with the same cast as FakeDesktop's openSettings, so renumbering SettingsPage does not
    // break the comparison.
    const std::string accessibility = "settings " + std::to_string(static_cast<int>(SettingsPage::accessibility));
    const std::string autostart = "settings " + std::to_string(static_cast<int>(SettingsPage::autostart));
    // The screen and Do Not Disturb are only read: asking them does nothing, so nothing offers it.
    const Case cases[] = {
        {OnboardingPermission::reply, false, {"enable accessibility"}},
        {OnboardingPermission::reply, true, {accessibility}},
        {OnboardingPermission::screen, false, {}},
        {OnboardingPermission::screen, true, {}},
        {OnboardingPermission::focus, false, {}},
        {OnboardingPermission::focus, true, {}},
        {OnboardingPermission::login, false, {autostart}},
        {OnboardingPermission::login, true, {autostart}},
    };
    // askable must agree with what ask really does, so it is checked against whether the row
    // expects any request. Both rows of a permission share one answer, which means a permission
    // may not act on the first ask and do nothing on the second.
    for (const Case& c : cases) {
        FakeDesktop desktop;
        Permissions::ask(c.permission, c.again, desktop.sources());
        EXPECT_EQ(desktop.asked, c.asked) << rawValue(c.permission) << " " << c.again;
        EXPECT_EQ(Permissions::askable(c.permission), !c.asked.empty()) << rawValue(c.permission);
    }
}

// The command comes back as a program followed by its argument, and nullopt means there is no page
// to open. That can hold for one page of a desktop that has others, as with GNOME and autostart.
TEST(DesktopSettings, PagesOfTheDesktopsThatHaveThem) {
    using Command = std::optional<std::vector<std::string>>;
    struct Case {
        std::string desktop;
        SettingsPage page;
        Command command;
    };
    // The desktop string may be a colon-separated list, so \"ubuntu:GNOME\" counts as GNOME. Names
    // are matched whole: \"GNOME-Flashback\" merely starts with GNOME and gets no command.
    const Case cases[] = {
        {"GNOME", SettingsPage::accessibility, Command({"gnome-control-center", "universal-access"})},
        {"ubuntu:GNOME", SettingsPage::notifications, Command({"gnome-control-center", "notifications"})},
        {"GNOME", SettingsPage::autostart, std::nullopt},
        {"KDE", SettingsPage::autostart, Command({"systemsettings", "kcm_autostart"})},
        {"KDE", SettingsPage::accessibility, Command({"systemsettings", "kcm_access"})},
        {"XFCE", SettingsPage::notifications, std::nullopt},
        {"GNOME-Flashback", SettingsPage::notifications, std::nullopt},
        {"", SettingsPage::accessibility, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(settingsCommand(c.desktop, c.page), c.command) << c.desktop;
}

// --- The autostart entry --------------------------------------------------------------------

TEST(LoginItem, TheExecLineCarriesAnyPathAndReadsBackTheSame) {
    // The first path needs no quoting, the second has a space and non-ASCII letters, and the third
    // gathers characters with a special meaning in an Exec line: quotes, dollar, backtick,
    // backslash and percent.
    const std::string paths[] = {
        "/usr/bin/Pindle",
        "/home/ayşe/Uygulamalar/Pindle 2/Pindle",
        "/opt/it's \"quoted\"/$HOME/`x`/back\\slash/100%/Pindle",
    };
    for (const std::string& path : paths) {
        const auto text = LoginItem::entryText(path);
        ASSERT_TRUE(text) << path;
        // The newline in the search text ties the match to the start of a line, so \"Exec=\"
        // inside another value would not be taken for the key.
        const std::size_t exec = text->find("\nExec=");
        ASSERT_NE(exec, std::string::npos);
        // Skips the 6 characters of \"\\nExec=\" and stops before the next newline; the search for
        // that starts at exec + 1 so as not to find the newline it stands on. For /usr/bin/Pindle
        // exec is 44 and the next newline is at 65, giving 65 - 44 - 6 = 15 characters, the length
        // of the path.
        const std::string line = text->substr(exec + 6, text->find('\n', exec + 1) - exec - 6);
        EXPECT_EQ(LoginItem::execProgram(line), path) << line;
    }
    // Pins the whole file text, key order included, for a path that is written without quotes.
    EXPECT_EQ(*LoginItem::entryText("/usr/bin/Pindle"),
              "[Desktop Entry]\nType=Application\nName=Pindle\nExec=/usr/bin/Pindle\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_NE(LoginItem::entryText("/a b/Pindle")->find("Exec=\"/a b/Pindle\"\n"), std::string::npos);
    // One backslash in the path becomes two through quoting and four through string escaping; the
    // eight in this literal are those four as C++ source.
    EXPECT_NE(LoginItem::entryText("/a\\b/P")->find("Exec=\"/a\\\\\\\\b/P\"\n"), std::string::npos)
        << "a backslash quoted, then escaped as a string value";
    // A line break would end the Exec line early and an empty path names no program, so both yield
    // no text at all rather than a broken entry.
    EXPECT_EQ(LoginItem::entryText("/a\nb/Pindle"), std::nullopt);
    EXPECT_EQ(LoginItem::entryText(""), std::nullopt);
}

// Being registered takes more than the file existing: its [Desktop Entry] group must have an Exec
// whose program is this executable, and no key there may switch the entry off.
TEST(LoginItem, RegisteredOnlyForAnEntryThatStartsThisCopy) {
    TempDir dir;
    const std::filesystem::path entry = dir / "autostart/Pindle.desktop";
    const std::string me = "/opt/Pindle/Pindle";
    struct Case {
        std::optional<std::string> text;
        bool registered;
    };
    // Spaces around the equals sign and extra arguments are accepted, since just the program is
    // compared. Another path, Hidden=true, a false autostart key, an Exec in a different group and
    // a quote left open each make the answer false.
    const Case cases[] = {
        {std::nullopt, false},
        {"[Desktop Entry]\nExec=/opt/Pindle/Pindle\n", true},
        {"[Desktop Entry]\nExec = /opt/Pindle/Pindle --quiet\n", true},
        {"[Desktop Entry]\nExec=/home/u/old/Pindle\n", false},
        {"[Desktop Entry]\nExec=/opt/Pindle/Pindle\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=/opt/Pindle/Pindle\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Other]\nExec=/opt/Pindle/Pindle\n[Desktop Entry]\nName=Pindle\n", false},
        {"[Desktop Entry]\nExec=\"/opt/Pindle/Pindle\n", false},
        {"binary\0junk", false},
    };
    for (const Case& c : cases) {
        // Clears the previous row's entry so that a row without text really sees no file. Removing
        // a path that does not exist is not an error, which covers the first row.
        std::filesystem::remove(entry);
        if (c.text) writeFile(entry, *c.text);
        EXPECT_EQ(LoginItem::registered(entry, me), c.registered) << c.text.value_or("(none)");
    }
}

TEST(LoginItem, AnEntryThatIsNoRegularFileIsNotRegisteredAndNeverWaitedOn) {
    TempDir dir;
    const std::filesystem::path entry = dir / "Pindle.desktop";
    // Opening a named pipe for reading normally blocks until a writer appears, so a check that
    // opened the entry like an ordinary file could hang the app.
    ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
    // A reader that waited would be handed an entry that starts us.
    test::FifoReleaser releaser(entry, "[Desktop Entry]\nExec=/opt/Pindle/Pindle\n");
    // The text offered through the pipe names this very program, so true would mean the pipe had
    // been read. False shows it was turned down for its file type.
    EXPECT_FALSE(LoginItem::registered(entry, "/opt/Pindle/Pindle"));
}

TEST(LoginItem, SwitchingWritesAndRemovesTheEntry) {
    TempDir dir;
    // Neither config nor autostart exists yet, so switching on has to create both levels.
    const std::filesystem::path entry = dir / "config/autostart/Pindle.desktop";
    // The space and the non-ASCII letters send the path through quoting, so writing and reading
    // back are tested on more than the simple form.
    const std::string me = "/opt/Pindle Uygulaması/Pindle";
    {
        // A private group's umask: the folders made are still closed to the group.
        const test::ScopedUmask umask(002);
        // nullopt means success here and below; a failure would come back as text for the user.
        EXPECT_EQ(LoginItem::set(true, entry, me), std::nullopt);
    }
    // Under umask 002 a folder created with mode 0777 ends up as 0775, writable by the group.
    // Expecting 0755 means the group's write bit must be left out by the code itself, not by the
    // umask.
    for (const char* folder : {"config", "config/autostart"})
        EXPECT_EQ(std::filesystem::status(dir / folder).permissions(), std::filesystem::perms(0755)) << folder;
    EXPECT_TRUE(LoginItem::registered(entry, me));
    EXPECT_EQ(readFile(entry), *LoginItem::entryText(me));
    // Another copy's entry is replaced by ours.
    writeFile(entry, "[Desktop Entry]\nExec=/old/Pindle\n");
    // Switching on does not stop at finding some entry in place: the old program's line must give
    // way to ours, which the registered check after it confirms.
    EXPECT_EQ(LoginItem::set(true, entry, me), std::nullopt);
    EXPECT_TRUE(LoginItem::registered(entry, me));
    EXPECT_EQ(LoginItem::set(false, entry, me), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(entry));
    // The wanted state is already reached, so a second removal counts as success and the user is
    // shown no error.
    EXPECT_EQ(LoginItem::set(false, entry, me), std::nullopt) << "already gone";

}

// A failure is told in the app's own Turkish words, naming what could not be made; the C
// library's description (English unless the desktop runs in Turkish) goes only to the log.
TEST(LoginItem, AFailureIsToldInTurkishWithTheSystemsWordsInTheLogOnly) {
    TempDir dir;
    const std::string me = "/opt/Pindle/Pindle";
    // A regular file in the middle of the path: creating a folder beneath it fails with ENOTDIR,
    // whatever rights the test runs with.
    writeFile(dir / "blocked", "");
    const std::filesystem::path occupied = dir / "autostart/Pindle.desktop";
    // The entry's own path becomes a folder with another one inside, so a file can neither be
    // written over it nor removed there. Both rows that use it expect the same message and EISDIR.
    std::filesystem::create_directories(occupied / "inside");
    struct Case {
        const char* what;
        bool on;
        std::filesystem::path entry;
        std::string told;
        int error;
    };
    // The told text names the path the user has to look at: the folder that could not be made in
    // the first row, the entry itself in the other two.
    const Case cases[] = {
        {"a folder that cannot be made", true, dir / "blocked/autostart/Pindle.desktop",
         "Klasörün yolundaki bir öğe klasör değil (" + (dir / "blocked/autostart").string() + "). Yolu denetle.",
         ENOTDIR},
        {"a folder where the entry goes", true, occupied,
         "Başlangıç kaydının yerinde bir klasör var (" + occupied.string() + "), dokunulmadı. Onu kaldır ya da taşı.",
         EISDIR},
        {"a folder where the entry is removed", false, occupied,
         "Başlangıç kaydının yerinde bir klasör var (" + occupied.string() + "), dokunulmadı. Onu kaldır ya da taşı.",
         EISDIR},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure below, including one from the ASSERT that ends the
        // test.
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        // Standard error is captured around this one call, so the log examined afterwards belongs
        // to this row alone.
        const std::optional<std::string> failed = LoginItem::set(c.on, c.entry, me);
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Must stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(failed);
        EXPECT_EQ(*failed, c.told);
        // The system's wording is fetched at run time rather than spelled out, so the two searches
        // below hold in whatever language the C library answers.
        const std::string system = std::generic_category().message(c.error);
        EXPECT_EQ(failed->find(system), std::string::npos);
        EXPECT_NE(log.find(system), std::string::npos) << log;
        EXPECT_NE(log.find("login item"), std::string::npos) << log;
    }
}

// --- The live onboarding services --------------------------------------------------------------

TEST(OnboardingServices, LiveServicesWriteTheSettingsAndTheLoginItem) {
    test::ensureQtApp();
    TempDir dir;
    Settings settings(dir / "settings.json");
    FakeDesktop desktop;
    // The locator is stubbed so that grok's tool is the one thing to be found: no other tools, no
    // known installs and no apps. The permissions come from the fake desktop, while settings and
    // the autostart entry are real files in the temporary folder.
    OnboardingParts parts;
    parts.locator.tool = [](Provider provider) -> std::optional<std::string> {
        if (provider == Provider::grok) return "/x/grok";
        return std::nullopt;
    };
    parts.locator.hasKnownInstall = [](Provider) { return false; };
    parts.locator.appURL = [](Provider) { return std::optional<std::string>(); };
    std::set<Provider> installed;
    // Captures the result of detection by reference, so the checks below see what was handed over
    // during detect.
    parts.locator.replaceInstalled = [&](std::set<Provider> value) { installed = value; };
    parts.permissions = desktop.sources();
    parts.autostartEntry = dir / "autostart/Pindle.desktop";
    parts.executable = "/opt/Pindle/Pindle";
    desktop.loginItem = false;
    OnboardingServices services = liveOnboardingServices(HookSetup(dir.path()), parts, settings);

    // detect also reports the installed providers through replaceInstalled, so it has to run
    // before the check on installed.
    EXPECT_EQ(services.detect(), std::set<Agent>{Agent::grok});
    EXPECT_EQ(installed, std::set<Provider>{Provider::grok});
    EXPECT_TRUE(services.tool(Agent::grok));
    EXPECT_FALSE(services.tool(Agent::claude));
    EXPECT_EQ(services.hooks(Agent::codex), HookSetup::State::none);

    services.enableReply();
    EXPECT_TRUE(settings.flag(SettingKey::claudeRealMessage));
    // The fake desktop is not connected to the settings, so the test carries the change over by
    // hand. With the flag set, the reply status goes from ready to on.
    desktop.realMessage = true;
    EXPECT_EQ(services.permission(OnboardingPermission::reply), PermissionStatus::on());
    services.pickPet("mırnav");
    EXPECT_EQ(settings.text(SettingKey::pet), "mırnav");

    // Goes through to the file on disk, not to the fake's loginItem switch, so the results are
    // checked with LoginItem and the file system.
    EXPECT_EQ(services.setLogin(true), std::nullopt);
    EXPECT_TRUE(LoginItem::registered(parts.autostartEntry, parts.executable));
    EXPECT_EQ(services.setLogin(false), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(parts.autostartEntry));

    // None of the calls before this one asked the desktop for anything, so the list must hold
    // exactly this single request.
    services.request(OnboardingPermission::reply, false);
    EXPECT_EQ(desktop.asked, std::vector<std::string>{"enable accessibility"});
}

// Claude is found by a known install and counts in both results. Antigravity is found by its app
// alone, so it is among the detected agents but missing from the installed providers.
TEST(OnboardingServices, DetectionCountsTheAntigravityAppButNotAsAnInstalledTool) {
    AgentLocator locator;
    locator.tool = [](Provider) { return std::optional<std::string>(); };
    locator.hasKnownInstall = [](Provider provider) { return provider == Provider::claude; };
    locator.appURL = [](Provider provider) -> std::optional<std::string> {
        if (provider == Provider::antigravity) return "/usr/share/applications/antigravity.desktop";
        return std::nullopt;
    };
    // Starts with a provider that is not found, to show that the set is replaced and not added to:
    // grok must be gone afterwards.
    std::set<Provider> installed{Provider::grok};
    locator.replaceInstalled = [&](std::set<Provider> value) { installed = value; };
    EXPECT_EQ(detectAgents(locator), (std::set<Agent>{Agent::claude, Agent::antigravity}));
    EXPECT_EQ(installed, std::set<Provider>{Provider::claude});
}

// --- The same on this machine ---------------------------------------------------------------

// A monitor whose last read the test sets.
class ReadMonitor final : public UsageMonitor {
public:
    // The empty overrides keep the monitor from fetching anything, so its contents are exactly
    // what the test passes to publish.
    void start() override {}
    void refresh(bool, std::optional<Provider>) override {}
    void refreshTokens() override {}
    using UsageMonitor::publish;
};

// The file needs the owner's execute bit to pass for a program; 0700 grants it.
void makeExecutable(const std::filesystem::path& path) {
    writeFile(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0700);
}

void writeEntry(const std::filesystem::path& entry) {
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=App\nExec=app\n");
}

// Tools in the home's own folders, apps among the user's application entries, limits from the
// usage monitor: everything the live setup reads, in a home of the test's own.
TEST(LiveSetup, ToolsAppsAndLimitsComeFromThisMachine) {
    // PATH and XDG_DATA_DIRS are pointed into the temporary folder so that tools and apps
    // installed on the machine running the test cannot be found.
    TempDir dir;
    // HOME, and XDG_DATA_HOME below, must be set before the test runs: getenv gives null for an
    // unset variable, and a path cannot be built from null.
    const std::filesystem::path home = std::getenv("HOME");
    test::ScopedEnv path("PATH", (dir / "bin").c_str());
    test::ScopedEnv dataDirs("XDG_DATA_DIRS", (dir / "share").c_str());
    const std::filesystem::path entries = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";

    // Two ways to find a tool: grok lies in a folder of the home that is not on PATH, codex in the
    // one folder that is.
    makeExecutable(home / ".local/bin/grok");
    makeExecutable(dir / "bin/codex");
    // The locator is created once, before the application entries exist, and asked again after
    // they are written. Its answers change in between, so it has to look at the disk when called
    // and not when built.
    const AgentLocator locator = systemLocator();
    EXPECT_EQ(locator.tool(Provider::grok), (home / ".local/bin/grok").string());
    EXPECT_EQ(locator.tool(Provider::codex), (dir / "bin/codex").string());
    EXPECT_EQ(locator.tool(Provider::claude), std::nullopt);
    EXPECT_FALSE(locator.hasKnownInstall(Provider::claude));
    EXPECT_EQ(locator.appURL(Provider::antigravity), std::nullopt);
    EXPECT_EQ(systemDesktopApps().of(Agent::claude), std::nullopt);

    // The desktop apps, known by their application entries.
    writeEntry(entries / "claude-desktop.desktop");
    writeEntry(entries / "antigravity.desktop");
    // The same entry mechanism answers differently per agent: Claude's app counts as a known
    // install, Antigravity's is reported through appURL.
    EXPECT_TRUE(locator.hasKnownInstall(Provider::claude));
    EXPECT_EQ(locator.appURL(Provider::antigravity), (entries / "antigravity.desktop").string());
    EXPECT_EQ(systemDesktopApps().of(Agent::claude), (entries / "claude-desktop.desktop").string());
    // Codex and grok are here by their tools, Claude and Antigravity by their entries, so both
    // kinds of evidence feed one set.
    EXPECT_EQ(detectAgents(locator),
              (std::set<Agent>{Agent::claude, Agent::codex, Agent::grok, Agent::antigravity}));

    // The requirement status: found tools, and the monitor's last read.
    ReadMonitor usage;
    // Built before anything is published and reused after, so the sources must consult the monitor
    // at each check. They are given its address, so the monitor has to stay alive as long as they
    // do.
    const AgentNeedStatus::Sources sources = needSources(locator, &usage);
    AgentNeedStatus grok = AgentNeedStatus::check(Provider::grok, sources);
    EXPECT_TRUE(grok.present && grok.tool);
    EXPECT_FALSE(grok.read);
    AgentLimits read;
    // asOf marks that a read took place. Both records carry the same time, so the different
    // results below come from the problem alone: grok counts as read, codex does not and passes
    // its problem on.
    read.asOf = Date(1000);
    AgentLimits failed;
    failed.asOf = Date(1000);
    failed.problem = "Giriş gerek";
    usage.publish({{Provider::grok, read}, {Provider::codex, failed}});
    EXPECT_TRUE(AgentNeedStatus::check(Provider::grok, sources).read);
    const AgentNeedStatus codex = AgentNeedStatus::check(Provider::codex, sources);
    EXPECT_EQ(codex.problem, "Giriş gerek");
    EXPECT_FALSE(codex.read);
    // Antigravity's app alone: present, no tool.
    const AgentNeedStatus antigravity = AgentNeedStatus::check(Provider::antigravity, sources);
    EXPECT_TRUE(antigravity.present);
    EXPECT_FALSE(antigravity.tool);
    // Without a monitor nothing was read.
    EXPECT_FALSE(AgentNeedStatus::check(Provider::grok, needSources(locator, nullptr)).read);
}

TEST(LiveSetup, PermissionsReadTheDesktopAndOurAutostartEntry) {
    test::ensureQtApp();
    TempDir dir;
    Settings settings(dir / "settings.json");
    const std::filesystem::path entry = dir / "autostart/Pindle.desktop";
    FixedFocusStatus focus(FocusState::off);
    // One set of sources serves almost the whole test while the entry, the settings, the
    // environment and the focus status change beneath it. The checks therefore also prove that
    // nothing is remembered from the moment of building.
    const PermissionSources sources = systemPermissionSources(settings, entry, "/opt/Pindle/Pindle", &focus);

    EXPECT_FALSE(sources.loginItem());
    ASSERT_EQ(LoginItem::set(true, entry, "/opt/Pindle/Pindle"), std::nullopt);
    EXPECT_TRUE(sources.loginItem());
    // Setting succeeds, but the entry now starts another program, so the login item reads as off
    // for this copy although a file is there.
    ASSERT_EQ(LoginItem::set(true, entry, "/elsewhere/Pindle"), std::nullopt);
    EXPECT_FALSE(sources.loginItem()) << "an entry for another copy of the app";
    // Without a path for the entry the answer is simply false.
    EXPECT_FALSE(systemPermissionSources(settings, std::nullopt, "/opt/Pindle/Pindle", &focus).loginItem());

    EXPECT_FALSE(sources.realMessage());
    settings.set(SettingKey::claudeRealMessage, true);
    EXPECT_TRUE(sources.realMessage());

    {
        // The focus status holds a known value, off, so false can come only from the desktop's
        // name. The block limits the variable to this one check.
        test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
        EXPECT_FALSE(sources.focusReadable()) << "no Do Not Disturb to read there";
    }
    {
        // KDE answers over D-Bus some time after the status asks: the app's own status, asked
        // since the start, is the one that knows.
        test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
        // Readable means the state is known, not that Do Not Disturb is on: unknown gives false,
        // while on and off both give true.
        focus.value = FocusState::unknown;
        EXPECT_FALSE(sources.focusReadable()) << "no answer yet";
        focus.value = FocusState::on;
        EXPECT_TRUE(sources.focusReadable());
        focus.value = FocusState::off;
        EXPECT_TRUE(sources.focusReadable());
        EXPECT_FALSE(systemPermissionSources(settings, entry, "/opt/Pindle/Pindle", nullptr).focusReadable())
            << "without a status of the app's";
    }
    {
        // The session type is looked up at the call, so the existing sources follow the changed
        // variable.
        test::ScopedEnv type("XDG_SESSION_TYPE", "wayland");
        EXPECT_TRUE(sources.wayland());
    }
    {
        // WAYLAND_DISPLAY is overridden as well, so that a value from the session running the test
        // cannot suggest Wayland against the x11 type.
        test::ScopedEnv type("XDG_SESSION_TYPE", "x11");
        test::ScopedEnv display("WAYLAND_DISPLAY", nullptr);
        EXPECT_FALSE(sources.wayland());
    }
    // Offscreen there is no X screen: no picture of it is had and no compositor runs.
    EXPECT_FALSE(sources.canCapture());
    EXPECT_FALSE(sources.compositing());
    // No session bus here: no accessibility bus, and so no replies typed into other apps.
    EXPECT_FALSE(sources.accessibilityBus());
    // Compares the kind and not the text, because the reason given depends on whether Claude's app
    // is found first; with no bus the kind is unavailable either way.
    EXPECT_EQ(Permissions::read(OnboardingPermission::reply, sources).kind, Kind::unavailable);
}

}  // namespace
}  // namespace pindle
