// Clips with the grid that opening them gives, each worked out by hand: the
// fewest grid columns that keep a column within 30000 rows, the frames then
// spread evenly over the grid rows. The format library's grid and the
// plug-in's read start are both held to this one table.
#pragma once

#include <ostream>

#include "support/GridClip.h"

namespace testing_support {

struct GridCase {
    const char* name;
    GridClip clip; // with the grid worked out by hand
};

inline const GridCase kGridCases[] = {
    // Blocks of 256 rows: 117 to a column.
    {"h256_100_frames", {Clip(100, 320, 240, 16), 100, 1}},
    {"h256_117_frames", {Clip(117, 320, 240, 16), 117, 1}},
    {"h256_118_frames", {Clip(118, 320, 240, 16), 59, 2}},
    {"h256_300_frames", {Clip(300, 320, 240, 16), 100, 3}},
    {"h256_3000_frames", {Clip(3000, 320, 240, 16), 116, 26}},
    // Blocks of 10000 rows: 3 to a column.
    {"h10000_7_frames", {Clip(7, 20, 9000, 1000), 3, 3}},
    {"h10000_5_frames", {Clip(5, 20, 10000, 0), 3, 2}},
    // Blocks of 30000 rows: 1 to a column.
    {"h30000_2_frames", {Clip(2, 20, 29999, 1), 1, 2}},
    // Blocks of 1 row: 30000 to a column.
    {"h1_30000_frames", {Clip(30000, 20, 1, 0), 30000, 1}},
    {"h1_30001_frames", {Clip(30001, 20, 0, 1), 15001, 2}},
    {"one_frame", {Clip(1, 20, 7, 3), 1, 1}},
};

// Tests are listed by the case's name, not its bytes.
inline void PrintTo(const GridCase& c, std::ostream* out) { *out << c.name; }

} // namespace testing_support
