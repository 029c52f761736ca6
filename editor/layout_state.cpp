#include "editor/layout_state.h"

namespace colour_table {

// Entries the table's text styles choose; the others are black and clear.
ui::Color entry(int index) {
    switch (index) {
        case 0: return {255, 96, 0, 255};
        case 1: return {0, 0, 0, 0};
        case 2: return {255, 255, 255, 0};
        case 9: return {255, 255, 255, 128};
        case 10: return {0, 0, 0, 255};
        case 11: return {0, 0, 0, 255};
        default: return {0, 0, 0, 0};
    }
}

}  // namespace colour_table
