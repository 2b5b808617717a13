/*
 * Keeps one process-wide factory function with its context, unsynchronised, so that callers of
 * Direct3DCreate8 get an object without knowing which backend makes it.
 */
#include "platform/d3d8/d3d8.h"

namespace {

Direct3D8Backend backendCreate = nullptr;
void* backendContext = nullptr;

}  // namespace

IDirect3D8* Direct3DCreate8(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION || backendCreate == nullptr)
        return nullptr;
    return backendCreate(backendContext);
}

void Direct3D8SetBackend(Direct3D8Backend create, void* context)
{
    backendCreate = create;
    backendContext = create ? context : nullptr;
}

void* Direct3D8BackendContext()
{
    return backendContext;
}
