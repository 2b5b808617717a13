// The root of every generated class: no datasets, and the three actions
// through which stations keep an object's duplication set in step with its
// master.
#pragma once

#include <cstdint>
#include <tuple>

#include "net/objdup/classes/ddl.h"
#include "net/objdup/objects/duplicated_object.h"

namespace net {

class RootDO : public DuplicatedObject {
public:
    static constexpr const char* kClassName = "RootDO";

    RootDO();

    // Sent to the master: add the station to the duplication set (first
    // taking it out when refresh is set). A station that lost the mastership
    // passes it on to the new master.
    void OnAddDuplicaLocation(std::uint32_t first, std::uint32_t station, bool refresh, std::uint32_t last);
    // Sent to the master: take the station out of the duplication set.
    void OnDeleteDuplica(std::uint32_t station);
    // Sent to the duplication set: forget the station.
    void OnRemoveFromCachedDuplicationSet(std::uint32_t station);

    // The stubs.
    bool AddDuplicaLocation(std::uint32_t first, DOHandle station, bool refresh, std::uint32_t last);
    bool DeleteDuplica(DOHandle station);
    bool SendRemoveFromCachedDuplicationSet(DOHandle station);

    static constexpr auto Methods()
    {
        return std::make_tuple(ddl::Action<&RootDO::OnAddDuplicaLocation>{"AddDuplicaLocation"},
                               ddl::Action<&RootDO::OnDeleteDuplica>{"DeleteDuplica"},
                               ddl::Action<&RootDO::OnRemoveFromCachedDuplicationSet>{
                                   "RemoveFromCachedDuplicationSet"});
    }
    static constexpr auto DataSets() { return std::tuple<>(); }
};

using RootDOClass = ddl::DDLClass<RootDO, ddl::RootDescriptor>;

}  // namespace net
