/*
 * Default handle bounds, 0 to 0xFFFFFFFF, which exclude no handle.
 */
#include "net/runtime/do_filter.h"

namespace net {

DOHandle DOFilter::GetFirstHandle()
{
    return 0;
}

DOHandle DOFilter::GetLastHandle()
{
    return 0xFFFFFFFFu;
}

}  // namespace net
