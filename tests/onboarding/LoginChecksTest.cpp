// Reading each agent's answer to the login check.
#include <gtest/gtest.h>

#include "SetupPrinters.h"
#include "onboarding/LoginChecks.h"

namespace pindle {
namespace {

using namespace LoginCheck;

TEST(LoginCheck, ClaudeAuthStatus) {
    struct Case {
        std::string output;
        bool timedOut;
        LoginState state;
    };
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
    };
    for (const Case& c : cases) EXPECT_EQ(parseClaudeAuth(c.output, c.timedOut), c.state) << c.output;
}

TEST(LoginCheck, GrokModelsReadTheTextBeforeTheTimeOut) {
    struct Case {
        std::string output;
        bool timedOut;
        LoginState state;
    };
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
        std::optional<CodexAnswer> answer;
        LoginState state;
    };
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
        {"no login needed", CodexAnswer(json{{"account", nullptr}, {"requiresOpenaiAuth", false}}),
         LoginState::ok()},
        {"signed out", CodexAnswer(json{{"account", nullptr}, {"requiresOpenaiAuth", true}}),
         LoginState::signedOut()},
        {"empty result", CodexAnswer(json::object()), LoginState::signedOut()},
        {"auth flag as text", CodexAnswer(json{{"requiresOpenaiAuth", "false"}}), LoginState::signedOut()},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCodexAccount(c.answer), c.state) << c.name;
}

TEST(LoginCheck, AntigravityTakesTheLimitsReadsWords) {
    EXPECT_EQ(fromAntigravity(std::nullopt), LoginState::ok());
    EXPECT_EQ(fromAntigravity("Antigravity girişi gerek"), LoginState::signedOut());
    EXPECT_EQ(fromAntigravity("Giriş gerek"), LoginState::failed("Giriş gerek"));
    EXPECT_EQ(fromAntigravity("Çıktı tanınmadı"), LoginState::failed("Çıktı tanınmadı"));
}

TEST(LoginCheck, TheCodexRequestLines) {
    const std::vector<std::string> lines = codexRequests("1.4.2");
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              (nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                              {"params", {{"clientInfo", {{"name", "pindle"}, {"version", "1.4.2"}}}}}}));
    EXPECT_EQ(nlohmann::json::parse(lines[1]), (nlohmann::json{{"jsonrpc", "2.0"}, {"method", "initialized"}}));
    EXPECT_EQ(nlohmann::json::parse(lines[2]),
              (nlohmann::json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "account/read"},
                              {"params", {{"refreshToken", false}}}}));
}

}  // namespace
}  // namespace pindle
