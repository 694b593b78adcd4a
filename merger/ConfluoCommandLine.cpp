/*
 * Builds the table of what the program accepts on its command line: name, version, call forms,
 * description and options with their help. It only fills in a CommandLineSpec and returns it;
 * nothing is parsed or checked here.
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
    // The synopsis forms again, joined by bars and with the chart's optional parts cut to [...],
    // so a new form has to go into both.
    spec.usage =
        "[FILE.log...] | --merge FILE... | --export csv|openmetrics [-o OUT] FILE... | "
        "--chart FILE.log --png OUT.png [...]";
    spec.description =
        "Merges logs of the vote contest poller into a new Kordaxi_Project_delta.log in the\n"
        "working folder, ordered by date and time with repeats dropped, and opens logs in the\n"
        "delta chart. Without an option it shows its window on the logs of the working folder,\n"
        "and each FILE.log named opens in the chart.";
    // An entry is the flag, its help and, where the flag takes a value, that value's name. --merge
    // has no third string because its logs come as plain file arguments. Ranges and defaults such
    // as 5 to 150 (30) are only words here, so a changed limit must be changed in the text too.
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
        {"-o", "with --export: into OUT, replaced whole, instead of standard output", "OUT"},
        {"--chart",
         "draw the log's chart as the chart window does, without a display, into the\n"
         "PNG file --png names; exit 1 when the log or the file cannot be had",
         "FILE.log"},
        {"--png", "with --chart: the picture's file, replaced whole", "OUT.png"},
        {"--time", "with --chart: the time axis, as the window's check box"},
        {"--hour-width", "with --chart --time: pixels an hour, 5 to 150 (30)", "N"},
        {"--size", "with --chart: the chart area in pixels (the window's own when not given)",
         "WxH"},
        {"--at", "with --chart: scrolled to the oldest or the newest samples (newest)",
         "oldest|newest"}};
    // Allows arguments without a flag: logs to open, or the inputs of --merge and --export.
    spec.takesFiles = true;
    return spec;
}
