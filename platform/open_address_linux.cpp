#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include "platform/open_address.h"

namespace platform {
namespace {

QUrl AddressToUrl(const std::string& address) {
    const QString text = QString::fromStdString(address).trimmed();
    if (text.isEmpty()) return {};
    if (text.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(text);
    QUrl url(text, QUrl::StrictMode);
    // "host:port" parses with the host as scheme; only take a scheme that
    // is followed by "//" or is one of the few without it.
    if (url.isValid() && !url.scheme().isEmpty() &&
        (text.contains(QLatin1String("://")) || url.scheme() == QLatin1String("mailto")))
        return url;
    url = QUrl::fromUserInput(text);
    return url.isValid() ? url : QUrl();
}

}  // namespace

std::string AddressToUrlText(const std::string& address) {
    const QUrl url = AddressToUrl(address);
    return url.isValid() ? url.toString(QUrl::FullyEncoded).toStdString() : std::string();
}

int OpenAddress(const std::string& address) {
    const QUrl url = AddressToUrl(address);
    if (!url.isValid()) return kOpenFileNotFound;
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return kOpenFileNotFound;
    // QDesktopServices needs the GUI application's platform integration.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return kOpenNoAssociation;
    return QDesktopServices::openUrl(url) ? kOpenSucceeded : kOpenNoAssociation;
}

}  // namespace platform
