#include "library/library_orderings.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <numeric>

namespace velvo {

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string composed(std::string_view text) {
    // ASCII is valid UTF-8 and already composed: most directory names need no conversion.
    if (isAscii(text)) {
        return std::string(text);
    }
    return fromUtf8(text).normalized(QString::NormalizationForm_C).toStdString();
}

// One collator per thread: a collator is not safe to share, and the library is scanned on
// more than one thread. It follows the locale in force when the thread first compares.
QCollator& nameCollator() {
    thread_local QCollator collator = [] {
        // The C locale collates by code point; a user without a locale still expects "Ä"
        // beside "A", so it takes the root collation's English form.
        QLocale locale;
        if (locale.language() == QLocale::C) {
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        }
        QCollator made{locale};
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

} // namespace

int plainOrderCompare(std::string_view a, std::string_view b) {
    // UTF-8 byte order is Unicode scalar order.
    int result = composed(a).compare(composed(b));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool plainOrderLess(std::string_view a, std::string_view b) {
    return plainOrderCompare(a, b) < 0;
}

std::string plainOrderKey(std::string_view text) {
    return composed(text);
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    int result = nameCollator().compare(fromUtf8(a), fromUtf8(b));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

namespace {

std::string lastPathComponent(const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    return name.empty() ? path.parent_path().filename().string() : name.string();
}

} // namespace

bool scanOrderLess(const std::filesystem::path& a, const std::filesystem::path& b) {
    return plainOrderLess(lastPathComponent(a), lastPathComponent(b));
}

bool petNameOrderLess(std::string_view a, std::string_view b) {
    return localizedCaseInsensitiveCompare(a, b) < 0;
}

bool petListOrderLess(const PetRecord& a, const PetRecord& b) {
    return petNameOrderLess(a.name, b.name);
}

void stableSortInPetListOrder(std::vector<PetRecord>& pets) {
    // The collator's keys compare as the collator compares the texts.
    QCollator& collator = nameCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(pets.size());
    for (const PetRecord& pet : pets) {
        keys.push_back(collator.sortKey(fromUtf8(pet.name)));
    }
    std::vector<std::size_t> order(pets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<PetRecord> sorted;
    sorted.reserve(pets.size());
    for (std::size_t index : order) {
        sorted.push_back(std::move(pets[index]));
    }
    pets = std::move(sorted);
}

} // namespace velvo
