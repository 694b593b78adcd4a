/*
 * Maps an index to a name; the views point at string literals, so they stay valid throughout.
 */
#include "sample/ContestantName.h"

std::string_view ContestantName(std::int32_t index) {
    switch (index) {
        case 1:
            return "Kordaxi Volimir";
        case 2:
            return "Tarvelko Tolmar";
        case 3:
            return "Kelvadov Orsen";
        case 4:
            return "Zelvarova Ingrit";
        default:
            return "Porvakin Demsar";
    }
}
