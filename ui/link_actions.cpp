/*
 * Opens web addresses, the help page and folders through platform::OpenAddress and turns a failure
 * code into a sentence for the user. The public openers go through Open, which hands the text to
 * Show; that uses the caller's callback if there is one and a message box otherwise.
 */
#include "ui/link_actions.h"

#include <QMessageBox>

#include "app/link_file.h"
#include "platform/open_address.h"

namespace {

void Show(QWidget* parent, const ShowFailure& show, const QString& text) {
    if (show) {
        show(text);
        return;
    }
    QMessageBox::warning(parent, QStringLiteral("Tavelo PSP Video Converter"), text);
}

// Opens the address; a failure is said with what it was and why.
bool Open(QWidget* parent, OpenTarget target, const std::string& address, const ShowFailure& show) {
    const int result = platform::OpenAddress(address);
    // Results above 32 count as opened: 33 returns true, 32 is reported as a failure.
    if (result > 32) return true;
    Show(parent, show, OpenFailureText(target, address, result));
    return false;
}

}  // namespace

int ReadLinkAddressBox(QWidget* parent, const std::string& key, std::string& address) {
    return ReadLinkAddress(key, address, [parent](const std::string& text) {
        QMessageBox::warning(parent, QStringLiteral("Tavelo PSP Video Converter"), QString::fromStdString(text));
    });
}

QString OpenFailureText(OpenTarget target, const std::string& address, int code) {
    const QString what = target == OpenTarget::HelpPage ? QStringLiteral("The help page %1")
                         : target == OpenTarget::Folder ? QStringLiteral("The folder %1")
                                                        : QStringLiteral("The address %1");
    QString reason = QString::fromStdString(platform::OpenFailureReason(code, address));
    // The address is filled in before the reason is appended, so a %1 inside the reason stays as
    // it is.
    return what.arg(QString::fromStdString(address)) + QStringLiteral(" could not be opened: ") + reason +
           QLatin1Char('.');
}

void OpenHomePage(QWidget* parent, const ShowFailure& show) {
    std::string address;
    // The texts of this step go to a message box even when the caller gave show.
    if (ReadLinkAddressBox(parent, kLinkHomePage, address) != 0) return;
    // A failure is said, as for Help: the user would otherwise wait for nothing.
    Open(parent, OpenTarget::Address, address, show);
}

void OpenHelpPage(QWidget* parent, const ShowFailure& show) { Open(parent, OpenTarget::HelpPage, HelpPagePath(), show); }

bool OpenFolder(QWidget* parent, const QString& folder, const ShowFailure& show) {
    return Open(parent, OpenTarget::Folder, folder.toStdString(), show);
}
