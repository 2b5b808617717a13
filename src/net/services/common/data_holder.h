// An optional data object handed to a call (the extra data of a login or a
// URL registration), written with its type through the data prototypes.
#pragma once

#include "net/services/common/typed_record.h"

namespace net {

class DataHolder {
public:
    DataHolder() = default;
    // Takes a reference.
    explicit DataHolder(TypedRecord* data) : m_pData(data)
    {
        if (m_pData)
            m_pData->AcquireRef();
    }
    DataHolder(const DataHolder& other) : DataHolder(other.m_pData) {}
    DataHolder& operator=(const DataHolder& other)
    {
        if (other.m_pData)
            other.m_pData->AcquireRef();
        if (m_pData)
            m_pData->ReleaseRef();
        m_pData = other.m_pData;
        return *this;
    }
    ~DataHolder()
    {
        if (m_pData)
            m_pData->ReleaseRef();
    }

    bool HasValue() const { return m_pData != nullptr; }
    const TypedRecord* Get() const { return m_pData; }
    // The type name, the byte count and the object's bytes.
    bool Write(Message& message) const;

private:
    TypedRecord* m_pData = nullptr;
};

}  // namespace net
