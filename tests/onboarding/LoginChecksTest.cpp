// Reading each agent's answer to the login check.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

#include "../limits/ToolScripts.h"
#include "RivirOzid/ToolLocation.h"
#include "SetupPrinters.h"
#include "limits/ToolRunner.h"
#include "onboarding/LoginChecks.h"
#include "support/FussyCodex.h"
#include "support/NestedJson.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using namespace LoginCheck;

// Tests how the answers of the agents' command-line tools become a LoginState. The first tests
// hand fixed text or values straight to the parsers; the later ones call run(), which gets its
// tool's path, its version and Antigravity's limits read from a Tools value each test fills in.
// There, shell scripts mostly take the tools' place; some write their arguments, input or
// surroundings to files that the test reads back. One test starts the real Codex and is skipped
// where it is not installed. The expected plan names and Turkish failure words are part of what is
// compared, so rewording them in the code breaks these tests.
TEST(LoginCheck, ClaudeAuthStatus) {
    struct Case {
        std::string output;
        bool timedOut;
        LoginState state;
    };
    // Only the first letter of a plan is raised: "pro plan" becomes "Pro plan". The "ıspro" row
    // starts with a letter of two bytes in UTF-8, so raising a single byte would not give "Ispro".
    // loggedIn must be a real boolean; the text "true" is not recognised. In "} {..." the last "}"
    // stands before the first "{", so cutting between them must not work with a negative length.
    // The two nested rows hold both sides of the depth limit: the deepest JSON still read and the
    // shallowest one refused.
    const Case cases[] = {
        {"{\"loggedIn\":true,\"subscriptionType\":\"max\"}", false, LoginState::ok("Max")},
        // Log lines around the JSON: only the part from the first "{" to the last "}" is read.
        {"[info] checking…\n{\n  \"loggedIn\": true,\n  \"subscriptionType\": \"pro plan\"\n}\nbitti\n",
         false, LoginState::ok("Pro plan")},
        {"{\"loggedIn\":true,\"subscriptionType\":\"ıspro\"}", false, LoginState::ok("Ispro")},
        {"{\"loggedIn\":true}", false, LoginState::ok("plan limiti yok")},
        {"{\"loggedIn\":true,\"subscriptionType\":null}", false, LoginState::ok("plan limiti yok")},
        {"{\"loggedIn\":false,\"subscriptionType\":\"max\"}", false, LoginState::signedOut()},
        {"{\"loggedIn\":\"true\"}", false, LoginState::failed("claude yanıtı tanınmadı")},
        {"{\"loggedIn\":true", false, LoginState::failed("claude yanıtı tanınmadı")},
        {"} {\"loggedIn\":true", false, LoginState::failed("claude yanıtı tanınmadı")},
        // Only the braces count: an array around the object is cut away.
        {"[{\"loggedIn\":true}]", false, LoginState::ok("plan limiti yok")},
        {"Not logged in", false, LoginState::failed("claude yanıtı tanınmadı")},
        {"", false, LoginState::failed("claude yanıtı tanınmadı")},
        {"{\"loggedIn\":true}", true, LoginState::failed("claude yanıt vermedi")},
        {test::withNestedMember("{\"loggedIn\":true}", test::deepestAccepted), false, LoginState::ok("plan limiti yok")},
        {test::withNestedMember("{\"loggedIn\":true}", test::shallowestRefused), false,
         LoginState::failed("claude yanıtı tanınmadı")},
    };
    // These rows have no name, so the output itself is printed to tell which one failed.
    for (const Case& c : cases) EXPECT_EQ(parseClaudeAuth(c.output, c.timedOut), c.state) << c.output;
}

// The opposite of Claude's rule: there a timed-out answer fails even when its JSON is complete,
// while here a recognised line counts although the tool never ended. The time-out only decides
// when the text says nothing, as in the last row.
TEST(LoginCheck, GrokModelsReadTheTextBeforeTheTimeOut) {
    struct Case {
        std::string output;
        bool timedOut;
        LoginState state;
    };
    // The signed-out phrases have to be looked for before "logged in", and without regard to case.
    // "NOT LOGGED IN" contains "logged in", and so does the second row's "(logged in earlier?)";
    // with the order turned round both would pass as signed in.
    const Case cases[] = {
        {"Error: NOT LOGGED IN. Run grok login.", false, LoginState::signedOut()},
        {"not authenticated (logged in earlier?)", false, LoginState::signedOut()},
        {"Logged in as ayse\ngrok-4\n", false, LoginState::ok()},
        {"Logged in as ayse\n", true, LoginState::ok()},
        {"grok-4\n", false, LoginState::failed("grok yanıtı tanınmadı")},
        {"", true, LoginState::failed("grok yanıt vermedi")},
    };
    for (const Case& c : cases) EXPECT_EQ(parseGrokModels(c.output, c.timedOut), c.state) << c.output;
}

TEST(LoginCheck, CodexAccount) {
    using nlohmann::json;
    struct Case {
        std::string name;
        // Three outcomes in one value: nullopt when no answer came, a string for an error reply,
        // whose words become the failure's words, and JSON for the result object.
        std::optional<CodexAnswer> answer;
        LoginState state;
    };
    // The account member decides. Null or absent, it means signed out whatever requiresOpenaiAuth
    // says, even when that flag is text. A ChatGPT account whose planType is not text (the 3 here)
    // is signed in without a label, while an account of another type, or of none, gets "plan
    // limiti yok".
    const Case cases[] = {
        {"no answer", std::nullopt, LoginState::failed("codex yanıt vermedi")},
        {"error", CodexAnswer(std::string("method not found")), LoginState::failed("method not found")},
        {"ChatGPT plan", CodexAnswer(json{{"account", {{"type", "chatgpt"}, {"planType", "plus"}}}}),
         LoginState::ok("Plus")},
        {"ChatGPT, no plan", CodexAnswer(json{{"account", {{"type", "chatgpt"}, {"planType", 3}}}}),
         LoginState::ok()},
        {"API key", CodexAnswer(json{{"account", {{"type", "apiKey"}}}, {"requiresOpenaiAuth", true}}),
         LoginState::ok("plan limiti yok")},
        {"account without a type", CodexAnswer(json{{"account", json::object()}}),
         LoginState::ok("plan limiti yok")},
        // Codex itself needs no login for another provider's model, but the limits are an account's.
        {"no login needed for the model", CodexAnswer(json{{"account", nullptr}, {"requiresOpenaiAuth", false}}),
         LoginState::signedOut()},
        {"signed out", CodexAnswer(json{{"account", nullptr}, {"requiresOpenaiAuth", true}}),
         LoginState::signedOut()},
        {"empty result", CodexAnswer(json::object()), LoginState::signedOut()},
        {"auth flag as text", CodexAnswer(json{{"requiresOpenaiAuth", "false"}}), LoginState::signedOut()},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCodexAccount(c.answer), c.state) << c.name;
}

// The real Codex, run quietly, still reads the login where the user keeps it; one that needs no
// login for another provider's model still has none for the limits, as its limits read says.
TEST(LoginCheck, RealCodexReadsTheLoginWhereItIs) {
    const std::optional<std::string> real = ToolLocation::findExecutable({"codex"}, "/nonexistent", test::machinePath());
    if (!real) GTEST_SKIP() << "Codex is not installed (npm install -g @openai/codex)";
    // A CODEX_HOME set on the machine would point Codex away from the HOME each case makes, so it
    // is cleared for the whole test.
    const test::ScopedEnv codexHome("CODEX_HOME", nullptr);
    const struct {
        const char* what;
        const char* file;
        const char* text;
        LoginState state;
    } cases[] = {
        {"an API-key login", "auth.json", R"({"OPENAI_API_KEY":"sk-pindle-test-key"})", LoginState::ok("plan limiti yok")},
        {"another provider's model", "config.toml",
         "model_provider = \"other\"\n[model_providers.other]\nname = \"other\"\n"
         "base_url = \"http://127.0.0.1:9/v1\"\nwire_api = \"responses\"\n",
         LoginState::signedOut()},
    };
    for (const auto& c : cases) {
        // A fresh home for each case, or the first case's auth.json would still be there to sign
        // the second one in. It is declared before ownHome, so HOME is put back before the folder
        // goes.
        test::TempDir home;
        const test::ScopedEnv ownHome("HOME", home.path().c_str());
        test::writeFile(home.path() / ".codex" / c.file, c.text);
        Tools tools;
        tools.find = [&real](Agent) -> std::optional<std::string> { return real; };
        tools.version = "9.9";
        // The real Codex starts slowly on a machine loaded with other tests.
        tools.codexSeconds = 120;

        EXPECT_EQ(run(Agent::codex, tools), c.state) << c.what;
        // The check may leave no traces in the user's folder: apart from the file written above,
        // only installation_id may appear. A new subfolder fails too, since it is listed by its
        // own name.
        for (const auto& entry : std::filesystem::directory_iterator(home.path() / ".codex")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == c.file || name == "installation_id") << c.what << ": " << name;
        }
    }
}

TEST(LoginCheck, AntigravityTakesTheLimitsReadsWords) {
    // No error from the limits read counts as signed in. That read hands over no plan, so the
    // state has no label.
    EXPECT_EQ(fromAntigravity(std::nullopt), LoginState::ok());
    EXPECT_EQ(fromAntigravity(LimitError::of(LimitError::Kind::signedOut)), LoginState::signedOut());
    EXPECT_EQ(fromAntigravity(LimitError::other("Antigravity girişi gerek")),
              LoginState::failed("Antigravity girişi gerek"))
        << "only the kind tells a missing login, not the words";
    EXPECT_EQ(fromAntigravity(LimitError::other("Antigravity yanıt vermedi")),
              LoginState::failed("Antigravity yanıt vermedi"));
    // No words are given with this kind, so the text expected here is the one the code itself has
    // for it.
    EXPECT_EQ(fromAntigravity(LimitError::of(LimitError::Kind::unrecognised)), LoginState::failed("Çıktı tanınmadı"));
}

TEST(LoginCheck, TheCodexRequestLines) {
    const std::vector<std::string> lines = codexRequests("1.4.2");
    // An assertion that stops the test, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u);
    // Each request is sent as one line ended by a newline, so a newline inside one would cut the
    // message in two.
    for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos);
    // Compared as parsed JSON, so the order of the keys in the line does not matter.
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              (nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                              {"params", {{"clientInfo", {{"name", "pindle"}, {"version", "1.4.2"}}}}}}));
    // A notification: it has no id, and so gets no reply. That is why the next request has id 2,
    // not 3.
    EXPECT_EQ(nlohmann::json::parse(lines[1]), (nlohmann::json{{"jsonrpc", "2.0"}, {"method", "initialized"}}));
    // The reply to this id is the one holding the account; the Codex scripts below answer with
    // "id":2 for that reason.
    EXPECT_EQ(nlohmann::json::parse(lines[2]),
              (nlohmann::json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "account/read"},
                              {"params", {{"refreshToken", false}}}}));
}

// Stand-ins for the agents' tools that write down how they were run and answer as the real
// ones do.
TEST(LoginCheck, EachAgentsToolIsAskedItsOwnWay) {
    test::ToolScripts scripts;
    const std::string folder = scripts.folder().string();
    // Claude's script prints a log line before its JSON, so the cutting to the braces is tried
    // through run() as well. Codex's script reads exactly three lines, the number codexRequests
    // gives, and then answers. Its count is tested before read, so it never waits for a fourth
    // line on an input that may still be open.
    std::map<Agent, std::string> found{
        {Agent::claude,
         scripts.write("claude", "echo \"$@\" > " + folder + "/claude.args\npwd > " + folder +
                                     "/claude.cwd\necho 'token yenileniyor'\n"
                                     "echo '{\"loggedIn\": true, \"subscriptionType\": \"max\"}'\n")},
        {Agent::codex, scripts.write("codex", "echo \"$@\" > " + folder +
                                                  "/codex.args\n"
                                                  "i=0\nwhile [ $i -lt 3 ] && IFS= read -r line; do\n"
                                                  "  printf '%s\\n' \"$line\" >> " + folder + "/codex.requests\n"
                                                  "  i=$((i+1))\ndone\n"
                                                  "echo '{\"id\":1,\"result\":{}}'\n"
                                                  "echo '{\"id\":2,\"result\":{\"account\":"
                                                  "{\"type\":\"chatgpt\",\"planType\":\"plus\"}}}'\n")},
        // Held away from the desktop: no display reaches it.
        {Agent::grok, scripts.write("grok", "echo \"$@\" > " + folder + "/grok.args\n"
                                            "echo \"display=$DISPLAY probe=$PINDLE_PROBE\" > " + folder +
                                            "/grok.env\necho 'Logged in as dev@example.com'\n")},
        {Agent::antigravity, scripts.write("agy", "exit 0\n")},
    };
    int antigravityReads = 0;
    LoginCheck::Tools tools;
    // Holds found by reference, so clearing the map further down takes the tools away without
    // building Tools again.
    tools.find = [&found](Agent agent) -> std::optional<std::string> {
        if (auto it = found.find(agent); it != found.end()) return it->second;
        return std::nullopt;
    };
    tools.version = "9.9";
    // Without bubblewrap, so that the stand-in writes into the test's own /tmp.
    tools.confinement = Confinement{};
    // The agy script prints nothing, so the signed-out state expected below can only come from
    // this function. The counter shows how often it was asked.
    tools.antigravity = [&antigravityReads]() -> std::optional<LimitError> {
        ++antigravityReads;
        return LimitError::of(LimitError::Kind::signedOut);
    };
    // Set on purpose: the empty display in grok.env then shows that the variable was withheld, not
    // that the machine had none.
    test::ScopedEnv display("DISPLAY", ":77");

    EXPECT_EQ(run(Agent::claude, tools), LoginState::ok("Max"));
    EXPECT_EQ(test::readFile(scripts.folder() / "claude.args"), "auth status\n");
    std::string cwd = test::readFile(scripts.folder() / "claude.cwd");
    // Drops the newline that pwd writes. The folders are then compared as places on disk, not as
    // text, so a temporary folder reached through a symbolic link still matches.
    cwd.pop_back();
    EXPECT_TRUE(std::filesystem::equivalent(cwd, std::filesystem::temp_directory_path())) << cwd;

    EXPECT_EQ(run(Agent::codex, tools), LoginState::ok("Plus"));
    // Its quiet switches come first.
    std::string arguments;
    // Taken from ToolRunner rather than spelled out, so a new switch needs no change here. The
    // script's echo joins its arguments with single spaces, which this loop copies.
    for (const std::string& argument : ToolRunner::quietArguments(Provider::codex, ToolRunner::keptFolder(Provider::codex)))
        arguments += argument + " ";
    EXPECT_EQ(test::readFile(scripts.folder() / "codex.args"), arguments + "app-server\n");
    std::string requests;
    // The same "9.9" as in tools.version: the comparison fails if run() sends another version,
    // another order or a line too many within the three read.
    for (const std::string& line : codexRequests("9.9")) requests += line + "\n";
    EXPECT_EQ(test::readFile(scripts.folder() / "codex.requests"), requests);

    EXPECT_EQ(run(Agent::grok, tools), LoginState::ok());
    EXPECT_EQ(test::readFile(scripts.folder() / "grok.args"), "models\n");
    EXPECT_EQ(test::readFile(scripts.folder() / "grok.env"), "display= probe=1\n");

    EXPECT_EQ(run(Agent::antigravity, tools), LoginState::signedOut());
    EXPECT_EQ(antigravityReads, 1);

    // Without its tool nothing is run, not even Antigravity's limits read.
    found.clear();
    for (Agent agent : allAgents) EXPECT_EQ(run(agent, tools), LoginState::noTool()) << rawValue(agent);
    EXPECT_EQ(antigravityReads, 1);
}

// A Codex of another version that refuses a feature name it does not know still gives its
// account: every switch the check adds is one such a Codex ignores.
TEST(LoginCheck, CodexOfAnotherVersionStillAnswers) {
    test::TempDir folder;
    const std::filesystem::path codex = folder.path() / "codex";
    // The plan comes as the reply to id 2, the account request, and "pro" has to come out as
    // "Pro".
    test::writeFussyCodex(codex, R"({"id":2,"result":{"account":{"type":"chatgpt","planType":"pro"}}})");
    LoginCheck::Tools tools;
    tools.find = [&](Agent) -> std::optional<std::string> { return codex.string(); };
    tools.confinement = Confinement{};
    EXPECT_EQ(run(Agent::codex, tools), LoginState::ok("Pro"));
}

TEST(LoginCheck, CodexsErrorOrSilenceIsAFailure) {
    test::ToolScripts scripts;
    struct Case {
        const char* what;
        std::string body;
        LoginState state;
    };
    // These scripts answer without reading their input and never reply to id 1, so the result
    // rests on the id 2 line alone. An error's message is shown as it is, and "hata" stands in
    // when it has none. A tool that ends at once without output gives the same words as the
    // missing answer in the CodexAccount test.
    const Case cases[] = {
        {"an error reply", "echo '{\"id\":2,\"error\":{\"message\":\"oturum yok\"}}'\n",
         LoginState::failed("oturum yok")},
        {"an error without a message", "echo '{\"id\":2,\"error\":{}}'\n", LoginState::failed("hata")},
        {"ends without a word", "exit 0\n", LoginState::failed("codex yanıt vermedi")},
    };
    for (const Case& c : cases) {
        // Each case writes its script under the same name, so a case must have finished its run
        // before the next one is written.
        const std::string codex = scripts.write("codex", c.body);
        LoginCheck::Tools tools;
        tools.find = [&](Agent) -> std::optional<std::string> { return codex; };
        EXPECT_EQ(run(Agent::codex, tools), c.state) << c.what;
    }
}

}  // namespace
}  // namespace pindle
