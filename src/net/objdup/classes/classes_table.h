// The process-wide table of classes by class id, and the ids of the layer's
// own classes.
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/do_ref.h"

namespace net {

class DOClass;

class DOClassesTable {
public:
    static constexpr std::uint32_t kGrowStep = 128;
    static constexpr std::uint32_t kFirstCoreClassID = 2;

    // Null for ids without a class, or beyond the table.
    static DOClass* GetDOClass(std::uint32_t classID);
    // Grows the table in steps of 128 until the id lies within it.
    static void SetDOClass(std::uint32_t classID, DOClass* doClass);
    static DOClass* FindDOClass(DOHandle handle);
    static std::uint32_t GetSize();

    // "Invalid DOClass" when no class is registered.
    static const char* GetClassName(DOHandle handle);
    static const char* GetDataSetName(DOHandle handle, std::uint8_t index);
    static bool IsAKindOf(DOHandle handle, std::uint32_t classID);
    // 2 when no class is registered.
    static std::uint32_t GetClassProperty(std::uint32_t classID);
    static bool IsUserClassHandle(DOHandle handle);

    // The layer's own classes with consecutive ids from the next class id,
    // then the well-known objects of the core.
    static bool RegisterCoreClasses();
    // Declares every class's datasets cleared, destroys the classes and
    // frees the table.
    static void Clear();
};

// The ids the core classes got at registration (0 before).
struct CoreClassIDs {
    static std::uint32_t RootDO();
    static std::uint32_t Station();
    static std::uint32_t Session();
    static std::uint32_t IDGenerator();
    static std::uint32_t PromotionReferee();
};

}  // namespace net
