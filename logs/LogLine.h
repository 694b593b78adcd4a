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
