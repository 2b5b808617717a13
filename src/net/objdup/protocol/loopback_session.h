// Stations in one process, each with its own core, every pair joined by
// loopback end points: station 0 masters the session object, every station
// masters its own Station object and holds duplicas of the others'. For
// running the object layer before stations connect over a transport. The
// classes must be registered first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/objdup/core/do_core.h"
#include "net/objdup/protocol/loopback_end_point.h"

namespace net {

class LoopbackSession {
public:
    explicit LoopbackSession(std::uint32_t stations);
    // The cores go first (their jobs let go of them), then the links.
    ~LoopbackSession();
    LoopbackSession(const LoopbackSession&) = delete;
    LoopbackSession& operator=(const LoopbackSession&) = delete;

    std::uint32_t GetStationCount() const { return static_cast<std::uint32_t>(m_vCores.size()); }
    DOCore& Core(std::uint32_t i) { return *m_vCores[i]; }
    // Station i's handle: the Station class with object id i + 1.
    static DOHandle StationHandle(std::uint32_t i);
    // i's end point towards j.
    LoopbackEndPoint* Link(std::uint32_t i, std::uint32_t j) { return m_vLinks[i][j]; }
    // Adds station j to the duplication set of station i's master object.
    bool Duplicate(std::uint32_t i, DuplicatedObject* object, std::uint32_t j);
    // Whether every object of the setting up was made.
    bool IsComplete() const { return m_bComplete; }

private:
    std::vector<std::unique_ptr<DOCore>> m_vCores;
    std::vector<std::vector<LoopbackEndPoint*>> m_vLinks;
    bool m_bComplete = true;
};

}  // namespace net
