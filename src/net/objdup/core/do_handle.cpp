/*
 * Checks handles against the object id mask, the well-known list and the registered class ids.
 */
#include "net/objdup/core/do_handle.h"

#include "net/objdup/classes/registration.h"
#include "net/runtime/result.h"

namespace net {

DOHandle PublishedHandleOrZero(DOHandle handle)
{
    if ((handle & kObjectIDMask) == 0) {
        SystemError::SignalError(ResultCode::kInvalidOperation);
        return 0;
    }
    return handle;
}

bool IsWellKnownHandle(DOHandle handle)
{
    return WellKnownObject::IsWellKnown(handle);
}

bool IsCoreClassHandle(DOHandle handle)
{
    std::uint32_t first = DDLRegistration::GetFirstUserClassID();
    // A first id of 0 accepts every class; with 100, class 99 passes and class 100 does not.
    return first == 0 || HandleClassID(handle) < first;
}

}  // namespace net
