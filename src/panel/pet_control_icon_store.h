// The control panel's icons: one sheet of 4 x 4 square cells, "action-icons-v1.png" among the
// application's resources, read once; each cell is cut into a 64 x 64 image on first use and
// kept for the rest of the run. Cell i is column i mod 4 from the left, row i / 4 from the top.
// Main thread only.
#pragma once

#include <QImage>
#include <filesystem>
#include <map>
#include <optional>

namespace velvo {

inline constexpr int petControlIconSide = 64;
inline constexpr int petControlIconCellCount = 16;
// Cells that are not an action's.
inline constexpr int petControlScenePlaceholderIcon = 13;
inline constexpr int petControlSettingsIcon = 14;
inline constexpr int petControlLibraryIcon = 15;

// Cell `index` of `sheet` scaled to 64 x 64; a null image for an index outside 0…15 or a sheet
// without area.
QImage cutPetControlIconCell(const QImage& sheet, int index);

class PetControlIconSheet {
public:
    explicit PetControlIconSheet(std::filesystem::path sheetFile);

    // The icon of a cell, the same object on every call; none for an index outside 0…15 or
    // when the sheet is missing or unreadable. A call that gives none caches nothing.
    const QImage* image(int index);
    std::size_t cachedCount() const { return cache_.size(); }

    // The application's sheet, in its resources folder.
    static PetControlIconSheet& shared();

private:
    std::filesystem::path sheetFile_;
    std::optional<QImage> sheet_; // loaded on first use; a null image when it could not be read
    std::map<int, QImage> cache_;
};

namespace PetControlIconStore {
// The application's icon of a cell (see PetControlIconSheet::image).
const QImage* image(int index);
} // namespace PetControlIconStore

} // namespace velvo
