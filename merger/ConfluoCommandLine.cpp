/*
 * Builds the description of the program's command line: its name and version, the forms it can be
 * called in, the help text in Russian and the table of options. It only fills and returns a spec;
 * it parses no arguments and checks no values.
 */
#include "merger/ConfluoCommandLine.h"

CommandLineSpec ConfluoCommandLine() {
    CommandLineSpec spec;
    spec.program = "Confluo";
    spec.version = KORDAXI_VERSION;
    spec.synopsis = {"[FILE.log...]", "--merge FILE...",
                     "--export csv|openmetrics [-o OUT] FILE...",
                     "--chart FILE.log --png OUT.png [--time] [--hour-width N] [--size WxH] "
                     "[--at oldest|newest]"};
    // The same four forms as the synopsis, in one string with the chart's extras shortened to
    // [...]; a new form belongs in both.
    spec.usage =
        "[FILE.log...] | --merge FILE... | --export csv|openmetrics [-o OUT] FILE... | "
        "--chart FILE.log --png OUT.png [...]";
    spec.description =
        "Сводит логи опроса голосования в новый Kordaxi_Project_delta.log рабочей папки,\n"
        "по дате и времени, без повторов, и открывает логи в графике изменений. Без\n"
        "параметров показывает окно с логами рабочей папки; каждый названный FILE.log\n"
        "открывается в графике.";
    // A third string names the value an option takes; entries without one, such as --merge and
    // --time, are plain switches. Limits and defaults in the texts, such as 5 to 150 with 30, are
    // only words here and must follow the code that applies them.
    spec.options = {
        {"--merge",
         "свести названные логи в лог изменений рабочей папки, без окна;\n"
         "выход с 0, когда он на месте, с 1, когда файл или строка не читаются\n"
         "(лог изменений тогда не тронут)"},
        {"--export",
         "вывести показания, которые оставляет сведение названных логов, в его\n"
         "порядке, как CSV (UTF-8, время ISO 8601 UTC) или OpenMetrics (для backfill\n"
         "у promtool), без окна и без записи лога; выход с 0, когда выведено всё,\n"
         "с 1, когда файл или строка не читаются (тогда не выводится ничего)",
         "FORMAT"},
        {"-o", "с --export: в OUT, целиком заменяя его, вместо стандартного вывода", "OUT"},
        {"--chart",
         "нарисовать график лога, как окно графика, без дисплея, в файл PNG,\n"
         "названный в --png; выход с 1, когда лог или файл не даются",
         "FILE.log"},
        {"--png", "с --chart: файл рисунка, заменяется целиком", "OUT.png"},
        {"--time", "с --chart: ось времени, как флажок окна"},
        {"--hour-width", "с --chart --time: пикселей на час, от 5 до 150 (30)", "N"},
        {"--size", "с --chart: область графика в пикселях (без него как у окна)", "WxH"},
        {"--at", "с --chart: прокрутка к самым старым или самым новым показаниям (newest)",
         "oldest|newest"}};
    // The logs for --merge and --export come as plain file arguments, while --chart takes its log
    // as its own value.
    spec.takesFiles = true;
    return spec;
}
