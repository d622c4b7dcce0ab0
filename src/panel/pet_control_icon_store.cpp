/*
 * Turns one picture holding sixteen icons into separate small images, handed out by pointer. A
 * request goes from the free function to the shared sheet object, which looks in its cache, loads
 * the picture if it has not tried yet, has the cell cut and stores the result.
 */
#include "panel/pet_control_icon_store.h"

#include "platform/paths.h"

#include <QPainter>

namespace velvo {

QImage cutPetControlIconCell(const QImage& sheet, int index) {
    if (index < 0 || index >= petControlIconCellCount || sheet.isNull()) {
        return {};
    }
    // The sheet's size in points: a sheet made for a dense screen counts its pixels at its ratio.
    const double ratio = sheet.devicePixelRatio() > 0 ? sheet.devicePixelRatio() : 1;
    const double width = sheet.width() / ratio;
    const double height = sheet.height() / ratio;
    if (!(width > 0) || !(height > 0)) {
        return {};
    }
    const double cellWidth = width / 4;
    const double cellHeight = height / 4;
    // The source rectangle is in pixels, so the point sizes are multiplied by the ratio again. For
    // a 512-pixel sheet at ratio 2 a cell is 64 points, and index 6 (column 2, row 1) starts at
    // pixel (256, 128) and is 128 pixels wide.
    const QRectF source(cellWidth * (index % 4) * ratio, cellHeight * (index / 4) * ratio,
                        cellWidth * ratio, cellHeight * ratio);
    QImage cell(petControlIconSide, petControlIconSide, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Drawing from a copy at ratio 1 makes the source rectangle count in plain pixels and leaves
    // the caller's sheet as it was.
    QImage plain = sheet;
    plain.setDevicePixelRatio(1);
    painter.drawImage(QRectF(0, 0, petControlIconSide, petControlIconSide), plain, source);
    painter.end();
    return cell;
}

PetControlIconSheet::PetControlIconSheet(std::filesystem::path sheetFile)
    : sheetFile_(std::move(sheetFile)) {}

const QImage* PetControlIconSheet::image(int index) {
    if (const auto found = cache_.find(index); found != cache_.end()) {
        return &found->second;
    }
    if (index < 0 || index >= petControlIconCellCount) {
        return nullptr;
    }
    // A failed load also fills sheet_, with a null image, so the file is not read again and later
    // calls give null.
    if (!sheet_) {
        sheet_ = QImage(QString::fromStdString(sheetFile_.string()));
    }
    QImage cell = cutPetControlIconCell(*sheet_, index);
    if (cell.isNull()) {
        return nullptr;
    }
    // A std::map does not move its elements on insertion, so pointers handed out earlier stay
    // valid as more cells are added.
    return &cache_.emplace(index, std::move(cell)).first->second;
}

PetControlIconSheet& PetControlIconSheet::shared() {
    static PetControlIconSheet sheet(platform::resourcesDirectory() / "action-icons-v1.png");
    return sheet;
}

namespace PetControlIconStore {
const QImage* image(int index) {
    return PetControlIconSheet::shared().image(index);
}
} // namespace PetControlIconStore

} // namespace velvo
