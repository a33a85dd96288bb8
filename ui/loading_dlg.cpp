/*
 * Shows a small popup while its owner is disabled, and enables the owner again when the popup is
 * hidden. Repeated calls of show or hide do nothing more, because the popup pointer and the flag
 * for the disabled owner are tested first. The destructor hides too, so an early return cannot
 * leave the owner disabled.
 */
#include "ui/loading_dlg.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/dialog_units.h"
#include "ui/skin.h"

LoadingDialog::LoadingDialog(QWidget* owner) : m_pOwner(owner) {}

LoadingDialog::~LoadingDialog() { hide(); }

void LoadingDialog::show() {
    if (m_pPopup) return;
    // Not a child of the owner, which is disabled while this shows.
    auto* popup = new QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("LoadingDialog"));
    popup->setFrameShape(QFrame::Box);
    SkinWindow(popup, "Popup");
    DialogUnits du;
    popup->setFixedSize(du.Size(143, 22));
    auto* text = new QLabel(popup);
    text->setObjectName(QStringLiteral("1058"));
    text->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(popup);
    layout->addWidget(text);
    m_pPopup = popup;
    // Centred over the owner while still hidden.
    if (m_pOwner) {
        QPoint centre = m_pOwner->mapToGlobal(m_pOwner->rect().center());
        popup->move(centre - QPoint(popup->width() / 2, popup->height() / 2));
        m_pOwner->setEnabled(false);
        m_bOwnerDisabled = true;
    }
    if (m_pOwner && m_pOwner->windowHandle()) {
        // Creates the native window; without it windowHandle would still be null.
        popup->winId();
        popup->windowHandle()->setTransientParent(m_pOwner->windowHandle());
    }
    popup->show();
    text->setText(QStringLiteral("Loading media files,please wait..."));
    // Painted at once, as the caller may stay away from the event loop for a while.
    popup->repaint();
}

void LoadingDialog::hide() {
    if (m_bOwnerDisabled && m_pOwner) {
        // Enabled before the popup goes, so that the focus has a window to return to.
        m_bOwnerDisabled = false;
        m_pOwner->setEnabled(true);
        m_pOwner->show();
    }
    m_bOwnerDisabled = false;
    if (m_pPopup) {
        QWidget* popup = m_pPopup;
        m_pPopup = nullptr;
        popup->hide();
        popup->deleteLater();
    }
}
