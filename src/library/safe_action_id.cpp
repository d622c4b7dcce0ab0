/*
 * Checks an id in three stages on one decoded string: the bytes must be valid UTF-8, each code
 * point must be of an allowed kind, and the text must not be too long.
 */
#include "library/safe_action_id.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

namespace velvo {

namespace {

bool isAlphanumericScalar(char32_t scalar) {
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Starting at position 0, each boundary found is the end of one cluster, so "e" with a combining
// accent counts as 1.
int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

} // namespace

bool isSafeActionID(std::string_view actionID) {
    if (actionID.empty()) {
        return false;
    }
    QString text = QString::fromUtf8(actionID.data(), static_cast<qsizetype>(actionID.size()));
    // Invalid UTF-8 does not survive the round trip and is refused.
    if (text.toUtf8() != QByteArray(actionID.data(), static_cast<qsizetype>(actionID.size()))) {
        return false;
    }
    // UCS-4 joins surrogate pairs, so a letter above U+FFFF is classified as one scalar.
    for (char32_t scalar : text.toUcs4()) {
        if (scalar != U'_' && scalar != U'-' && !isAlphanumericScalar(scalar)) {
            return false;
        }
    }
    // 64 letters with a combining mark each still pass, although they are 128 scalars.
    return graphemeCount(text) <= maximumActionIDLength;
}

} // namespace velvo
