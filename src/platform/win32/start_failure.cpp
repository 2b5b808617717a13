/*
 * Holds one process-wide reason text behind a lock: the first non-empty note stays until it is
 * cleared, and readers get a copy.
 */
#include "platform/win32/start_failure.h"

#include <mutex>

namespace {

std::mutex lock;
std::string reason;

}  // namespace

void startFailureNote(const std::string& why)
{
    std::lock_guard<std::mutex> hold(lock);
    if (reason.empty())
        reason = why;
}

std::string startFailureReason()
{
    std::lock_guard<std::mutex> hold(lock);
    return reason;
}

void startFailureClear()
{
    std::lock_guard<std::mutex> hold(lock);
    reason.clear();
}
