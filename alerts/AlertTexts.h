#pragma once

#include <string>
#include <string_view>

#include "alerts/Alert.h"
#include "sample/minime.h"

// What the alerts say: short Russian texts with the names and the percentages, in the user's
// decimal separator. Windows-1251.

// The contestant ahead of all others, 1 to 5; 0 when two or more share the top.
int LeaderOf(const minime& reading);
// The first two by percentage (the earlier in the table first on equal ones), and the gap
// between them in hundredths of a point, as the page's two decimals give it.
struct TopTwo {
    int first = 1;
    int second = 2;
    long long gapHundredths = 0;
};
TopTwo TopTwoOf(const minime& reading);

std::string LeadTitle();
std::string LeadText(const minime& reading, char decimalSeparator);
std::string GapTitle();
std::string GapText(const minime& reading, char decimalSeparator);
std::string BrokenTitle();
// fetches: how many in a row brought no reading; since: GMT time of the first of them.
std::string BrokenText(int fetches, double sinceTime, std::string_view cause);
std::string BackTitle();
std::string BackText(const minime& reading, char decimalSeparator);
std::string LogTroubleTitle();
std::string LogTroubleText(std::string_view logName, std::string_view reason);
std::string LogBackTitle();
std::string LogBackText(std::string_view logName);
std::string TestTitle();
std::string TestText();
// The cause of a fetch that reached the site but found no standings on the page.
std::string NoStandingsCause();

// "2007-09-27T19:30:00Z" for a GMT date and time value.
std::string IsoUtcText(double date, double time);
// "27.09.2007 19:30:00 GMT lead: title. text": the line the headless poller prints.
std::string AlertLine(const Alert& alert);
