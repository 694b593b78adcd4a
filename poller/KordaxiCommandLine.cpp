#include "poller/KordaxiCommandLine.h"

CommandLineSpec KordaxiCommandLine() {
    CommandLineSpec spec;
    spec.program = "Kordaxi";
    spec.version = KORDAXI_VERSION;
    spec.synopsis = {"", "--headless"};
    spec.usage = "[--headless]";
    spec.description =
        "Polls the vote contest's standings page (the setting \"host\", or KORDAXI_HOST) every\n"
        "few seconds (the setting \"timer\") and logs every reading to Kordaxi_Project.log and\n"
        "every change to Kordaxi_Project_delta.log in the working folder. Without an option it\n"
        "shows its window and sits in the notification area.";
    spec.options = {{"--headless",
                     "poll and log without a window, a tray icon or a display, until SIGTERM or "
                     "SIGINT"}};
    return spec;
}
