/*
 * Maps class ids to their descriptors through one process-wide vector that all the lookups share.
 * Lookups by handle reduce the handle to its class id and end in GetDOClass, so an id without a
 * descriptor gets a fallback answer instead of a null dereference. RegisterCoreClasses has to run
 * before the core ids and well-known handles mean anything, and Clear ends the life of the
 * descriptors the table owns.
 */
#include "net/objdup/classes/classes_table.h"

#include <vector>

#include "net/objdup/classes/do_class.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/core/do_handle.h"
#include "net/objdup/objects/id_generator.h"
#include "net/objdup/objects/promotion_referee.h"
#include "net/objdup/objects/root_do.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"

namespace net {

namespace {

// Made on first use; registration runs before any session exists and the
// table is only read afterwards.
std::vector<DOClass*>* table = nullptr;

}  // namespace

DOClass* DOClassesTable::GetDOClass(std::uint32_t classID)
{
    return table && classID < table->size() ? (*table)[classID] : nullptr;
}

void DOClassesTable::SetDOClass(std::uint32_t classID, DOClass* doClass)
{
    if (classID > kMaxClassID)
        return;
    if (!table)
        table = new std::vector<DOClass*>;
    // New slots are null, so ids skipped over read as having no class. Id 300 on an empty table
    // grows it to 128, 256, then 384.
    while (classID >= table->size())
        table->resize(table->size() + kGrowStep, nullptr);
    (*table)[classID] = doClass;
}

DOClass* DOClassesTable::FindDOClass(DOHandle handle)
{
    return GetDOClass(HandleClassID(handle));
}

std::uint32_t DOClassesTable::GetSize()
{
    return table ? static_cast<std::uint32_t>(table->size()) : 0;
}

const char* DOClassesTable::GetClassName(DOHandle handle)
{
    DOClass* doClass = FindDOClass(handle);
    return doClass ? doClass->GetClassNameString() : "Invalid DOClass";
}

const char* DOClassesTable::GetDataSetName(DOHandle handle, std::uint8_t index)
{
    DOClass* doClass = FindDOClass(handle);
    return doClass ? doClass->GetDataSetName(index) : "Invalid DOClass";
}

bool DOClassesTable::IsAKindOf(DOHandle handle, std::uint32_t classID)
{
    DOClass* doClass = FindDOClass(handle);
    return doClass && doClass->IsAKindOf(classID);
}

std::uint32_t DOClassesTable::GetClassProperty(std::uint32_t classID)
{
    DOClass* doClass = GetDOClass(classID);
    return doClass ? doClass->GetClassProperty() : 2;
}

bool DOClassesTable::IsUserClassHandle(DOHandle handle)
{
    std::uint32_t first = DDLRegistration::GetFirstUserClassID();
    // A first user id of 0 makes the answer false for every handle.
    return first != 0 && HandleClassID(handle) >= first;
}

bool DOClassesTable::RegisterCoreClasses()
{
    // Read once, so the five ids stay consecutive: with a base of 2, RootDO gets 2 and
    // PromotionReferee 6.
    std::uint32_t base = DDLRegistration::GetNextClassID();
    bool ok = RootDOClass::RegisterClass(base) && StationDOClass::RegisterClass(base + 1) &&
              SessionDOClass::RegisterClass(base + 2) && IDGeneratorDOClass::RegisterClass(base + 3) &&
              PromotionRefereeDOClass::RegisterClass(base + 4);
    DDLRegistration::AdvanceClassIDs(5);
    Session::SetWellKnownHandle(WellKnownObject::Register(base + 2));
    PromotionReferee::SetRefereeHandle(WellKnownObject::Register(base + 4));
    return ok;
}

void DOClassesTable::Clear()
{
    if (!table)
        return;
    // Datasets are cleared in a pass of their own, while every descriptor still exists and can be
    // looked up.
    for (DOClass* doClass : *table)
        if (doClass)
            doClass->DeclareDatasets(1);
    // Detached before the deletes, so a lookup made during destruction finds no table rather than
    // a dangling descriptor.
    std::vector<DOClass*>* classes = table;
    table = nullptr;
    for (DOClass* doClass : *classes)
        delete doClass;
    delete classes;
}

std::uint32_t CoreClassIDs::RootDO()
{
    // The net:: is required: inside CoreClassIDs the plain name finds the member function, not the
    // class.
    return ddl::ClassIDOf<net::RootDO>::value;
}

std::uint32_t CoreClassIDs::Station()
{
    return ddl::ClassIDOf<net::Station>::value;
}

std::uint32_t CoreClassIDs::Session()
{
    return ddl::ClassIDOf<net::Session>::value;
}

std::uint32_t CoreClassIDs::IDGenerator()
{
    return ddl::ClassIDOf<net::IDGenerator>::value;
}

std::uint32_t CoreClassIDs::PromotionReferee()
{
    return ddl::ClassIDOf<net::PromotionReferee>::value;
}

}  // namespace net
