// The control panel's icon sheet: 4 x 4 square cells, read row by row from the top left.
#pragma once

#include <QImage>

namespace velvo::sample_pet {

// Cells: 0 idle, 1 lookaround, 2 sleep, 3 react/petted, 4 walk, 5 observe, 6 pickup, 7 land,
// 8 stretch, 9 kiss, 10 hug, 11 hoist, 12 greet/propose/custom actions, 13 scene placeholder,
// 14 settings/quit, 15 library.
QImage paintIconSheet(int cellSide = 128);

} // namespace velvo::sample_pet
