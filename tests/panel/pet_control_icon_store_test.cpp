// The icon sheet: each of the sixteen cells is cut from the right place, a missing sheet gives
// no icon and leaves nothing cached.
#include "panel/pet_control_icon_store.h"

#include "support/x_session.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace velvo {
namespace {

// A sheet whose cell i is filled with a colour that names i.
QColor cellColor(int index) {
    // Over the indexes 0 to 15 red runs from 10 to 235 and green from 200 down to 50, so both stay
    // in range. Red differs in each cell, which makes a cut from the wrong place visible. Cell 5,
    // for example, is (60, 150, 60).
    return QColor(10 + index * 15, 200 - index * 10, (index % 4) * 60);
}

QImage makeSheet(int cellSide) {
    QImage sheet(cellSide * 4, cellSide * 4, QImage::Format_ARGB32);
    for (int i = 0; i < 16; ++i) {
        // The index counts along the rows: cell 5 is column 1, row 1, and with a side of 64 starts
        // at (64, 64). QRect's bottom() and right() name the last pixel inside, which is why both
        // loops run with <=.
        const QRect cell((i % 4) * cellSide, (i / 4) * cellSide, cellSide, cellSide);
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                sheet.setPixelColor(x, y, cellColor(i));
            }
        }
    }
    // A marker in the top-left pixel of cell 5, to see that cells are copied one to one.
    sheet.setPixelColor(cellSide, cellSide, Qt::white);
    return sheet;
}

class IconSheetTest : public ::testing::Test {
protected:
    std::filesystem::path writeSheet(int cellSide) {
        const auto file = std::filesystem::path(directory.path().toStdString()) /
                          ("sheet-" + std::to_string(cellSide) + ".png");
        // PNG keeps pixels exactly, so the tests can compare colours without a tolerance. The
        // check is an EXPECT because an ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(makeSheet(cellSide).save(QString::fromStdString(file.string())));
        return file;
    }
    // The directory is removed with the fixture, so each test starts without sheets from another.
    QTemporaryDir directory;
};

class IconCellTest : public IconSheetTest, public ::testing::WithParamInterface<int> {};

TEST_P(IconCellTest, CutsTheCellFromTheTopLeftRowByRow) {
    PetControlIconSheet sheet(writeSheet(64));
    const QImage* icon = sheet.image(GetParam());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(64, 64));
    EXPECT_EQ(icon->pixelColor(32, 32), cellColor(GetParam()));
    // The far corner catches a cut that is one pixel too far right or down, which would show the
    // neighbouring cell's colour.
    EXPECT_EQ(icon->pixelColor(63, 63), cellColor(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cells, IconCellTest, ::testing::Range(0, 16));

TEST_F(IconSheetTest, SheetOf256IsCopiedOneToOne) {
    PetControlIconSheet sheet(writeSheet(64));
    const QImage* icon = sheet.image(5);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(icon->pixelColor(1, 0), cellColor(5));
}

TEST_F(IconSheetTest, SheetOf512IsScaledDownByHalf) {
    PetControlIconSheet sheet(writeSheet(128));
    const QImage* icon = sheet.image(5);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(64, 64));
    // The probe stays well away from the white marker at the cell's corner, which scaling may
    // blend into the first pixels.
    EXPECT_EQ(icon->pixelColor(40, 40), cellColor(5));
}

TEST_F(IconSheetTest, IndexesOutsideTheSheetGiveNothing) {
    PetControlIconSheet sheet(writeSheet(64));
    // 16 is the first index past the last cell.
    EXPECT_FALSE(sheet.image(16));
    EXPECT_FALSE(sheet.image(-1));
    EXPECT_EQ(sheet.cachedCount(), 0u);
}

TEST_F(IconSheetTest, AskingTwiceGivesTheSameImage) {
    PetControlIconSheet sheet(writeSheet(64));
    const QImage* first = sheet.image(7);
    // The pointers are compared, not the pixels, so an equal copy made anew would fail.
    EXPECT_EQ(sheet.image(7), first);
    EXPECT_EQ(sheet.cachedCount(), 1u);
}

TEST_F(IconSheetTest, AMissingOrUnreadableSheetGivesNoIconAndCachesNothing) {
    PetControlIconSheet missing(std::filesystem::path(directory.path().toStdString()) / "none.png");
    for (int i = 0; i < 16; ++i) {
        EXPECT_FALSE(missing.image(i)) << i;
    }
    EXPECT_EQ(missing.cachedCount(), 0u);

    const auto garbage = std::filesystem::path(directory.path().toStdString()) / "garbage.png";
    QFile file(QString::fromStdString(garbage.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing writes out the buffered bytes before the sheet reads the file.
    file.close();
    PetControlIconSheet unreadable(garbage);
    EXPECT_FALSE(unreadable.image(0));
    EXPECT_EQ(unreadable.cachedCount(), 0u);
}

TEST(IconSheetResourceTest, TheBuildShipsASheetWithEveryCell) {
    const auto file = testing::buildDirectory() / "share/velvo/action-icons-v1.png";
    ASSERT_TRUE(std::filesystem::exists(file));
    PetControlIconSheet sheet(file);
    for (int i = 0; i < 16; ++i) {
        const QImage* icon = sheet.image(i);
        ASSERT_TRUE(icon) << i;
        // Every cell draws something: not all of it is transparent.
        bool drawn = false;
        // Both loops stop at the first pixel with an alpha above 0.
        for (int y = 0; y < 64 && !drawn; ++y) {
            for (int x = 0; x < 64 && !drawn; ++x) {
                drawn = qAlpha(icon->pixel(x, y)) > 0;
            }
        }
        EXPECT_TRUE(drawn) << i;
    }
}

} // namespace
} // namespace velvo
