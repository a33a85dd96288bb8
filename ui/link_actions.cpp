#include "ui/link_actions.h"

#include <QMessageBox>

#include "app/link_file.h"
#include "platform/open_address.h"
#include "ui/widgets/link_label.h"

int ReadLinkAddressBox(QWidget* parent, const std::string& key, std::string& address) {
    return ReadLinkAddress(key, address, [parent](const std::string& text) {
        QMessageBox::warning(parent, QStringLiteral("Tavelo PSP Video Converter"), QString::fromStdString(text));
    });
}

void OpenHomePage(QWidget* parent) {
    std::string address;
    if (ReadLinkAddressBox(parent, kLinkHomePage, address) != 0) return;
    // A failure is said, as for Help: the user would otherwise wait for nothing.
    const int result = platform::OpenAddress(address);
    if (result <= 32) ShowHyperlinkError(parent, result);
}

void OpenHelpPage(QWidget* parent) {
    const int result = platform::OpenAddress(HelpPagePath());
    if (result <= 32) ShowHyperlinkError(parent, result);
}
