/*
 * Compares two readings and reaches a percentage by index, P and SetP sharing one mapping.
 */
#include "sample/minime.h"

bool minime::IsDX(const minime& withwhat) const {
    // The comparison is exact: 12.5 against 12.5001 is a change.
    return P1 != withwhat.P1 || P2 != withwhat.P2 || P3 != withwhat.P3 || P4 != withwhat.P4 ||
           P5 != withwhat.P5;
}

double minime::P(int index) const {
    switch (index) {
        case 1:
            return P1;
        case 2:
            return P2;
        case 3:
            return P3;
        case 4:
            return P4;
        default:
            return P5;
    }
}

// Index 0 or 6 overwrites P5, the field P reads for it.
void minime::SetP(int index, double value) {
    switch (index) {
        case 1:
            P1 = value;
            break;
        case 2:
            P2 = value;
            break;
        case 3:
            P3 = value;
            break;
        case 4:
            P4 = value;
            break;
        default:
            P5 = value;
            break;
    }
}
