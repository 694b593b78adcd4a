#pragma once

#include <string>
#include <string_view>

#include "sample/minime.h"

inline constexpr const char* kMainLogName = "Kordaxi_Project.log";
inline constexpr const char* kDeltaLogName = "Kordaxi_Project_delta.log";

// "Дата<TAB>Время<TAB>" and the five names, CR LF; Windows-1251 bytes.
std::string_view HeaderLine();

// Main log: stamp, TAB, the five percentages in "#0.00" joined by TAB, CR LF.
std::string MainLogLine(std::string_view stamp, const minime& sample, char decimalSeparator);
std::string MainLogLine(std::string_view stamp, std::string_view formattedLine);

// Delta log: stamp, then TAB and each percentage in the general form, CR LF.
std::string DeltaLogLine(std::string_view stamp, const minime& sample, char decimalSeparator);

// A delta-log line stamped with the sample's own date and time (the merge writes these).
void AppendStampedDeltaLine(std::string& out, const minime& sample, char decimalSeparator);

// Writes one line of a log, whole or not at all, under the log lock (waiting for it): the
// header first when the log is empty, then the line. False, with error (when given) saying why,
// when the line could not be written; nothing of it is then in the file. A program that must
// not wait, or must not lose the line, uses a LogAppender.
bool AppendLogLine(const std::string& logName, std::string_view line, std::string* error = nullptr);
