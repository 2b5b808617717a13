// The root of the COM-shaped interfaces (Direct3D, DirectInput, DirectSound):
// reference counting only, since nothing asks an object for another interface.
#pragma once

#include "platform/win32/types.h"

struct IUnknown {
    virtual ULONG AddRef() = 0;
    // Drops one reference; the object is destroyed when the count reaches 0.
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
