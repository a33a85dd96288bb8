// The command line handed to the engine: a fixed array of text slots used as
// its argument vector. Slot 0 is the program-name slot and is never written
// per run; every other used slot holds a copy owned by the list.
#pragma once

#include <string>

class CArgumentList {
  public:
    static constexpr int kMaxSlots = 100;

    CArgumentList();
    virtual ~CArgumentList();
    CArgumentList(const CArgumentList&) = delete;
    CArgumentList& operator=(const CArgumentList&) = delete;

    // Adds the option (when not empty), then the value (when not empty).
    // A flag option is added with an empty value. Texts that no longer fit
    // into the array are dropped.
    void Add(const std::string& option, const std::string& value = std::string());

    // Releases slots 1 .. count-1; the count goes back to 1.
    void Clear();

    int Count() const { return m_nCount; }
    // The argument vector (m_nCount used slots, then a null slot).
    char** Argv() { return m_pSlots; }
    const char* At(int i) const { return (i >= 0 && i < m_nCount) ? m_pSlots[i] : nullptr; }

  private:
    void Push(const std::string& text);

    char* m_pSlots[kMaxSlots + 1];
    int m_nCount = 1;
};
