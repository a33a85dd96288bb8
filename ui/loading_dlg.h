// The small "please wait" window shown while files are added; it disables
// the main window for as long as it is shown.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

class LoadingDialog {
  public:
    // The main window is the owner that gets disabled.
    explicit LoadingDialog(QWidget* owner);
    ~LoadingDialog();
    LoadingDialog(const LoadingDialog&) = delete;
    LoadingDialog& operator=(const LoadingDialog&) = delete;

    void show();
    void hide();
    bool IsShown() const { return m_pPopup != nullptr; }
    QWidget* Popup() const { return m_pPopup; }

  private:
    QWidget* m_pOwner;
    QPointer<QWidget> m_pPopup;
    bool m_bOwnerDisabled = false;
};
