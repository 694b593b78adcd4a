#pragma once

#include <memory>

// One reading of the standings: the five percentages and the GMT moment it was taken at.
// Fields are public and follow the contestant table's order.
class minime {
  public:
    double P1 = 0;
    double P2 = 0;
    double P3 = 0;
    double P4 = 0;
    double P5 = 0;
    double XDATE = 0;  // whole days since 30.12.1899
    double XTIME = 0;  // fraction of a day

    // True when at least one percentage differs; the stamp takes no part.
    bool IsDX(const minime& withwhat) const;

    // Percentage by contestant index 1 to 5; any other index gives P5, like the name table.
    double P(int index) const;
    void SetP(int index, double value);
};

// Samples are shared once handed over and never changed afterwards.
using SamplePtr = std::shared_ptr<const minime>;
