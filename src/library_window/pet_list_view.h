// The pet list of the library window: a one-column table without header whose rounded rows show
// each pet's picture and name; the selected pet's row is drawn in the accent color, since the
// table draws no selection of its own.
#pragma once

#include "library/pet_record.h"

#include "library_window/library_left_card_layout.h"
#include <QAbstractTableModel>

#include <QImage>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velvo {

inline constexpr int petListRowHeight = libraryPetRowHeight;
inline constexpr int petListColumnWidth = 186;

// A pet's picture for its row (the library's cached pet.png), none when it has none.
using PetPictureProvider = std::function<std::optional<QImage>(const PetRecord& pet)>;

class PetListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { petIDRole = Qt::UserRole + 1, selectedRole };

    explicit PetListModel(QObject* parent = nullptr);

    void setPets(std::vector<PetRecord> pets);
    void setSelectedPetID(std::optional<std::string> id);
    void setPictureProvider(PetPictureProvider provider) { pictures_ = std::move(provider); }
    const std::vector<PetRecord>& pets() const { return pets_; }
    // The row of a pet, if listed.
    std::optional<int> rowOf(const std::string& petID) const;
    bool isRowSelected(int row) const;
    std::optional<QImage> picture(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<PetRecord> pets_;
    std::optional<std::string> selectedPetID_;
    PetPictureProvider pictures_;
};

// Paints one row: 186 x 48, corner radius 12, the picture at (8, 7, 34, 34) and the name at
// (50, 13, 126, 22).
class PetRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit PetRowDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class PetTableView : public QTableView {
    Q_OBJECT
public:
    explicit PetTableView(QWidget* parent = nullptr);

    PetListModel* petModel() const { return model_; }
    // Asked before a row becomes selected; a refusal leaves the selection as it is.
    void setRowSelectionGuard(std::function<bool(int row)> guard) { guard_ = std::move(guard); }
    // Told when the user's selection moved to a row.
    void setSelectionChangedHandler(std::function<void(int row)> handler) {
        selectionChanged_ = std::move(handler);
    }
    // Selects the row (without telling the handler) and scrolls it into view.
    void selectRowQuietly(int row);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    PetListModel* model_;
    std::function<bool(int)> guard_;
    std::function<void(int)> selectionChanged_;
    bool quiet_ = false;
};

} // namespace velvo
