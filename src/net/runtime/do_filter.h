// The base of the selection filters that pick duplicated objects out of the
// object store: a handle range worth visiting and tests on single handles and
// objects.
#pragma once

#include "net/runtime/do_ref.h"
#include "net/runtime/memory.h"

namespace net {

class DOFilter : public RefCountedObject {
public:
    // A test on the handle alone.
    virtual bool AcceptHandle(DOHandle handle) = 0;
    virtual bool AcceptObject(DORefTarget* object) = 0;
    // The handles a selection visits, both ends included; the whole handle
    // space by default.
    virtual DOHandle GetFirstHandle();
    virtual DOHandle GetLastHandle();
};

}  // namespace net
