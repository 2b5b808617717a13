// Values that exist once per instance context, filled from a default. Every
// such variable is on one process-wide list while it exists.
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/instance_table.h"

namespace net {

class PseudoGlobalVariableBase {
public:
    PseudoGlobalVariableBase();
    virtual ~PseudoGlobalVariableBase();
    PseudoGlobalVariableBase(const PseudoGlobalVariableBase&) = delete;
    PseudoGlobalVariableBase& operator=(const PseudoGlobalVariableBase&) = delete;

    // Fills one element per context from the default.
    virtual void InitializeInstances() = 0;
    virtual void ReleaseInstances() = 0;
    virtual void ResetInstance(std::uint32_t context) = 0;

    // Over every registered variable.
    static void InitializeAll();
    static void ReleaseAll();
    static std::size_t CountRegistered();
};

template <typename T>
class PseudoGlobalVariable : public PseudoGlobalVariableBase {
public:
    explicit PseudoGlobalVariable(const T& defaultValue) : m_default(defaultValue) { InitializeInstances(); }

    void InitializeInstances() override
    {
        std::uint32_t contexts = InstanceTable::GetContextCount();
        m_values.assign(contexts ? contexts : 1, m_default);
    }
    void ReleaseInstances() override { m_values.clear(); }
    void ResetInstance(std::uint32_t context) override
    {
        if (context < m_values.size())
            m_values[context] = m_default;
    }

    // The current context's value.
    T& Get()
    {
        if (m_values.empty())
            InitializeInstances();
        std::uint32_t context = InstanceTable::GetCurrentContext();
        return m_values[context < m_values.size() ? context : 0];
    }
    void Set(const T& value) { Get() = value; }
    const T& GetDefault() const { return m_default; }

private:
    T m_default;
    std::vector<T> m_values;
};

}  // namespace net
