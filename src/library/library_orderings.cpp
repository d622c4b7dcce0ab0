#include "library/library_orderings.h"

#include <QCollator>
#include <QLocale>
#include <QString>

namespace velvo {

namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string composed(std::string_view text) {
    return fromUtf8(text).normalized(QString::NormalizationForm_C).toStdString();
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

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    // One collator per thread: a collator is not safe to share, and the library is scanned on
    // more than one thread. It follows the locale in force when the thread first compares.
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
    int result = collator.compare(fromUtf8(a), fromUtf8(b));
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

} // namespace velvo
