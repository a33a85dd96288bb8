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

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The number in the text, the unit letters stripped; false when there
    // is none or something follows it.
    static bool ParseNumber(const QString& text, double* value);

    float m_fStep = 1.0f;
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
