/*
 * Checks the verdicts on whole messages, accepted and refused, then the way output is split into
 * lines and the wording of a failure.
 */
#include "tests/common/RussianText.h"

#include <gtest/gtest.h>

TEST(RussianText, NamesPassAndRunsOfLatinWordsFail) {
    // The row "the host ... is not asked" fails with a run of five words, since the quoted URL
    // between its halves drops out and does not break the run.
    const struct {
        const char* text;
        bool russian;
    } cases[] = {
        {"Confluo: не удалось записать out.csv: нет места на диске", true},
        {"Kordaxi: опрос http://127.0.0.1:8080/final каждые 10 с, лог Kordaxi_Project.log", true},
        {"  --merge FILE...   свести логи без окна", true},
        {"хост \"ftp://x/final\" не опрашивается: схема \"ftp\" не http и не https", true},
        {"Ошибко!, Time out", true},
        {"Лидирует Tarvelko Tolmar (31,25 %)", true},
        {"метрики для Prometheus на [::1]:9464 (GET /metrics), KORDAXI_HOST", true},
        {"ключ \"Hold\" в Software\\Kordaxi\\Alerts", true},
        {"", true},
        {"the host \"ftp://x/final\" is not asked", false},
        {"запись не удаётся (cannot write: No space left on device)", false},
        {"не удалось записать /w/a.log: No such file or directory", false},
        {"Confluo: --hour-width takes a whole number from 5 to 150", false},
        {"Ошибко!, Connection refused", false},
        {"cannot serve the metrics on 9464: Адрес уже используется", false},
    };
    // The row's text is printed on a mismatch, since the line number is the same for every row.
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<bool>(IsRussian(c.text)), c.russian) << c.text;
}

TEST(RussianText, EachLineIsCheckedOnItsOwn) {
    EXPECT_TRUE(IsRussianLines("Kordaxi: опрос Kordaxi\nConfluo: готово\n"));
    // Two lines of one Latin word each are no run.
    EXPECT_TRUE(IsRussianLines("строка word\nword строка\n"));
    const ::testing::AssertionResult r = IsRussianLines("готово\nthe export failed\n");
    // Without a failure there is no run to look for in the message, so the test stops here.
    ASSERT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("\"the export failed\""), std::string::npos)
        << r.message();
}
