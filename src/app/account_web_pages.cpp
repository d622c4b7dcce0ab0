/*
 * Joins a page path to the site address, after checking that the address has a web scheme and a
 * host.
 */
#include "app/account_web_pages.h"

namespace velvo {

QUrl accountWebPage(std::string_view websiteAddress, std::string_view path) {
    QUrl url(QString::fromUtf8(websiteAddress.data(), static_cast<int>(websiteAddress.size())),
             QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        url.host().isEmpty()) {
        return {};
    }
    QString base = url.path();
    // An address path of "/app/" joined with "/pets" gives "/app/pets", without a doubled slash.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    url.setPath(base + QString::fromUtf8(path.data(), static_cast<int>(path.size())));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace velvo
