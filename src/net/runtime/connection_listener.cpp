/*
 * Supplies the defaults a derived listener inherits: the three notification hooks ignore their
 * arguments, and a connection request is turned down without looking at it.
 */
#include "net/runtime/connection_listener.h"

namespace net {

ConnectionListener::~ConnectionListener() = default;

void ConnectionListener::Notify(std::uintptr_t, std::uintptr_t, std::uintptr_t) {}

void ConnectionListener::NotifyStream(std::uintptr_t, std::uintptr_t, std::uintptr_t) {}

void ConnectionListener::NotifyEndPoint(std::uintptr_t, std::uintptr_t) {}

bool ConnectionListener::ConnectionRequest(PRUDPStream*, const InetAddress*, Buffer*, EndPoint*)
{
    return false;
}

}  // namespace net
