#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/AlertRules.h"
#include "support/CommandLine.h"
#include "support/Registry.h"

// Where the alerts' settings live, under HKEY_CURRENT_USER, and their value names.
inline constexpr char kAlertSettingsKey[] = "Software\\Kordaxi\\Alerts";
inline constexpr char kAlertLeadName[] = "Lead";        // dword 0/1
inline constexpr char kAlertHoldName[] = "Hold";        // dword, 2 when none
inline constexpr char kAlertGapName[] = "Gap";          // text, "." or ","; empty is off
inline constexpr char kAlertBrokenName[] = "Broken";    // dword N, 0 is off
inline constexpr char kAlertDesktopName[] = "Desktop";  // dword 0/1, 1 when none
inline constexpr char kAlertWebhookName[] = "Webhook";  // text URL
inline constexpr char kAlertCommandName[] = "Command";  // text: a program and its arguments

// The rules and the channels in force. A value that was refused leaves its rule or channel
// off and says why in refusals (Windows-1251, one line each, the setting or option named).
struct AlertSettings {
    AlertRuleSettings rules;
    bool desktop = true;
    std::string webhook;
    std::string command;
    std::vector<std::string> refusals;
};

// Each check gives the reason it refuses, or nothing. name is what the reason names.
// Gap: a number with "." or ",", from 0 to 100; empty text is off.
std::optional<std::string> CheckGapText(std::string_view name, std::string_view text,
                                        std::optional<double>& gap);
// An http:// or https:// URL with a host, an optional port from 1 to 65535 and a path. The
// reason names the URL with its user information as ***.
std::optional<std::string> CheckWebhookUrl(std::string_view name, std::string_view url);
// A program (a path, or a name found on PATH) that exists and may be run, and its arguments.
std::optional<std::string> CheckCommand(std::string_view name, std::string_view command);

// The command's words: blanks part them; '...' keeps everything inside as it stands, "..." too
// except that \" and \\ stand for " and \; outside quotes \ keeps the next character. No shell
// ever sees them, so $, `, ;, |, * and the like are plain characters.
std::vector<std::string> SplitCommand(std::string_view command);
// The program's path as it will be run: as given when it holds a "/", else found on PATH.
std::string FindProgram(const std::string& program);

// The URL as it may be shown: scheme, host and port only, since the path and the query of a
// chat's webhook often hold its secret token ("https://hooks.example/...").
std::string ShownWebhook(std::string_view url);

AlertSettings ReadAlertSettings(const Registry& registry, char decimalSeparator);
void WriteAlertSettings(Registry& registry, const AlertSettings& settings, char decimalSeparator);

// The command-line options take the settings' place for one run: --alert-lead, --alert-hold N,
// --alert-gap PCT, --alert-broken N, --webhook URL, --alert-command PATH.
void ApplyAlertOptions(const ParsedCommandLine& parsed, AlertSettings& settings);
// The options for Kordaxi's table.
std::vector<ProgramOption> AlertProgramOptions();

// "смена лидера (подряд 2), разрыв 1,5, обрыв после опросов подряд: 3, лог не пишется; куда:
// стандартный вывод, webhook https://host/..., команда PROGRAM", or "нет" when every rule is
// off; for the start line (UTF-8).
std::string DescribeAlerts(const AlertSettings& settings, char decimalSeparator, bool headless);
