/*
 * Keeps the process-wide registry that variables enter on construction and leave on destruction.
 * InitializeAll and ReleaseAll walk it in registration order with the lock held and call each
 * variable's own override.
 */
#include "net/runtime/pseudo_global.h"

#include <algorithm>
#include <mutex>

namespace net {

namespace {
struct Registry {
    // Recursive, so an override run by InitializeAll or ReleaseAll can take the lock again on its
    // thread, for example through CountRegistered. It must not create or destroy a variable there,
    // because that changes the vector being walked.
    std::recursive_mutex lock;
    std::vector<PseudoGlobalVariableBase*> variables;
};

Registry& registry()
{
    static Registry* list = new Registry;  // outlives every static variable
    return *list;
}
}  // namespace

PseudoGlobalVariableBase::PseudoGlobalVariableBase()
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.variables.push_back(this);
}

PseudoGlobalVariableBase::~PseudoGlobalVariableBase()
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.variables.erase(std::remove(r.variables.begin(), r.variables.end(), this), r.variables.end());
}

void PseudoGlobalVariableBase::InitializeAll()
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    for (PseudoGlobalVariableBase* variable : r.variables)
        variable->InitializeInstances();
}

void PseudoGlobalVariableBase::ReleaseAll()
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    for (PseudoGlobalVariableBase* variable : r.variables)
        variable->ReleaseInstances();
}

std::size_t PseudoGlobalVariableBase::CountRegistered()
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    return r.variables.size();
}

}  // namespace net
