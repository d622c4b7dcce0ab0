/*
 * Reduces service addresses to a bare origin and compares them. Everything passes through
 * normalizedPetLinkServerBase(), which uses isLoopbackHost() to decide whether plain http is
 * acceptable; the comparison and the environment override both build on its result.
 */
#include "account_link/pet_link_server_base.h"

#include "account_link/pet_link_constants.h"

#include <QString>
#include <QUrl>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <netinet/in.h>

namespace velvo {

// Accepts an IPv6 host with or without its brackets, in either letter case. No name is looked up,
// so a name other than "localhost" that resolves to this machine is not loopback.
bool isLoopbackHost(std::string_view hostText) {
    std::string host(hostText);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    for (auto& c : host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) {
            return true;
        }
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

std::optional<std::string> normalizedPetLinkServerBase(std::string_view text) {
    const QString trimmed =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty()) {
        return std::nullopt;
    }
    if (scheme != QStringLiteral("https") &&
        !(scheme == QStringLiteral("http") && isLoopbackHost(host.toStdString()))) {
        return std::nullopt;
    }
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(host, QUrl::StrictMode);
    // A URL without a port gives -1 here, and setting -1 leaves the port out again.
    origin.setPort(url.port());
    if (!origin.isValid() || origin.host().isEmpty()) {
        return std::nullopt;
    }
    return origin.toString(QUrl::FullyEncoded).toStdString();
}

bool isSamePetLinkOrigin(std::string_view first, std::string_view second) {
    auto a = normalizedPetLinkServerBase(first);
    auto b = normalizedPetLinkServerBase(second);
    if (!a || !b) {
        return false;
    }
    // An explicit default port is the same origin as none.
    auto withDefaultPort = [](const std::string& base) {
        QUrl url(QString::fromStdString(base));
        int port = url.port(url.scheme() == QStringLiteral("https") ? 443 : 80);
        return url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded) +
               QLatin1Char(':') + QString::number(port);
    };
    return withDefaultPort(*a) == withDefaultPort(*b);
}

std::string petLinkDefaultBase() {
    const std::string key(petLinkServerBaseEnvironmentKey);
    if (const char* value = std::getenv(key.c_str())) {
        if (auto base = normalizedPetLinkServerBase(value)) {
            return *base;
        }
    }
    return std::string(petLinkDefaultServerBase);
}

} // namespace velvo
