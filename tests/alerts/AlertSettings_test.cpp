/*
 * Puts alert settings into a registry held in memory and checks what is read back: a value is
 * either taken, or left out with a refusal that gives the reason. The table tests store one text
 * after another under the same name and read after each. The later tests lay command-line options
 * over stored values, write the result and read it again, and check how a command is split into
 * words and how settings are described without their private parts.
 */
#include "alerts/AlertSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/common/TestFiles.h"
#include "tests/doubles/FixedEnvironment.h"
#include "tests/doubles/MemorySettingsStore.h"

namespace {

class AlertSettingsTest : public ::testing::Test {
  protected:
    void Text(const char* name, const std::string& value) {
        registry.SetValue(HKEY_CURRENT_USER, kAlertSettingsKey, name, REG_SZ, RegVariant(),
                          RegVariant(value));
    }
    void Dword(const char* name, std::int32_t value) {
        registry.SetValue(HKEY_CURRENT_USER, kAlertSettingsKey, name, REG_DWORD, RegVariant(),
                          RegVariant(value));
    }
    // Builds new settings at each call, so a table row sees its own refusals and none from the
    // rows before.
    AlertSettings Read() const { return ReadAlertSettings(registry, ','); }

    // The registry refers to the store and the environment, so both must be declared before it.
    MemorySettingsStore store;
    FixedEnvironment environment;
    Registry registry{store, environment, ','};
    TempDir dir;
};

struct GapCase {
    const char* text;
    // Empty both for a blank text, which just leaves the rule off, and for a refused one; only
    // refusal tells them apart.
    std::optional<double> gap;
    const char* refusal;  // UTF-8; empty when taken
};

TEST_F(AlertSettingsTest, NothingStoredIsEveryRuleOffAndTheDesktopOn) {
    const AlertSettings s = Read();
    EXPECT_FALSE(s.rules.AnyOn());
    // A hold of 2 is there even with nothing stored, and does not count as a rule being on.
    EXPECT_EQ(s.rules.hold, 2);
    EXPECT_TRUE(s.desktop);
    EXPECT_TRUE(s.webhook.empty());
    EXPECT_TRUE(s.command.empty());
    EXPECT_TRUE(s.refusals.empty());
    // Descriptions are compared as UTF-8, while refusals are in 1251 and need To1251 in the
    // expected text. The desktop is on here, yet with no rule on the answer is a plain "none".
    EXPECT_EQ(DescribeAlerts(s, ',', true), "нет");
}

TEST_F(AlertSettingsTest, GapTextsAreTakenOrRefusedWithTheReason) {
    // Both separators are taken although the registry was given a comma, and blanks around the
    // number are dropped. The limits 0 and 100 are themselves allowed.
    const std::vector<GapCase> cases = {
        {"1.5", 1.5, ""},
        {"1,5", 1.5, ""},
        {" 0 ", 0.0, ""},
        {"100", 100.0, ""},
        {"", std::nullopt, ""},
        {"abc", std::nullopt, "Gap: не число: abc"},
        {"1,5%", std::nullopt, "Gap: не число: 1,5%"},
        {"-0.5", std::nullopt, "Gap: разрыв не может быть отрицательным"},
        {"100.01", std::nullopt, "Gap: разрыв не может быть больше 100"},
    };
    for (const GapCase& c : cases) {
        Text(kAlertGapName, c.text);
        const AlertSettings s = Read();
        EXPECT_EQ(s.rules.gap, c.gap) << c.text;
        if (*c.refusal)
            EXPECT_EQ(s.refusals, std::vector<std::string>{To1251(c.refusal)}) << c.text;
        else
            EXPECT_TRUE(s.refusals.empty()) << c.text;
    }
}

TEST_F(AlertSettingsTest, WebhookUrlsThatDoNotParseOrHaveAnotherSchemeAreRefused) {
    // A text without a scheme counts as not parsed, whereas ftp parses and is refused by its name.
    // The other refused rows lack a host, have a port above 65535 or an empty one, or hold a space
    // in the host.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:8080/hook?x=1", ""},
        {"HTTPS://hooks.example/a/b", ""},
        {"https://[::1]:8443/", ""},
        {"ftp://files.example/in", "Webhook: неизвестная схема «ftp», нужна http или https"},
        {"hooks.example/in", "Webhook: адрес не разобран: hooks.example/in"},
        {"http://", "Webhook: адрес не разобран: http://"},
        {"http://host:99999/", "Webhook: адрес не разобран: http://host:99999/"},
        {"http://host:/", "Webhook: адрес не разобран: http://host:/"},
        {"http://a b/", "Webhook: адрес не разобран: http://a b/"},
    };
    // User, password, path and query are left out; the dots say that something followed the host.
    // A bare slash, as below, leaves no dots.
    EXPECT_EQ(ShownWebhook("https://u:p@hooks.example:8443/api/T0KEN?x=1"),
              "https://hooks.example:8443/...");
    EXPECT_EQ(ShownWebhook("http://127.0.0.1:9/"), "http://127.0.0.1:9");
    for (const auto& [url, refusal] : cases) {
        Text(kAlertWebhookName, url);
        const AlertSettings s = Read();
        if (refusal.empty()) {
            EXPECT_EQ(s.webhook, url);
            EXPECT_TRUE(s.refusals.empty()) << url;
        } else {
            EXPECT_TRUE(s.webhook.empty()) << url;
            EXPECT_EQ(s.refusals, std::vector<std::string>{To1251(refusal)}) << url;
        }
    }
}

TEST_F(AlertSettingsTest, CommandsThatAreMissingOrCannotRunAreRefused) {
    const std::string plain = dir.file("plain.txt");
    WriteFile(plain, "not a program\n");
    const std::string script = dir.file("tell.sh");
    WriteFile(script, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    // Only the first word is checked, and the refusal names it without the arguments. A folder is
    // refused too, although its execute bit is set. The paths go in unquoted, so the temporary
    // folder's name must hold no blanks.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {script + " --to 'a b'", ""},
        {"true", ""},
        {dir.file("missing") + " x", "Command: нет такой программы: " + dir.file("missing")},
        {"no-such-program-here", "Command: нет такой программы: no-such-program-here"},
        {plain, "Command: не исполняемый файл: " + plain},
        {dir.path(), "Command: не исполняемый файл: " + dir.path()},
    };
    for (const auto& [command, refusal] : cases) {
        Text(kAlertCommandName, command);
        const AlertSettings s = Read();
        if (refusal.empty()) {
            EXPECT_EQ(s.command, command);
            EXPECT_TRUE(s.refusals.empty()) << command;
        } else {
            EXPECT_TRUE(s.command.empty()) << command;
            EXPECT_EQ(s.refusals, std::vector<std::string>{To1251(refusal)}) << command;
        }
    }
}

TEST(SplitCommand, QuotesAndBackslashesGroupAndNothingElseIsSpecial) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(SplitCommand("  /bin/prog  a\tb  "), (Words{"/bin/prog", "a", "b"}));
    // Inside double quotes a backslash keeps the next quote, outside it keeps a blank, and a pair
    // of quotes with nothing between them is still a word.
    EXPECT_EQ(SplitCommand("p 'a b' \"c \\\" d\" e\\ f ''"),
              (Words{"p", "a b", "c \" d", "e f", ""}));
    EXPECT_EQ(SplitCommand("p $(id) `id` ;|&> * ~"),
              (Words{"p", "$(id)", "`id`", ";|&>", "*", "~"}));
    EXPECT_EQ(SplitCommand("p 'it\"s'"), (Words{"p", "it\"s"}));
    EXPECT_TRUE(SplitCommand("   ").empty());
}

TEST_F(AlertSettingsTest, StoredRulesAndOptionsForOneRun) {
    Dword(kAlertLeadName, 1);
    Dword(kAlertHoldName, 3);
    Text(kAlertGapName, "1,5");
    Dword(kAlertBrokenName, 4);
    Dword(kAlertDesktopName, 0);
    Text(kAlertWebhookName, "http://127.0.0.1:9/hook");
    AlertSettings s = Read();
    EXPECT_TRUE(s.rules.lead);
    EXPECT_EQ(s.rules.hold, 3);
    EXPECT_EQ(s.rules.gap, 1.5);
    EXPECT_EQ(s.rules.broken, 4);
    EXPECT_FALSE(s.desktop);
    // Log trouble is listed though no value was stored for it, and the desktop is missing because
    // it was stored as 0.
    EXPECT_EQ(DescribeAlerts(s, ',', true),
              "смена лидера (подряд 3), разрыв 1,5, обрыв после опросов подряд: 4, лог не "
              "пишется; куда: стандартный вывод, webhook http://127.0.0.1:9/...");

    ParsedCommandLine parsed;
    parsed.options = {"--alert-hold", "--alert-gap", "--alert-broken", "--webhook"};
    parsed.values = {{"--alert-hold", "0"},
                     {"--alert-gap", "0.25"},
                     {"--alert-broken", "2"},
                     {"--webhook", "gopher://x/"}};
    ApplyAlertOptions(parsed, s);
    EXPECT_EQ(s.rules.hold, 3);  // refused, the stored one stays
    EXPECT_EQ(s.rules.gap, 0.25);
    EXPECT_EQ(s.rules.broken, 2);
    EXPECT_TRUE(s.webhook.empty());  // the option's place is taken even when refused
    // A refusal starts with the option's name here, and with the stored value's name when it comes
    // from the registry.
    EXPECT_EQ(s.refusals, (std::vector<std::string>{
                              To1251("--alert-hold: нужно не меньше 1"),
                              To1251("--webhook: неизвестная схема «gopher», нужна http или "
                                     "https")}));

    // What the dialog stores reads back the same.
    s.refusals.clear();
    s.command = "true --token S3CRET";
    // Just the program is shown, so the token among its arguments stays out of the description.
    EXPECT_EQ(DescribeAlerts(s, ',', true),
              "смена лидера (подряд 3), разрыв 0,25, обрыв после опросов подряд: 2, лог не "
              "пишется; куда: стандартный вывод, команда true");
    WriteAlertSettings(registry, s, ',');
    // The first values are still in the registry, so this also shows that writing replaces them:
    // the gap goes from 1.5 to 0.25 and broken from 4 to 2.
    const AlertSettings back = Read();
    EXPECT_EQ(back.rules.gap, 0.25);
    EXPECT_EQ(back.rules.broken, 2);
    EXPECT_EQ(back.command, "true --token S3CRET");
    EXPECT_FALSE(back.desktop);
}

TEST_F(AlertSettingsTest, AHoldOfZeroIsRefused) {
    Dword(kAlertHoldName, 0);
    const AlertSettings s = Read();
    // With no earlier value to keep, a refused hold falls back to the default.
    EXPECT_EQ(s.rules.hold, 2);
    EXPECT_EQ(s.refusals, std::vector<std::string>{To1251("Hold: нужно не меньше 1")});
}

}  // namespace
