// A one-line field for a number with the unit suffix "KBPS", which refuses
// keystrokes that would make its text invalid or out of range, and the
// spin arrows that step it.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <cfloat>

class QToolButton;

class CNumEdit : public QLineEdit {
    Q_OBJECT
  public:
    enum Problem { kOutOfRange = 1, kNotANumber = 2 };

    explicit CNumEdit(QWidget* parent = nullptr);

    void ChangeBySteps(int n);
    float GetStep() const { return m_fStep; }
    void SetStep(float step) { m_fStep = step; }
    void GetRange(float* minimum, float* maximum) const;
    void SetRange(float minimum, float maximum);
    bool GetReportErrors() const { return m_bReportErrors; }
    void SetReportErrors(bool report) { m_bReportErrors = report; }

    // 0 valid, else kOutOfRange and/or kNotANumber. With report errors on,
    // a message box names the problems.
    int Validate(const QString& text) const;
    int Validate() const { return Validate(text()); }

    // A value outside the range is refused (false) and nothing changes.
    bool SetValue(float value);
    // 0 when the text is not valid.
    float GetValue() const;

    // printf format of the text for the value ("%.0fKBPS"); the decimals
    // grow with the values shown.
    QString BuildDisplayFormat(float value);
    int Decimals() const { return m_nDecimals; }

    // Free typing: keystrokes are not checked one by one (so 700 can be
    // typed over 150 digit by digit); the text is checked when the field is
    // left or Enter is pressed (Commit). Off by default.
    void SetCheckOnCommit(bool on);
    bool CheckOnCommit() const { return m_bCheckOnCommit; }
    // Checks typed text: a number in range is shown in the field's format;
    // one out of range becomes the nearest limit; anything else gives the
    // last value back. Returns the hint for the user, "" when the text was
    // fine or not typed since the last SetValue.
    QString Commit();

  signals:
    // A typed value was corrected (the text says how), or "" when a later
    // keystroke made the last hint stale.
    void hintChanged(const QString& hint);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The number in the text, the unit letters stripped; false when there
    // is none or something follows it.
    static bool ParseNumber(const QString& text, double* value);

    float m_fStep = 1.0f;
    float m_fLastGood = 0.0f;     // the value last set
    bool m_bTyped = false;        // typed into since the last SetValue
    bool m_bCheckOnCommit = false;
    float m_fMin = -FLT_MAX;
    float m_fMax = FLT_MAX;
    int m_nDecimals = 0;
    bool m_bReportErrors = false;
};

// The arrows beside a CNumEdit. Its own position runs 0-1000 and is put back
// to 500 before it reaches an end, so the arrows always work; every click
// changes the field by one step.
class CNumSpinCtrl : public QWidget {
    Q_OBJECT
  public:
    explicit CNumSpinCtrl(QWidget* parent = nullptr);

    void SetStep(float step);
    float GetStep() const;
    // The field becomes the buddy; its value is set to 0.
    void SetBuddy(CNumEdit* edit);
    CNumEdit* GetBuddy() const { return m_pBuddy; }
    void GetRange(float* minimum, float* maximum) const;
    // Own range 0-1000; the buddy gets the given range.
    void SetRange(float minimum, float maximum);
    float GetValue() const;
    // Own position 500; the buddy gets the value.
    void SetValue(float value);

    int Position() const { return m_nPos; }
    // One arrow click: +1 up, -1 down.
    void Click(int delta);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QToolButton* m_pUp = nullptr;
    QToolButton* m_pDown = nullptr;
    CNumEdit* m_pBuddy = nullptr;
    int m_nPos = 500;
};
