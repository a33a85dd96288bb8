// The About box: the program's name and icon, its version line, the home
// page link and the licence.
#pragma once

#include <QDialog>

class CLinkLabel;
class QLabel;

class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // For tests and screenshots.
    QString VersionText() const;
    CLinkLabel* HomeLink() const { return m_pHomeLink; }

  private:
    QLabel* m_pVersion = nullptr;
    CLinkLabel* m_pHomeLink = nullptr;
};
