// The filters that pick objects out of the store. Handles are ordered with
// the class id in their top bits, so a filter also bounds the handle range a
// walk needs to visit.
#pragma once

#include <cstdint>

#include "net/runtime/do_filter.h"
#include "net/runtime/do_ref.h"

namespace net {

class DOFilterByClassID : public DOFilter {
public:
    explicit DOFilterByClassID(std::uint32_t classID) : m_uiClassID(classID) {}
    bool AcceptHandle(DOHandle handle) override;
    bool AcceptObject(DORefTarget* object) override;
    DOHandle GetFirstHandle() override;
    DOHandle GetLastHandle() override;

private:
    std::uint32_t m_uiClassID;
};

// The classes that are kinds of the class. Answers a class id asked twice in
// a row from memory.
class DOFilterByKind : public DOFilter {
public:
    explicit DOFilterByKind(std::uint32_t classID) : m_uiClassID(classID) {}
    bool AcceptHandle(DOHandle handle) override;
    bool AcceptObject(DORefTarget* object) override;
    // Over the registered kinds; 0xFFFFFFFF (and 0 last) when there is none.
    DOHandle GetFirstHandle() override;
    DOHandle GetLastHandle() override;
    std::uint32_t GetTableLookups() const { return m_uiLookups; }

private:
    bool IsKind(std::uint32_t classID);

    std::uint32_t m_uiClassID;
    std::uint32_t m_uiLastAsked = 0xFFFFFFFFu;
    bool m_bLastAnswer = false;
    std::uint32_t m_uiLookups = 0;
};

// Takes both filters over; B is not asked when A refuses.
class DOFilterAnd : public DOFilter {
public:
    DOFilterAnd(DOFilter* a, DOFilter* b) : m_pA(a), m_pB(b) {}
    ~DOFilterAnd() override;
    bool AcceptHandle(DOHandle handle) override;
    bool AcceptObject(DORefTarget* object) override;
    DOHandle GetFirstHandle() override;
    DOHandle GetLastHandle() override;

private:
    DOFilter* m_pA;
    DOFilter* m_pB;
};

class DOFilterNot : public DOFilter {
public:
    explicit DOFilterNot(DOFilter* a) : m_pA(a) {}
    ~DOFilterNot() override;
    bool AcceptHandle(DOHandle handle) override;
    bool AcceptObject(DORefTarget* object) override;

private:
    DOFilter* m_pA;
};

// Objects mastered here.
class DOFilterMasters : public DOFilter {
public:
    bool AcceptHandle(DOHandle handle) override;
    bool AcceptObject(DORefTarget* object) override;
};

class DOFilterWellKnown : public DOFilter {
public:
    explicit DOFilterWellKnown(bool wellKnown) : m_bWellKnown(wellKnown) {}
    bool AcceptHandle(DOHandle handle) override;
    bool AcceptObject(DORefTarget* object) override;

private:
    bool m_bWellKnown;
};

class SelectionIterator;

namespace Selections {
// Every object of the store (kinds of RootDO).
void OfAllDOs(SelectionIterator& iterator);
// The stations among the objects mastered here (which 0) or the duplicas
// held here (which 1).
void OfStations(SelectionIterator& iterator, std::uint32_t which);
}  // namespace Selections

// Writes the objects whose handles pass the filter (all when null) to the
// trace log with the flags.
void TraceDOs(std::uint32_t flags, DOFilter* filter);

}  // namespace net
