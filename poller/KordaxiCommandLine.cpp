/*
 * Describes the program's command line as data: its name, version, forms of call, description and
 * options. Nothing is parsed or checked here, and the spec is built anew on each call, with the
 * poller's own options first and the alert options after them.
 */
#include "poller/KordaxiCommandLine.h"

#include "alerts/AlertSettings.h"

CommandLineSpec KordaxiCommandLine() {
    CommandLineSpec spec;
    spec.program = "Kordaxi";
    spec.version = KORDAXI_VERSION;
    // The empty first form is the call without options, which opens the window.
    spec.synopsis = {"", "--headless [--metrics [ADDR:]PORT] [--metrics-file PATH] [ALERT OPTIONS]",
                     "--test-alert [ALERT OPTIONS]"};
    spec.usage =
        "[--headless [--metrics [ADDR:]PORT] [--metrics-file PATH] | --test-alert] [ALERT OPTIONS]";
    spec.description =
        "Опрашивает страницу результатов голосования (настройка \"host\" или KORDAXI_HOST)\n"
        "каждые несколько секунд (настройка \"timer\") и пишет каждое показание в\n"
        "Kordaxi_Project.log, а каждое изменение в Kordaxi_Project_delta.log рабочей папки.\n"
        "Без параметров показывает окно и сидит в области уведомлений.\n"
        "Оповещения выключены, пока не включено правило: в настройках\n"
        "Software\\Kordaxi\\Alerts (\"Lead\", \"Hold\", \"Gap\", \"Broken\", \"Desktop\",\n"
        "\"Webhook\", \"Command\") или на один запуск параметрами ниже.";
    // The names are also lookup keys: RunHeadless asks for "--metrics" and "--metrics-file" by the
    // same text, so a name changed here must change there too. The third field names the option's
    // value; --headless and --test-alert have none.
    spec.options = {{"--headless",
                     "опрашивать и писать логи без окна, значка и дисплея, до SIGTERM,\n"
                     "SIGINT или SIGHUP (сигнал, пропускаемый с запуска, как под nohup,\n"
                     "пропускается и дальше)"},
                    {"--test-alert",
                     "послать одно проверочное оповещение во все заданные каналы и выйти:\n"
                     "0, когда каждый его принял, 1 с названной ошибкой"},
                    {"--metrics",
                     "с --headless: отдавать GET /metrics для Prometheus на порту PORT адреса\n"
                     "127.0.0.1 или IP-адреса ADDR ([::1] для IPv6); выход с 1 при запуске,\n"
                     "когда порт не занять",
                     "[ADDR:]PORT"},
                    {"--metrics-file",
                     "с --headless: после каждого опроса записывать тот же текст метрик в\n"
                     "PATH, целиком заменяя файл, для сборщика textfile у node_exporter",
                     "PATH"}};
    // Taken by non-const reference so that each option can be moved into the spec instead of
    // copied.
    for (ProgramOption& option : AlertProgramOptions())
        spec.options.push_back(std::move(option));
    return spec;
}
