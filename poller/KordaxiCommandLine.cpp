/*
 * Builds the table of Kordaxi's options that the parser and --help share: the fixed texts and
 * options first, then the alert options appended from their own list. It only describes them;
 * RunHeadless is what acts on the two metrics options.
 */
#include "poller/KordaxiCommandLine.h"

#include "alerts/AlertSettings.h"

CommandLineSpec KordaxiCommandLine() {
    CommandLineSpec spec;
    spec.program = "Kordaxi";
    spec.version = KORDAXI_VERSION;
    // The empty first form is the plain run with the window. The same three forms are written
    // again in usage below, so a change to one belongs in both.
    spec.synopsis = {"", "--headless [--metrics [ADDR:]PORT] [--metrics-file PATH] [ALERT OPTIONS]",
                     "--test-alert [ALERT OPTIONS]"};
    spec.usage =
        "[--headless [--metrics [ADDR:]PORT] [--metrics-file PATH] | --test-alert] [ALERT OPTIONS]";
    spec.description =
        "Polls the vote contest's standings page (the setting \"host\", or KORDAXI_HOST) every\n"
        "few seconds (the setting \"timer\") and logs every reading to Kordaxi_Project.log and\n"
        "every change to Kordaxi_Project_delta.log in the working folder. Without an option it\n"
        "shows its window and sits in the notification area.\n"
        "Alerts are off until a rule is turned on, in the settings under\n"
        "Software\\Kordaxi\\Alerts (\"Lead\", \"Hold\", \"Gap\", \"Broken\", \"Desktop\",\n"
        "\"Webhook\", \"Command\") or, for one run, by the options below.";
    // An entry with a third string takes a value, and that string is its name in the help.
    // RunHeadless looks up "--metrics" and "--metrics-file" by these exact spellings, so a rename
    // has to reach both places.
    spec.options = {{"--headless",
                     "poll and log without a window, a tray icon or a display, until SIGTERM,\n"
                     "SIGINT or SIGHUP (one ignored at the start, as under nohup, stays ignored)"},
                    {"--test-alert",
                     "send one test alert through every channel that is set, then end: 0 when\n"
                     "each took it, 1 with the failure named"},
                    {"--metrics",
                     "with --headless: serve GET /metrics for Prometheus on PORT of 127.0.0.1,\n"
                     "or of the IP address ADDR ([::1] for IPv6); exit 1 at start when it cannot\n"
                     "be bound",
                     "[ADDR:]PORT"},
                    {"--metrics-file",
                     "with --headless: write the same metrics text into PATH after each fetch,\n"
                     "replaced whole, for node_exporter's textfile collector",
                     "PATH"}};
    // The entries are moved out of the returned list, so AlertProgramOptions has to hand over a
    // list nobody else still needs.
    for (ProgramOption& option : AlertProgramOptions())
        spec.options.push_back(std::move(option));
    return spec;
}
