/*
 * Shows a number with its unit in a line edit and parses it back from the text in GetValue; the
 * stored last value is only the fallback of Commit. Keystrokes are judged either at once, with the
 * earlier value put back after a bad one, or as a whole in Commit when editing ends. Corrections
 * and arrow steps are written through SetValue, which checks the range, formats the text and
 * clears the typed flag. The arrow control keeps only a click position and passes values on to its
 * buddy field.
 */
#include "ui/widgets/num_edit.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <string>

namespace {
QString FormatC(const char* format, double value) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, value);
    return QString::fromLatin1(buf);
}
}  // namespace

CNumEdit::CNumEdit(QWidget* parent) : QLineEdit(parent) {
    // textEdited fires for the user's edits but not for setText, so text written by SetValue does
    // not count as typed.
    connect(this, &QLineEdit::textEdited, this, [this] {
        m_bTyped = true;
        if (m_bCheckOnCommit) emit hintChanged(QString());
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (m_bCheckOnCommit) Commit();
    });
}

void CNumEdit::SetCheckOnCommit(bool on) { m_bCheckOnCommit = on; }

QString CNumEdit::Commit() {
    if (!m_bTyped) return QString();
    m_bTyped = false;
    double v = 0;
    QString hint;
    auto limit = [](float f) { return FormatC("%g", f); };
    // Compared as float, like the limits: 0.1 as a double lies just below a minimum of 0.1f and
    // would be corrected needlessly. With a maximum of 700, a typed 900 becomes 700 with the hint
    // "Set to 700, the highest".
    if (!ParseNumber(text(), &v)) {
        SetValue(m_fLastGood);
        hint = QStringLiteral("Not a number: kept %1").arg(limit(m_fLastGood));
    } else if (float(v) < m_fMin) {
        SetValue(m_fMin);
        hint = QStringLiteral("Set to %1, the lowest").arg(limit(m_fMin));
    } else if (float(v) > m_fMax) {
        SetValue(m_fMax);
        hint = QStringLiteral("Set to %1, the highest").arg(limit(m_fMax));
    } else {
        SetValue(float(v));
    }
    emit hintChanged(hint);
    return hint;
}

bool CNumEdit::ParseNumber(const QString& text, double* value) {
    std::string s = text.toStdString();
    // The unit letters at the right end do not count.
    while (!s.empty() && (s.back() == 'K' || s.back() == 'B' || s.back() == 'P' || s.back() == 'S')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    // The sign is read by hand because from_chars refuses a leading plus. It does accept a minus,
    // so a second sign is ruled out below, or +-5 would pass.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size() || s[i] == '+' || s[i] == '-') return false;
    double v = 0;
    // Stops at the first character that does not fit: 1.5.2 gives 1.5, and the loop below rejects
    // the rest. A number too large for a double fails here.
    auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc()) return false;
    // Blanks may follow the number; anything else may not.
    for (const char* p = end; p < s.data() + s.size(); ++p)
        if (!std::isspace(static_cast<unsigned char>(*p))) return false;
    *value = negative ? -v : v;
    return true;
}

int CNumEdit::Validate(const QString& text) const {
    double v = 0;
    int problems = 0;
    if (!ParseNumber(text, &v))
        problems |= kNotANumber;
    else if (!(float(v) >= m_fMin && float(v) <= m_fMax))
        problems |= kOutOfRange;
    if (problems && m_bReportErrors) {
        QString message;
        if (problems & kOutOfRange) message += QStringLiteral("Given value is out of range.\n");
        if (problems & kNotANumber) message += QStringLiteral("Characters must be a number.\n");
        QMessageBox::critical(const_cast<CNumEdit*>(this), QString(), message);
    }
    return problems;
}

// With error reporting on, Validate can open its message box from here too. The 0 for invalid text
// may lie outside the range and looks the same as a real zero.
float CNumEdit::GetValue() const {
    double v = 0;
    if (Validate() != 0 || !ParseNumber(text(), &v)) return 0.0f;
    return float(v);
}

// %G drops trailing zeros, so the digits after the dot are the decimals to show. Their number only
// grows: after 1.25 the format is %.2fKBPS, and 700 then appears as 700.00KBPS.
QString CNumEdit::BuildDisplayFormat(float value) {
    QString shown = FormatC("%G", value);
    int dot = shown.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        int digits = 0;
        for (int i = dot + 1; i < shown.size() && shown[i].isDigit(); ++i) ++digits;
        if (digits > m_nDecimals) m_nDecimals = digits;
    }
    return QStringLiteral("%.") + QString::number(m_nDecimals) + QStringLiteral("fKBPS");
}

bool CNumEdit::SetValue(float value) {
    if (value < m_fMin || value > m_fMax) return false;
    setText(FormatC(BuildDisplayFormat(value).toLatin1().constData(), value));
    m_fLastGood = value;
    m_bTyped = false;
    return true;
}

void CNumEdit::ChangeBySteps(int n) {
    // Clamped because SetValue refuses values outside the range: 690 with a step of 20 and a
    // maximum of 700 goes to 700 instead of staying put. Invalid text counts as 0.
    float v = GetValue() + float(n) * m_fStep;
    if (v < m_fMin) v = m_fMin;
    if (v > m_fMax) v = m_fMax;
    SetValue(v);
}

void CNumEdit::GetRange(float* minimum, float* maximum) const {
    if (minimum) *minimum = m_fMin;
    if (maximum) *maximum = m_fMax;
}

void CNumEdit::SetRange(float minimum, float maximum) {
    m_fMin = minimum;
    m_fMax = maximum;
}

void CNumEdit::keyPressEvent(QKeyEvent* event) {
    // Only keystrokes that type a character are checked; editing keys
    // (Delete, cursor keys, shortcuts) pass.
    const QString typed = event->text();
    // Backspace carries a control character as its text, so the printable test misses it, yet it
    // can leave an invalid number.
    const bool isBackspace = event->key() == Qt::Key_Backspace;
    const bool isChar = !typed.isEmpty() && typed.at(0).isPrint() &&
                        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!isChar && !isBackspace) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (isChar && typed.at(0).isSpace()) {
        event->accept();
        return;
    }
    if (m_bCheckOnCommit) {
        // Checked as a whole when the field is left; only characters that
        // can be part of a number or of the unit get in.
        const QChar c = isChar ? typed.at(0) : QChar();
        if (isChar && !c.isDigit() && !QStringLiteral(".+-KBPSkbps").contains(c)) {
            event->accept();
            return;
        }
        // ParseNumber strips only capital unit letters, so a typed k has to go in as K.
        if (isChar && c.isLower()) {
            QKeyEvent upper(event->type(), event->key(), event->modifiers(), typed.toUpper());
            QLineEdit::keyPressEvent(&upper);
        } else {
            QLineEdit::keyPressEvent(event);
        }
        return;
    }
    // The key is applied first and judged afterwards. With a maximum of 100, a 5 typed in front of
    // 50KBPS gives 550, so 50 comes back, selected for the next key to replace.
    float before = GetValue();
    QLineEdit::keyPressEvent(event);
    if (Validate() != 0) {
        SetValue(before);
        selectAll();
        return;
    }
    double v = 0;
    // Called for its side effect: it raises the decimals when the typed number has more of them;
    // the returned format is dropped.
    if (ParseNumber(text(), &v)) BuildDisplayFormat(float(v));
}

// ---------------------------------------------------------------------------

CNumSpinCtrl::CNumSpinCtrl(QWidget* parent) : QWidget(parent) {
    m_pUp = new QToolButton(this);
    m_pDown = new QToolButton(this);
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_pUp, m_pDown}) {
        b->setAutoRepeat(true);
        // A click on an arrow leaves the focus in the field, so it does not end the editing there
        // and set off a commit.
        b->setFocusPolicy(Qt::NoFocus);
        b->setObjectName(b == m_pUp ? QStringLiteral("spinUp") : QStringLiteral("spinDown"));
    }
    m_pUp->setAccessibleName(QStringLiteral("Raise the value"));
    m_pDown->setAccessibleName(QStringLiteral("Lower the value"));
    connect(m_pUp, &QToolButton::clicked, this, [this] { Click(+1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { Click(-1); });
}

void CNumSpinCtrl::resizeEvent(QResizeEvent*) {
    int h = height() / 2;
    m_pUp->setGeometry(0, 0, width(), h);
    m_pDown->setGeometry(0, h, width(), height() - h);
}

void CNumSpinCtrl::SetStep(float step) {
    if (m_pBuddy) m_pBuddy->SetStep(step);
}

float CNumSpinCtrl::GetStep() const { return m_pBuddy ? m_pBuddy->GetStep() : 0.0f; }

// The field is not owned and must stay alive while it is the buddy, since nothing here clears the
// pointer when it is destroyed. Null detaches the arrows.
void CNumSpinCtrl::SetBuddy(CNumEdit* edit) {
    if (m_pBuddy) m_pBuddy->removeEventFilter(this);
    m_pBuddy = edit;
    // The arrows are named after the field they step ("Raise Video Quality").
    QString field = edit ? edit->accessibleName().trimmed() : QString();
    if (field.endsWith(QLatin1Char(':'))) field.chop(1);
    if (!field.isEmpty()) {
        m_pUp->setAccessibleName(QStringLiteral("Raise %1").arg(field));
        m_pDown->setAccessibleName(QStringLiteral("Lower %1").arg(field));
    }
    if (m_pBuddy) {
        m_pBuddy->installEventFilter(this);
        m_pBuddy->SetValue(0.0f);
    }
}

void CNumSpinCtrl::GetRange(float* minimum, float* maximum) const {
    if (m_pBuddy) m_pBuddy->GetRange(minimum, maximum);
}

void CNumSpinCtrl::SetRange(float minimum, float maximum) {
    m_nPos = 500;
    if (m_pBuddy) m_pBuddy->SetRange(minimum, maximum);
}

float CNumSpinCtrl::GetValue() const { return m_pBuddy ? m_pBuddy->GetValue() : 0.0f; }

void CNumSpinCtrl::SetValue(float value) {
    m_nPos = 500;
    if (m_pBuddy) m_pBuddy->SetValue(value);
}

void CNumSpinCtrl::Click(int delta) {
    // Never let the arrows reach an end of their own range.
    if (m_nPos + delta <= 0 || m_nPos + delta >= 1000) m_nPos = 500;
    if (m_pBuddy) m_pBuddy->ChangeBySteps(delta);
    // From 999 a click up goes back to 500 and ends at 501; the field's value is stepped
    // independently of this count.
    m_nPos += delta;
}

bool CNumSpinCtrl::eventFilter(QObject* watched, QEvent* event) {
    // The arrow keys in the field work like the arrows.
    if (watched == m_pBuddy && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Click(key->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
