#include "account_link/pet_pair_input.h"

#include "account_link/pet_link_constants.h"
#include "account_link/pet_link_text_rules.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace velvo {

namespace {

std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

// Decodes %XX sequences; nothing when a sequence is broken or the bytes are not UTF-8.
std::optional<QString> removingPercentEncoding(const QString& piece) {
    QByteArray encoded = piece.toUtf8();
    QByteArray decoded;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded.append(encoded[i]);
            continue;
        }
        // Both digits must be present: for "%4" at the end, i + 2 equals the size and the piece is
        // rejected before any read past it.
        if (i + 2 >= encoded.size()) {
            return std::nullopt;
        }
        auto high = hexValue(encoded[i + 1]);
        auto low = hexValue(encoded[i + 2]);
        if (!high || !low) {
            return std::nullopt;
        }
        // "%E4" gives 14 * 16 + 4 = 228, which may be one byte of a longer character, so bytes are
        // gathered first and decoded as UTF-8 together.
        decoded.append(static_cast<char>(*high * 16 + *low));
        i += 2;
    }
    QString text = QString::fromUtf8(decoded);
    // fromUtf8 replaces invalid bytes instead of failing; converting back and comparing exposes
    // them.
    if (text.toUtf8() != decoded) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<std::string> normalizedPetPairCode(std::string_view text) {
    const QString upper =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper();
    std::string code;
    for (char32_t scalar : upper.toUcs4()) {
        if (scalar == U'-' || QChar::isSpace(scalar)) {
            continue;
        }
        // The range check must precede the cast: U+0141 cut to a char would be 0x41 and pass for
        // "A".
        if (scalar < 0x80 &&
            petPairCodeCharacters.find(static_cast<char>(scalar)) != std::string_view::npos) {
            code.push_back(static_cast<char>(scalar));
            continue;
        }
        return std::nullopt;
    }
    if (code.size() != static_cast<std::size_t>(petPairCodeLength)) {
        return std::nullopt;
    }
    return code;
}

std::optional<PetPairIntent> parsePetPairIntent(std::string_view text) {
    const QString trimmed =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (!trimmed.toLower().startsWith(QStringLiteral("quillet://"))) {
        auto code = normalizedPetPairCode(trimmed.toStdString());
        if (!code) {
            return std::nullopt;
        }
        return PetPairIntent{.code = *code, .targetPetId = std::nullopt};
    }

    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    if (url.host().toLower() != QStringLiteral("pair")) {
        return std::nullopt;
    }
    // Splitting the still encoded path keeps an escaped slash (%2F) inside its piece. Empty pieces
    // are skipped, so a trailing slash does not hide the code.
    const QStringList pieces =
        url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    const QString last = pieces.last();
    // A piece that cannot be decoded goes on as it stands, and the normalizer decides.
    const QString decoded = removingPercentEncoding(last).value_or(last);
    auto code = normalizedPetPairCode(decoded.toStdString());
    if (!code) {
        return std::nullopt;
    }

    PetPairIntent intent{.code = *code, .targetPetId = std::nullopt};
    if (url.hasQuery()) {
        const QUrlQuery query(url.query(QUrl::FullyEncoded));
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (name == QStringLiteral("pet")) {
                std::string petId = value.toStdString();
                if (isPetLinkIdentifier(petId)) {
                    intent.targetPetId = std::move(petId);
                }
                // The first pet parameter settles the target, even when its id was refused.
                break;
            }
        }
    }
    return intent;
}

std::string petPairCodeForRequest(std::string_view canonicalCode) {
    // "ABCDEFGH" becomes "ABCD-EFGH"; text of another length is returned unchanged.
    if (canonicalCode.size() != 8) {
        return std::string(canonicalCode);
    }
    return std::string(canonicalCode.substr(0, 4)) + "-" + std::string(canonicalCode.substr(4));
}

} // namespace velvo
