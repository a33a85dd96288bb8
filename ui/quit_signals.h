// The signals that ask the program to end (SIGTERM at logout or shutdown,
// SIGHUP when its terminal goes, SIGINT for Ctrl-C) turned into a Qt signal,
// so that the window can close as its close box does. The handler only
// writes the signal's number into a pipe; the rest happens in the event
// loop. A signal that was ignored when the program started (nohup) stays
// ignored.
#pragma once

#include <QObject>
#include <vector>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
  public:
    explicit QuitSignals(QObject* parent = nullptr);
    // The former handlers come back.
    ~QuitSignals() override;

    // The signals this object handles (those not ignored at start).
    const std::vector<int>& Handled() const { return m_handled; }

  signals:
    void quitRequested(int signalNumber);

  private:
    void onReadable();

    std::vector<int> m_handled;
    QSocketNotifier* m_pNotifier = nullptr;
};
