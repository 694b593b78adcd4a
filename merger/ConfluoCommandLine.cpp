#include "merger/ConfluoCommandLine.h"

CommandLineSpec ConfluoCommandLine() {
    CommandLineSpec spec;
    spec.program = "Confluo";
    spec.version = KORDAXI_VERSION;
    spec.synopsis = {"[FILE.log...]", "--merge FILE...",
                     "--export csv|openmetrics [-o OUT] FILE..."};
    spec.usage = "[FILE.log...] | --merge FILE... | --export csv|openmetrics [-o OUT] FILE...";
    spec.description =
        "Merges logs of the vote contest poller into a new Kordaxi_Project_delta.log in the\n"
        "working folder, ordered by date and time with repeats dropped, and opens logs in the\n"
        "delta chart. Without an option it shows its window on the logs of the working folder,\n"
        "and each FILE.log named opens in the chart.";
    spec.options = {
        {"--merge",
         "merge the named logs into the working folder's delta log, without a "
         "window;\nexit 0 when it is in place, 1 when a file or a line cannot be "
         "read\n(the delta log is then unchanged)"},
        {"--export",
         "write the samples a merge of the named logs keeps, in its order, as CSV\n"
         "(UTF-8, ISO 8601 UTC times) or OpenMetrics (for promtool's backfill),\n"
         "without a window and without writing a log; exit 0 when all is out,\n"
         "1 when a file or a line cannot be read (nothing is then written)",
         "FORMAT"},
        {"-o", "with --export: into OUT, replaced whole, instead of standard output", "OUT"}};
    spec.takesFiles = true;
    return spec;
}
