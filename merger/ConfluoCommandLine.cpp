#include "merger/ConfluoCommandLine.h"

CommandLineSpec ConfluoCommandLine() {
    CommandLineSpec spec;
    spec.program = "Confluo";
    spec.version = KORDAXI_VERSION;
    spec.synopsis = {"[FILE.log...]", "--merge FILE..."};
    spec.usage = "[FILE.log...] | --merge FILE...";
    spec.description =
        "Merges logs of the vote contest poller into a new Kordaxi_Project_delta.log in the\n"
        "working folder, ordered by date and time with repeats dropped, and opens logs in the\n"
        "delta chart. Without an option it shows its window on the logs of the working folder,\n"
        "and each FILE.log named opens in the chart.";
    spec.options = {{"--merge",
                     "merge the named logs into the working folder's delta log, without a "
                     "window;\nexit 0 when it is in place, 1 when a file or a line cannot be "
                     "read\n(the delta log is then unchanged)"}};
    spec.takesFiles = true;
    return spec;
}
