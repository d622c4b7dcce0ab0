/*
 * Shows the pets as a one-column table with hand-painted rows. Two selections exist side by side:
 * the view's own, which a click moves, and the model's selected pet id, which decides the row
 * painted in the accent color. A click passes the guard in selectionCommand, changes the view's
 * selection and reports the row; the highlight follows only when setSelectedPetID is called.
 * selectRowQuietly moves the view's selection without that report.
 */
#include "library_window/pet_list_view.h"

#include "library_window/library_window_style.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace velvo {

PetListModel::PetListModel(QObject* parent) : QAbstractTableModel(parent) {}

void PetListModel::setPets(std::vector<PetRecord> pets) {
    // The reset makes attached views drop their selection and row state. The selected id is kept,
    // so a pet with that id is highlighted again in whatever row it now has.
    beginResetModel();
    pets_ = std::move(pets);
    endResetModel();
}

void PetListModel::setSelectedPetID(std::optional<std::string> id) {
    selectedPetID_ = std::move(id);
    // Every row is announced, since the old and the new highlighted row both need painting. An
    // empty list has no last row to name and is skipped.
    if (!pets_.empty()) {
        emit dataChanged(index(0, 0), index(static_cast<int>(pets_.size()) - 1, 0));
    }
}

// If an id occurs twice, the first row wins.
std::optional<int> PetListModel::rowOf(const std::string& petID) const {
    for (std::size_t row = 0; row < pets_.size(); ++row) {
        if (pets_[row].id == petID) {
            return static_cast<int>(row);
        }
    }
    return std::nullopt;
}

bool PetListModel::isRowSelected(int row) const {
    // The sign is checked before the cast, as a negative row would turn into a huge unsigned
    // number.
    return row >= 0 && static_cast<std::size_t>(row) < pets_.size() && selectedPetID_ &&
           *selectedPetID_ == pets_[static_cast<std::size_t>(row)].id;
}

std::optional<QImage> PetListModel::picture(int row) const {
    if (!pictures_ || row < 0 || static_cast<std::size_t>(row) >= pets_.size()) {
        return std::nullopt;
    }
    // The provider is asked at every call and nothing is stored here. The delegate calls this for
    // each row it paints, so a slow provider slows scrolling.
    return pictures_(pets_[static_cast<std::size_t>(row)]);
}

int PetListModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(pets_.size());
}

int PetListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant PetListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= pets_.size()) {
        return {};
    }
    const PetRecord& pet = pets_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(pet.name);
    case petIDRole:
        return QString::fromStdString(pet.id);
    case selectedRole:
        return isRowSelected(index.row());
    default:
        return {};
    }
}

PetRowDelegate::PetRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize PetRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {petListColumnWidth, petListRowHeight};
}

void PetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    using namespace library_style;
    // The delegate reads the selection and picture from PetListModel directly. With a proxy model
    // in between, the cast fails and the row stays blank.
    const auto* model = qobject_cast<const PetListModel*>(index.model());
    if (!model) {
        return;
    }
    const bool selected = model->isRowSelected(index.row());
    // The view uses one painter for its rows, so font, pen and hints have to be put back
    // afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The 48-point cell in the middle of its 52-point row.
    const QRectF cell(option.rect.left(), option.rect.top() + 2, petListColumnWidth, 48);
    // A row starting at y 104 has its cell from 106 to 154, which leaves 4 points between
    // neighbouring cells.
    QPainterPath path;
    path.addRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter->fillPath(path, selected ? accent : white(0.86));
    if (const std::optional<QImage> picture = model->picture(index.row())) {
        const QRectF area(cell.left() + 8, cell.top() + 7, 34, 34);
        // Pictures are shrunk but small ones are not enlarged: at a pixel ratio of 1, 68 x 34
        // becomes 34 x 17, while 24 x 24 keeps its size and is centred.
        const QSizeF fitted = picture->deviceIndependentSize().scaled(
            picture->width() > 34 || picture->height() > 34 ? area.size()
                                                            : picture->deviceIndependentSize(),
            Qt::KeepAspectRatio);
        painter->drawImage(
            QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
            *picture);
    }
    const QFont nameFont = font(13, FontWeight::semibold);
    painter->setFont(nameFont);
    painter->setPen(selected ? QColor(Qt::white) : ink);
    // The name starts 8 points after the picture's area, which ends at 42, and is shortened with
    // an ellipsis beyond 126.
    const QRect nameArea(static_cast<int>(cell.left()) + 50, static_cast<int>(cell.top()) + 13, 126,
                         22);
    painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, nameArea.width()));
    painter->restore();
}

// The model and the delegate are children of the view and are deleted with it; setModel and
// setItemDelegate do not take ownership themselves.
PetTableView::PetTableView(QWidget* parent) : QTableView(parent), model_(new PetListModel(this)) {
    setModel(model_);
    setItemDelegate(new PetRowDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Fixed sections take the default height set next, so rows do not grow or shrink with their
    // contents.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(petListRowHeight);
    horizontalHeader()->setDefaultSectionSize(petListColumnWidth);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without focus the arrow keys do not reach the table and cannot move the selection.
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAttribute(Qt::WA_TranslucentBackground);
    // The viewport would otherwise fill itself and cover what lies behind the table.
    viewport()->setAutoFillBackground(false);
    // Qt's own selection color is made transparent because the delegate paints the selected look.
    setStyleSheet(QStringLiteral(
        "QTableView { background: transparent; border: none; outline: none;"
        " selection-background-color: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(82, 60, 49, 70); border-radius: 4px;"
        " min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // This has to come after setModel, which gives the view a new selection model; another
    // setModel call would leave this connection on the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = selectionModel()->selectedRows();
        // A cleared selection also sends this signal but has no row to report.
        if (!quiet_ && !rows.isEmpty() && selectionChanged_) {
            selectionChanged_(rows.front().row());
        }
    });
}

void PetTableView::selectRowQuietly(int row) {
    // The signal is delivered inside setCurrentIndex, so the flag needs to cover just this call.
    // Going to the selection model directly also passes by selectionCommand, so the guard is not
    // asked.
    quiet_ = true;
    const QModelIndex target = model_->index(row, 0);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
    scrollTo(target);
    quiet_ = false;
}

QItemSelectionModel::SelectionFlags PetTableView::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
    // A refused row leaves the selection as it was. Presses outside the rows have no valid index
    // and skip the guard. Qt may ask more than once during a single click, so the guard should
    // only answer and change nothing.
    if (index.isValid() && guard_ && !guard_(index.row())) {
        return QItemSelectionModel::NoUpdate;
    }
    return QTableView::selectionCommand(index, event);
}

} // namespace velvo
