#include "support/UrlParts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "alerts/AlertSettings.h"
#include "export/MetricsHttp.h"
#include "poller/FetchTexts.h"
#include "tests/common/JoinUrl.h"

namespace {

// What each reader of a URL or an authority makes of one text. The password of every row that
// has one is "s3cret", so that no output may hold it.
struct Row {
    const char* text;
    // The host setting: what is connected to, nullptr when nothing is asked.
    const char* host = nullptr;
    int port = 0;
    const char* refusal = "";     // why it is refused; "" when it is not
    const char* shown = nullptr;  // the setting as shown; the text itself when null
    // The webhook setting: taken or not, and as it is shown.
    bool webhook = false;
    const char* shownWebhook = "...";
    // The metrics address, "host port"; nullptr when it is refused.
    const char* metrics = nullptr;
};

constexpr char kBadPort[] = "порт не число от 1 до 65535";
constexpr char kUserInfo[] = "данные пользователя (user:password@) с запросом не посылаются";

const Row kRows[] = {
    // The bare form.
    {.text = "contest.example", .host = "contest.example", .port = 80},
    {.text = " 127.0.0.1:81 ", .host = "127.0.0.1", .port = 81, .metrics = "127.0.0.1 81"},
    {.text = "9464", .host = "9464", .port = 80, .metrics = "127.0.0.1 9464"},
    {.text = "[::1]:8080", .host = "::1", .port = 8080, .metrics = "::1 8080"},
    {.text = "::1", .host = "::1", .port = 80},
    {.text = "127.0.0.1:0", .refusal = kBadPort},
    {.text = "127.0.0.1:65536", .refusal = kBadPort},
    {.text = "127.0.0.1:80a", .refusal = kBadPort},
    {.text = "127.0.0.1:99999999999999999999", .refusal = kBadPort},
    {.text = "host:", .refusal = "порт пуст"},
    {.text = "[::1]:", .refusal = "порт пуст"},
    {.text = "[::1", .refusal = "у адреса IPv6 нет закрывающей ']'"},
    {.text = "[::1]80", .refusal = "за адресом IPv6 идёт не порт"},
    // Names no host: the fetch fails as a host that is not found, as it always did.
    {.text = ":80"},
    {.text = "[]:80"},
    {.text = "user:s3cret@127.0.0.1", .refusal = kUserInfo, .shown = "***@127.0.0.1"},
    {.text = "user:s3cret@127.0.0.1:8080", .refusal = kUserInfo, .shown = "***@127.0.0.1:8080"},
    {.text = "s3cret@host", .refusal = kUserInfo, .shown = "***@host"},
    // URLs.
    {.text = "https://hooks.example:8443/T0KEN",
     .host = "hooks.example",
     .port = 8443,
     .webhook = true,
     .shownWebhook = "https://hooks.example:8443/..."},
    {.text = "HTTP://[::1]:8080",
     .host = "::1",
     .port = 8080,
     .webhook = true,
     .shownWebhook = "HTTP://[::1]:8080"},
    {.text = "http://contest.example#frag@x",
     .host = "contest.example",
     .port = 80,
     .webhook = true,
     .shownWebhook = "http://contest.example/..."},
    {.text = "http://user:s3cret@host:8080/x?y#z",
     .refusal = kUserInfo,
     .shown = "http://***@host:8080/x?y#z",
     .webhook = true,
     .shownWebhook = "http://host:8080/..."},
    {.text = "https://a:s3cret@b@host/",
     .refusal = kUserInfo,
     .shown = "https://***@host/",
     .webhook = true,
     .shownWebhook = "https://host"},
    {.text = "http://u:s3cret@host:99999/",
     .refusal = kUserInfo,
     .shown = "http://***@host:99999/",
     .shownWebhook = "http://host:99999"},
    {.text = "http://host:0/", .refusal = kBadPort, .shownWebhook = "http://host:0"},
    {.text = "http://host:/", .refusal = "порт пуст", .shownWebhook = "http://host:"},
    {.text = "http://::1/",
     .refusal = "адресу IPv6 в URL нужны скобки, [::1]",
     .shownWebhook = "http://::1"},
    {.text = "https://:443", .refusal = "в нём нет узла", .shownWebhook = "https://:443"},
    {.text = "ftp://host/",
     .refusal = "схема \"ftp\" не http и не https",
     .shownWebhook = "ftp://host"},
    {.text = "https:/host", .refusal = "адрес URL начинается с http:// или https://"},
    {.text = "http://a b/",
     .refusal = "в имени узла знак, которого URL там не допускает",
     .shownWebhook = "http://a b"},
};

class UrlReaders : public ::testing::TestWithParam<Row> {};

TEST_P(UrlReaders, EveryReaderTakesTheTextAlike) {
    const Row& row = GetParam();
    const std::string_view text = row.text;

    const HostSetting setting = ParseHostSetting(text);
    EXPECT_EQ(setting.ok, row.host != nullptr);
    if (row.host) {
        EXPECT_EQ(setting.host, row.host);
        EXPECT_EQ(setting.port, row.port);
    }
    EXPECT_EQ(setting.refusal, row.refusal);
    const std::string shown = ShownSetting(text);
    EXPECT_EQ(shown, row.shown ? row.shown : row.text);

    const std::optional<std::string> webhookRefusal = CheckWebhookUrl("Webhook", text);
    EXPECT_EQ(!webhookRefusal, row.webhook) << webhookRefusal.value_or("");
    EXPECT_EQ(ShownWebhook(text), row.shownWebhook);

    const std::optional<MetricsAddress> metrics = ParseMetricsAddress(text);
    EXPECT_EQ(metrics ? metrics->host + " " + std::to_string(metrics->port) : "",
              row.metrics ? row.metrics : "");

    // A password never reaches what is shown of the text, whichever reader shows it.
    for (const std::string& out :
         {shown, RefusalText(text, setting), ShownWebhook(text), webhookRefusal.value_or("")})
        EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Table, UrlReaders, ::testing::ValuesIn(kRows));

TEST(UrlPartsSplit, AUrlIsTakenApartAndJoinedAgainByteForByte) {
    const struct {
        const char* text;
        const char* scheme;
        const char* userInfo;  // nullptr when none
        const char* hostPort;
        const char* path;
        const char* fragment;  // nullptr when none
    } cases[] = {
        {"https://u:p@h:1/a?b#c", "https", "u:p", "h:1", "/a?b", "c"},
        {"http://h", "http", nullptr, "h", "", nullptr},
        {"http://@h?q", "http", "", "h", "?q", nullptr},
        {"x://a@b@c#d@e/f", "x", "a@b", "c", "", "d@e/f"},
        {"://h/", "", nullptr, "h", "/", nullptr},
        {"a://b://c", "a", nullptr, "b:", "//c", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<UrlParts> parts = SplitUrl(c.text);
        ASSERT_TRUE(parts) << c.text;
        EXPECT_EQ(parts->scheme, c.scheme) << c.text;
        EXPECT_EQ(parts->hasUserInfo, c.userInfo != nullptr) << c.text;
        EXPECT_EQ(parts->userInfo, c.userInfo ? c.userInfo : "") << c.text;
        EXPECT_EQ(parts->hostPort, c.hostPort) << c.text;
        EXPECT_EQ(parts->path, c.path) << c.text;
        EXPECT_EQ(parts->hasFragment, c.fragment != nullptr) << c.text;
        EXPECT_EQ(parts->fragment, c.fragment ? c.fragment : "") << c.text;
        EXPECT_EQ(JoinUrl(*parts), c.text);
    }
    EXPECT_FALSE(SplitUrl("host:80"));
    EXPECT_FALSE(SplitUrl("https:/host"));
    EXPECT_EQ(SchemeEnd("https:/host"), 5u);
    EXPECT_EQ(SchemeEnd("host:80/x"), std::string_view::npos);
    EXPECT_EQ(SchemeEnd("1ab://h"), std::string_view::npos);
    EXPECT_EQ(SchemeEnd("a+b.c-d://h"), 7u);
}

}  // namespace
