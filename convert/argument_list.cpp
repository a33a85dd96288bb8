/*
 * Builds an argv-style array: slot 0 points to static text, later slots to heap copies freed by
 * Clear.
 */
#include "convert/argument_list.h"

#include <cstring>

namespace {
// The program-name slot. The engine only prints it in its parser messages.
char g_programName[] = "tavelo-psp";
}  // namespace

CArgumentList::CArgumentList() {
    for (auto& slot : m_pSlots) slot = nullptr;
    m_pSlots[0] = g_programName;
}

CArgumentList::~CArgumentList() { Clear(); }

void CArgumentList::Push(const std::string& text) {
    // Stops at 100 used slots, which keeps the extra last slot null as the terminator.
    if (m_nCount >= kMaxSlots) return;
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    m_pSlots[m_nCount++] = copy;
}

void CArgumentList::Add(const std::string& option, const std::string& value) {
    if (!option.empty()) Push(option);
    if (!value.empty()) Push(value);
}

void CArgumentList::Clear() {
    // Starts at 1 because slot 0 was not allocated with new.
    for (int i = 1; i < m_nCount; ++i) {
        delete[] m_pSlots[i];
        m_pSlots[i] = nullptr;
    }
    m_nCount = 1;
}
