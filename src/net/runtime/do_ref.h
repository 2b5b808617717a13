// References to duplicated objects by handle, and iterators over selections
// of the object store. The duplicated-object layer supplies the objects (as
// DORefTarget) and the store.
#pragma once

#include <cstdint>

#include "net/runtime/memory.h"

namespace net {

using DOHandle = std::uint32_t;

constexpr DOHandle kObjectIDMask = 0x003FFFFFu;

// The counted part of a duplicated object. Both counts change under the
// process-wide relevance lock.
class DORefTarget {
public:
    static constexpr std::uint8_t kFlagTakesPart = 1;

    DORefTarget() = default;
    virtual ~DORefTarget() = default;
    DORefTarget(const DORefTarget&) = delete;
    DORefTarget& operator=(const DORefTarget&) = delete;

    virtual bool IsADuplicationMaster() const = 0;

    DOHandle GetHandle() const { return m_uiHandle; }
    void SetHandle(DOHandle handle) { m_uiHandle = handle; }
    std::uint8_t GetFlagByte() const { return m_byFlags; }
    void SetFlagByte(std::uint8_t flags) { m_byFlags = flags; }
    std::uint32_t GetReferenceCount() const;
    std::uint32_t GetRelevanceCount() const;

protected:
    // Takes one reference (and one relevance count when relevant) under the
    // relevance lock, as a DORef does.
    void AddReference(bool relevant);
    // Drops them again; the counts left come back through the pointers. The
    // caller decides what a last reference means.
    void DropReference(bool relevant, std::uint32_t* references, std::uint32_t* relevance);

private:
    friend class DORef;
    DOHandle m_uiHandle = 0;
    std::uint8_t m_byFlags = 0;
    // 32 bits: 16-bit counts would wrap back to 0 and free a live object.
    std::uint32_t m_uiReferences = 0;
    std::uint32_t m_uiRelevance = 0;
};

// A selection of objects, walked by position from first to end.
class DOSelection : public RefCountedObject {
public:
    virtual std::uint32_t GetFirstPosition() = 0;
    virtual std::uint32_t GetEndPosition() = 0;
    virtual std::uint32_t GetNextPosition(std::uint32_t position) = 0;
    // Null when the position holds no object.
    virtual DORefTarget* GetAt(std::uint32_t position) = 0;
    // Where a walk from the given handle up starts. Selections kept in handle
    // order seek; the default starts at the first position.
    virtual std::uint32_t GetPositionAtOrAbove(DOHandle handle);
};

class DOFilter;

class DOSelectionPredicate : public RefCountedObject {
public:
    virtual bool Accept(DORefTarget* object) = 0;
};

// The object store of the current context, installed by the duplicated-object
// layer. Lookups run under the core lock.
class DOStore {
public:
    enum SelectionKind : std::uint32_t { AllObjects = 0, DuplicatedObjects = 1 };

    virtual ~DOStore() = default;
    virtual DORefTarget* FindObject(DOHandle handle) = 0;
    // The last reference has gone.
    virtual void DeleteObject(DORefTarget* object) = 0;
    virtual DOSelection* CreateSelection(std::uint32_t kind) = 0;

    static void SetCurrent(DOStore* store);
    static DOStore* GetCurrent();
};

class DORef {
public:
    DORef() = default;
    explicit DORef(DOHandle handle);
    DORef(const DORef& other);
    DORef& operator=(const DORef& other);
    ~DORef();

    void AssignHandle(DOHandle handle);
    // An object not yet published (object id 0) signals 0xE000000E and gives
    // handle 0.
    void AssignObject(DORefTarget* object);
    void Assign(const DORef& other);
    void Resolve();
    void Release();
    void ReleaseRelevance();
    void AcquireRelevance();

    DORefTarget* GetObject() const { return m_pObject; }
    DOHandle GetHandle() const { return m_uiHandle; }
    bool IsRelevant() const { return m_byRelevant != 0; }

private:
    void Take(DORefTarget* object);

    DORefTarget* m_pObject = nullptr;
    DOHandle m_uiHandle = 0;
    std::uint8_t m_byRelevant = 1;
};

class SelectionIterator {
public:
    SelectionIterator() = default;
    ~SelectionIterator();
    SelectionIterator(const SelectionIterator&) = delete;
    SelectionIterator& operator=(const SelectionIterator&) = delete;

    // Takes a reference on the selection and restarts at its first position.
    void SetSelection(DOSelection* selection);
    // From the current store, by kind; false when there is no store.
    bool SelectFromStore(std::uint32_t kind);
    void SetFilter(bool on) { m_bFilter = on; }
    // Takes a reference.
    void SetPredicate(DOSelectionPredicate* predicate);
    // Takes a reference. Objects whose handle lies outside the filter's
    // handle range, or that it does not accept, are skipped.
    void SetDOFilter(DOFilter* filter);

    // Moves to the first or next object that passes the filter and predicate.
    void Restart();
    void Next();
    bool IsValid() const;
    DORefTarget* GetObject() const { return m_refCurrent.GetObject(); }
    std::uint32_t Count();

private:
    bool Accepts(DORefTarget* object) const;
    void Settle();

    DORef m_refCurrent;
    DOSelection* m_pSelection = nullptr;
    std::uint32_t m_uiPosition = 0;
    std::uint32_t m_uiEnd = 0xFFFFFFFFu;
    bool m_bFilter = false;
    DOSelectionPredicate* m_pPredicate = nullptr;
    DOFilter* m_pDOFilter = nullptr;
    // The filter's handle bounds, asked once when it is set.
    DOHandle m_uiFirstHandle = 0;
    DOHandle m_uiLastHandle = 0xFFFFFFFFu;
};

}  // namespace net
