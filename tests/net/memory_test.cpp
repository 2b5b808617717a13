/*
 * Checks the block allocator, its replaceable allocate and release functions, and the
 * reference-counted objects built on it. The two functions are process-wide, so the fixture puts
 * the defaults back after each test; a failing allocator left in place would break whatever runs
 * next. Destructions are counted through a pointer into the test, which stays valid after the
 * object is gone.
 */
#include "net/runtime/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using net::MemoryManager;
using net::RefCountedObject;

std::size_t lastRequest = 0;
int customReleases = 0;

void* recordingAllocate(std::size_t size)
{
    lastRequest = size;
    return std::malloc(size);
}

void* failingAllocate(std::size_t)
{
    return nullptr;
}

void countingRelease(void* block)
{
    ++customReleases;
    std::free(block);
}

class MemoryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        MemoryManager::SetAllocationFunction(nullptr);
        MemoryManager::SetReleaseFunction(nullptr);
    }
};

TEST_F(MemoryTest, BlocksAreTheHeaderPlusTheSizeRoundedUpToFour)
{
    constexpr std::size_t header = MemoryManager::kHeaderSize;
    // The caller's memory starts right after the header, so a header of any other size would spoil
    // the alignment of the block.
    static_assert(header % alignof(std::max_align_t) == 0);
    struct Case {
        std::size_t size;
        std::size_t reserved;
    };
    // Sizes round up to a multiple of four: 5 becomes 8 and 13 becomes 16. Size zero still gets a
    // header and a usable pointer.
    const Case cases[] = {{0, header}, {1, header + 4}, {4, header + 4}, {5, header + 8}, {13, header + 16}};
    MemoryManager::SetAllocationFunction(recordingAllocate);
    for (const Case& c : cases) {
        void* p = MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(lastRequest, c.reserved) << "size " << c.size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
        MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), p);
    }
}

TEST_F(MemoryTest, ABlockIsReleasedByTheFunctionInForceWhenItWasMade)
{
    customReleases = 0;
    MemoryManager::SetReleaseFunction(countingRelease);
    void* custom = MemoryManager::Allocate(nullptr, 10);
    MemoryManager::SetReleaseFunction(nullptr);
    void* plain = MemoryManager::Allocate(nullptr, 10);
    MemoryManager::SetReleaseFunction(countingRelease);
    // The counting function is in force now, but this block was made under the default one and
    // must go back to that.
    MemoryManager::Free(nullptr, plain);
    EXPECT_EQ(customReleases, 0);
    MemoryManager::Free(nullptr, custom);
    EXPECT_EQ(customReleases, 1);
    MemoryManager::Free(nullptr, nullptr);  // nothing
}

// A new object starts with one reference, held by whoever created it.
struct Tracked : RefCountedObject {
    explicit Tracked(int* destroyed) : m_destroyed(destroyed) {}
    ~Tracked() override { ++*m_destroyed; }
    int* m_destroyed;
};

TEST_F(MemoryTest, ExhaustedMemoryGivesNullInsteadOfAnObject)
{
    MemoryManager::SetAllocationFunction(failingAllocate);
    int destroyed = 0;
    EXPECT_EQ(MemoryManager::Allocate(nullptr, 8), nullptr);
    // The object's operator new reports failure with null instead of throwing, so the constructor
    // is skipped and callers must check the pointer.
    Tracked* object = new Tracked(&destroyed);
    EXPECT_EQ(object, nullptr);
}

TEST_F(MemoryTest, TheLastReleaseDeletesTheObject)
{
    int destroyed = 0;
    Tracked* object = new Tracked(&destroyed);
    EXPECT_EQ(object->GetRefCount(), 1u);
    object->AcquireRef();
    EXPECT_EQ(object->GetRefCount(), 2u);
    object->ReleaseRef();
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(destroyed, 0);
    object->ReleaseRef();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(MemoryTest, CountsBeyondSixteenBitsDoNotWrap)
{
    int destroyed = 0;
    Tracked* object = new Tracked(&destroyed);
    // More than 65535, so a 16-bit count would show 70001 - 65536 = 4465 and delete the object too
    // early.
    constexpr int extra = 70000;
    for (int i = 0; i < extra; ++i)
        object->AcquireRef();
    EXPECT_EQ(object->GetRefCount(), 1u + extra);
    for (int i = 0; i < extra; ++i)
        object->ReleaseRef();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->GetRefCount(), 1u);
    object->ReleaseRef();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(MemoryTest, ReleasesFromSeveralThreadsDeleteExactlyOnce)
{
    for (int round = 0; round < 20; ++round) {
        int destroyed = 0;
        Tracked* object = new Tracked(&destroyed);
        constexpr int threads = 4;
        // Starts at one because the creator's reference serves the first worker: three more make
        // four references for four releases.
        for (int i = 1; i < threads; ++i)
            object->AcquireRef();
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([object] { object->ReleaseRef(); });
        // All releases must be over before the plain int is read.
        for (auto& worker : workers)
            worker.join();
        EXPECT_EQ(destroyed, 1);
    }
}

}  // namespace
