// One frame of an animated model's skeleton as the game runs it: the
// animation's interpolator moves on by a frame, its slots are copied into
// the hierarchy's, and the hierarchy's matrices are brought up to date;
// with and without writing the bones' frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/core/frame.h"
#include "test_device.h"

namespace {

bool attach()
{
    animPluginAttach();
    return hanimPluginAttach();
}

constexpr int keysPerBone = 8;
constexpr float duration = 2.0f;

// A tree of bones, each bone's parent (i - 1) / 3, in depth-first order,
// with the push and pop flags that walk it.
struct Skeleton {
    std::vector<int> parent;   // in depth-first order, -1 for the root
    std::vector<std::uint32_t> flags;
};

void visit(int bone, const std::vector<std::vector<int>>& children, int parentIndex, bool last, Skeleton& s)
{
    int index = static_cast<int>(s.parent.size());
    s.parent.push_back(parentIndex);
    bool hasChildren = !children[bone].empty();
    s.flags.push_back(hasChildren ? (last ? 0u : hanimPush) : (last ? hanimPop : hanimPush | hanimPop));
    for (std::size_t c = 0; c < children[bone].size(); ++c)
        visit(children[bone][c], children, index, c + 1 == children[bone].size(), s);
}

Skeleton makeSkeleton(int bones)
{
    std::vector<std::vector<int>> children(bones);
    for (int i = 1; i < bones; ++i)
        children[(i - 1) / 3].push_back(i);
    Skeleton s;
    visit(0, children, -1, true, s);
    return s;
}

// Keyframes i/(keys-1) of the duration apart, node by node as playback
// takes them up.
Animation* makeAnimation(int bones)
{
    Animation* anim = animCreate(hanimSchemeId, bones * keysPerBone, 0, duration);
    auto* keys = static_cast<HanimKeyframe*>(anim->keyframes);
    for (int k = 0; k < keysPerBone; ++k) {
        for (int b = 0; b < bones; ++b) {
            HanimKeyframe& key = keys[k * bones + b];
            float angle = 0.3f * std::sin(static_cast<float>(k + b));
            float s = std::sin(angle / 2), c = std::cos(angle / 2);
            key.time = duration * static_cast<float>(k) / (keysPerBone - 1);
            key.q = {s * 0.6f, 0.0f, s * 0.8f, c};
            key.t = {0.0f, 0.1f * static_cast<float>(b % 5), 0.2f};
            key.prev = k > 0 ? &keys[(k - 1) * bones + b] : nullptr;
        }
    }
    return anim;
}

void skeletonUpdate(benchmark::State& state)
{
    const int bones = static_cast<int>(state.range(0));
    const bool frames = state.range(1) != 0;
    TestEngine engine(0x10000, attach);
    Skeleton skeleton = makeSkeleton(bones);
    Animation* anim = makeAnimation(bones);
    AnimInterpolator* player = animInterpCreate(bones, hanimInterpFrameSize);
    animInterpSetAnimation(player, anim);
    std::uint32_t flags = frames ? hanimUpdateLtms | hanimLocalSpace : hanimLocalSpace;
    HanimHierarchy* h = hanimHierarchyCreate(bones, skeleton.flags.data(), nullptr, flags, hanimInterpFrameSize);
    std::vector<TransformFrame*> boneFrames;
    TransformFrame* root = frameCreate();
    if (frames) {
        for (int i = 0; i < bones; ++i) {
            TransformFrame* f = frameCreate();
            frameAddChild(skeleton.parent[i] < 0 ? root : boneFrames[skeleton.parent[i]], f);
            boneFrames.push_back(f);
            h->nodes[i].frame = f;
        }
        hanimFrameSetHierarchy(boneFrames[0], h);
    }
    for (auto _ : state) {
        animInterpAddTime(player, 1.0f / 60.0f);
        animInterpCopyState(h->interpolator, player);
        hanimUpdateMatrices(h);
        frameSyncDirtyFrames();
        benchmark::DoNotOptimize(h->matrices[bones - 1]);
    }
    state.SetItemsProcessed(state.iterations() * bones);
    frameDestroyHierarchy(root);
    if (!frames)
        hanimHierarchyDestroy(h);
    animInterpDestroy(player);
    animDestroy(anim);
}
BENCHMARK(skeletonUpdate)->ArgNames({"bones", "frames"})->Args({24, 0})->Args({64, 0})->Args({24, 1})->Args({64, 1});

}  // namespace
