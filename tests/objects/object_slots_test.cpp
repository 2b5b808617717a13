// Slot and decal arrays of effect objects: adding until full, freeing by
// stamp, compaction at the safe point, and frees that name no slot of the
// array.
#include <gtest/gtest.h>

#include <vector>

#include "objects_test_support.h"

namespace {

// The slots' sizes in order, as the tests tag slots by size.
std::vector<float> sizes(const GenObject* object)
{
    // Reads only the used slots, so comparing the result checks the number of slots left as well
    // as their order.
    std::vector<float> out;
    for (std::int32_t i = 0; i < object->slotsUsed; ++i)
        out.push_back(object->slots[i].size);
    return out;
}

// The x of the first corner serves as a decal's tag, as size does for a slot.
std::vector<float> decalTags(const GenObject* object)
{
    std::vector<float> out;
    for (std::int32_t i = 0; i < object->decalsUsed; ++i)
        out.push_back(object->decals[i].corners[0].x);
    return out;
}

struct CompactCase {
    const char* what;
    std::int32_t perRequest;  // 0: single slots
    std::int32_t requests;
    std::vector<std::int32_t> frees;  // slot indices
    std::vector<float> expected;      // sizes after the compaction
};

// Compaction fills a hole from the end of the array, so the order is not kept. With sizes 0 to 7
// and 1, 3 and 4 freed, 7 moves into hole 4, 6 into hole 3 and 5 into hole 1, giving 0, 5, 2, 6,
// 7. Groups move whole: of 0, 3, 6, 9, freeing indices 3 and 9 drops the last group and moves the
// 6s into the second.
TEST_F(ObjectsTest, FreedSlotsAreCompactedAtTheSafePoint)
{
    const CompactCase cases[] = {
        {"three holes in a full single array", 0, 8, {1, 3, 4}, {0, 5, 2, 6, 7}},
        {"the last slot", 0, 4, {3}, {0, 1, 2}},
        {"every slot", 0, 3, {0, 1, 2}, {}},
        {"a freed slot freed again", 0, 3, {1, 1}, {0, 2}},
        {"groups of three", 3, 4, {3, 9}, {0, 0, 0, 6, 6, 6}},
        {"the first group", 3, 3, {0}, {6, 6, 6, 3, 3, 3}},
    };
    const std::uint32_t colour = 0x80FF8040;
    for (const CompactCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t per = c.perRequest;
        // The array is sized to be exactly full after the requests: 4 requests of 3 need 12 slots,
        // and 8 single requests need 8.
        const std::int32_t capacity = per ? per * c.requests : c.requests;
        GenObject* object = per ? fxObjectCreateMulti(nullptr, nullptr, nullptr, capacity, per, nullptr, "multi")
                                : fxObjectCreate(nullptr, nullptr, nullptr, capacity, nullptr, "single");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->renderList, objectRenderEffects);
        for (std::int32_t i = 0; i < c.requests; ++i) {
            const Vector3 at{0.0f, 0.0f, 0.0f};
            const std::int32_t slot = per ? objectSlotAdd(object, &at, static_cast<float>(i * per), &colour)
                                          : objectSlotAddOne(object, &at, static_cast<float>(i), 0.5f, &colour);
            // A request returns the index of its first slot, so with groups of three the second
            // request returns 3.
            EXPECT_EQ(slot, i * (per ? per : 1));
        }
        EXPECT_EQ(object->slotsUsed, capacity);
        EXPECT_EQ(object->slots[0].colour, colour);
        const Vector3 at{};
        EXPECT_EQ(per ? objectSlotAdd(object, &at, 1.0f, &colour) : objectSlotAddOne(object, &at, 1.0f, 0.0f, &colour),
                  -1)
            << "full";
        // Freeing only stamps the slot and queues it, so pointers and indices taken earlier stay
        // good until the compaction. The case that frees index 1 twice must still lose one slot,
        // not two.
        for (std::int32_t index : c.frees) {
            if (per)
                objectSlotFree(object, &object->slots[index]);
            else
                objectSlotFreeOne(object, &object->slots[index]);
            EXPECT_EQ(object->slots[index].freeStamp, objectSlotFreeStamp);
        }
        EXPECT_EQ(object->slotsUsed, capacity) << "nothing moves before the safe point";
        objectCompactSlots();
        EXPECT_EQ(sizes(object), c.expected);
        // A queue that kept its old entries would make this second call remove slots that live
        // ones have since moved into.
        objectCompactSlots();
        EXPECT_EQ(sizes(object), c.expected) << "the queue was emptied";
        clearAll();
    }
}

TEST_F(ObjectsTest, DecalQuadsAreAddedFreedAndCompacted)
{
    GenObject* decals = decalObjectCreate(nullptr, nullptr, nullptr, 4, nullptr, "decals");
    ASSERT_NE(decals, nullptr);
    // Checks the whole capacity, not just the used part, as no decal has been added yet.
    for (std::int32_t i = 0; i < decals->decalCapacity; ++i)
        EXPECT_EQ(decals->decals[i].state, 1u);
    const std::uint32_t colour = 0xFF102030;
    for (std::int32_t i = 0; i < 4; ++i) {
        // All four corners share one point, as only the x tag matters to the order checked at the
        // end.
        const Vector3 corner{static_cast<float>(i), 0.0f, 0.0f};
        EXPECT_EQ(objectSlotAddQuad(decals, &corner, &corner, &corner, &corner, &colour), i);
    }
    const Vector3 corner{};
    EXPECT_EQ(objectSlotAddQuad(decals, &corner, &corner, &corner, &corner, &colour), -1);
    EXPECT_EQ(decals->decals[2].colours[3], colour);
    EXPECT_FLOAT_EQ(decals->decals[2].texCoords[1].x, 1.0f);
    EXPECT_FLOAT_EQ(decals->decals[2].texCoords[2].y, 1.0f);
    // Of tags 0, 1, 2, 3 the first and third are freed, and the 3 from the end finishes in the
    // first place, leaving 3, 1.
    objectDecalFree(decals, &decals->decals[0]);
    objectDecalFree(decals, &decals->decals[2]);
    objectCompactSlots();
    EXPECT_EQ(decalTags(decals), (std::vector<float>{3.0f, 1.0f}));
}

// Each object is left partly filled: two of four single slots, one group of two out of eight, one
// slot in the other array and no decals. The bad frees are then aimed just outside those used
// parts.
TEST_F(ObjectsTest, FreesThatNameNoUsedSlotAreIgnored)
{
    GenObject* single = fxObjectCreate(nullptr, nullptr, nullptr, 4, nullptr, "single");
    GenObject* multi = fxObjectCreateMulti(nullptr, nullptr, nullptr, 8, 2, nullptr, "multi");
    GenObject* otherArray = fxObjectCreate(nullptr, nullptr, nullptr, 4, nullptr, "other");
    GenObject* decals = decalObjectCreate(nullptr, nullptr, nullptr, 4, nullptr, "decals");
    const Vector3 at{};
    const std::uint32_t colour = 0;
    objectSlotAddOne(single, &at, 1.0f, 0.0f, &colour);
    objectSlotAddOne(single, &at, 2.0f, 0.0f, &colour);
    objectSlotAdd(multi, &at, 1.0f, &colour);
    objectSlotAdd(otherArray, &at, 1.0f, &colour);  // no slots per request: adds nothing
    EXPECT_EQ(otherArray->slotsUsed, 0);
    objectSlotAddOne(otherArray, &at, 1.0f, 0.0f, &colour);

    objectSlotFreeOne(single, &single->slots[2]);       // past the used ones
    objectSlotFreeOne(single, &single->slots[3]);       // past the used ones, inside the array
    objectSlotFreeOne(single, &otherArray->slots[0]);   // another object's slot
    // Points four bytes into the first slot, inside the array but not at the start of a slot, so a
    // plain range check would not be enough to refuse it.
    objectSlotFreeOne(single, reinterpret_cast<ObjectSlot*>(reinterpret_cast<char*>(single->slots) + 4));
    // With two slots used in groups of two, index 0 is the only valid start of a group; index 1 is
    // a used slot but would free across the end.
    objectSlotFree(multi, &multi->slots[1]);            // past used - per request
    objectSlotFreeOne(decals, nullptr);
    objectDecalFree(decals, &decals->decals[0]);        // none used
    objectSlotFree(nullptr, &single->slots[0]);
    for (std::int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(single->slots[i].freeStamp, 0u) << i;
    EXPECT_EQ(multi->slots[1].freeStamp, 0u);
    EXPECT_EQ(otherArray->slots[0].freeStamp, 0u);
    EXPECT_EQ(decals->decals[0].freeStamp, 0u);
    // The stamps show that no slot was marked; the unchanged counts after compaction show that
    // nothing was queued either.
    objectCompactSlots();
    EXPECT_EQ(single->slotsUsed, 2);
    EXPECT_EQ(multi->slotsUsed, 2);
}

// Zero capacity, a negative group size and a negative capacity each return null. The object
// already exists by then, so each failure leaves one on the dead list, three in total, until the
// reclaim takes them.
TEST_F(ObjectsTest, AnEffectWithoutItsArrayIsNotMade)
{
    EXPECT_EQ(fxObjectCreate(nullptr, nullptr, nullptr, 0, nullptr, "empty"), nullptr);
    EXPECT_EQ(fxObjectCreateMulti(nullptr, nullptr, nullptr, 4, -1, nullptr, "bad group"), nullptr);
    EXPECT_EQ(decalObjectCreate(nullptr, nullptr, nullptr, -3, nullptr, "negative"), nullptr);
    EXPECT_EQ(objectStateCounts[objectDeadList], 3) << "the half-made objects wait for the reclaim";
    objectReclaimDead();
    EXPECT_EQ(objectLiveCount(), 0);
}

}  // namespace
