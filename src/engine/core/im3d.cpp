/*
 * Draws a single batch of caller-owned vertices through pipelines. Preparing fills the batch in
 * the module's engine data and executes the transform pipeline, whose default node records the
 * batch in current. Each draw then adds its primitive type, indices and count to that same batch
 * and executes the pipeline in the type's slot. Prepare must succeed before a draw, and release
 * empties the batch, so later draws fail until the next prepare. The batch keeps the caller's
 * pointers, so the vertex array and matrix must outlive the draws.
 */
#include "engine/core/im3d.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/pipeline.h"

namespace {

// Stays -1 until im3dModuleOpen stores the offset at which moduleData finds this module's block.
std::int32_t moduleOffset = -1;
Im3dBatch* current = nullptr;

Im3dModuleData* moduleData()
{
    return static_cast<Im3dModuleData*>(renderEnginePluginData(moduleOffset));
}

void fail(std::uint32_t code)
{
    errorPostCode(engineCoreModuleId, code);
}

// Runs inside the transform pipeline's execution, so the batch passed by im3dPrepareVertices
// becomes visible through im3dCurrentBatch before any draw.
bool instanceBody(PipelineNode*, const PipelineExecuteParams* params)
{
    current = static_cast<Im3dBatch*>(params->data);
    return true;
}

NodeDefinition instanceNode{"ImmInstance.csl", instanceBody, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0};

// Slots of the render pipelines by primitive type: 3, 5, 4, 1, 2, 6.
std::int32_t typeSlot(std::int32_t type)
{
    switch (type) {
    case primitiveTriangleList:
        return 0;
    case primitiveTriangleFan:
        return 1;
    case primitiveTriangleStrip:
        return 2;
    case primitiveLineList:
        return 3;
    case primitivePolyLine:
        return 4;
    case primitivePointList:
        return 5;
    default:
        return -1;
    }
}

// Builds a pipeline of one node. A failed lock, node addition or unlock destroys the half-built
// pipeline, so the caller gets a finished one or null.
Pipeline* makePipeline(NodeDefinition* definition)
{
    Pipeline* p = pipelineCreate();
    if (!p)
        return nullptr;
    p->kind = pipelineKindImmediate;
    if (!pipelineLock(p) || !pipelineAddNodes(p, nullptr, definition, nullptr) || !pipelineUnlock(p)) {
        pipelineDestroy(p);
        return nullptr;
    }
    return p;
}

bool draw(std::int32_t type, std::uint16_t* indices, std::uint32_t count)
{
    Im3dModuleData* m = moduleData();
    // A non-null vertex pointer marks a prepared batch; release and a failed prepare clear it.
    if (!m || !m->batch.vertices) {
        fail(im3dErrorNoBatch);
        return false;
    }
    std::int32_t slot = typeSlot(type);
    // Slot 5 is the point list. A pipeline can be set for it, but drawing it is refused.
    if (slot < 0 || slot == 5) {
        fail(im3dErrorBadPrimitive);
        return false;
    }
    Im3dBatch& b = m->batch;
    b.pipeline = m->renderPipelines[slot];
    b.primitiveType = type;
    b.indices = indices;
    b.count = count;
    // An empty slot fails without posting an error.
    if (!b.pipeline)
        return false;
    return pipelineExecute(b.pipeline, &b, false) != nullptr;
}

}  // namespace

NodeDefinition* im3dInstanceNodeDefinition()
{
    return &instanceNode;
}

Im3dBatch* im3dCurrentBatch()
{
    return current;
}

void* im3dModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    moduleOffset = offset;
    Im3dModuleData* m = moduleData();
    if (!m)
        return nullptr;
    *m = Im3dModuleData{};
    current = nullptr;
    m->defaultTransformPipeline = makePipeline(&instanceNode);
    const RenderDevice& device = renderEngine->device;
    // The device supplies the node that submits draws. Without it no render pipeline can be made
    // and the module refuses to open.
    NodeDefinition* node = device.im3dRenderNode ? device.im3dRenderNode() : nullptr;
    Pipeline* render = m->defaultTransformPipeline && node ? makePipeline(node) : nullptr;
    if (!render) {
        pipelineDestroy(m->defaultTransformPipeline);
        *m = Im3dModuleData{};
        return nullptr;
    }
    m->transformPipeline = m->defaultTransformPipeline;
    // One pipeline serves the first five slots. The sixth, for point lists, stays null.
    for (int i = 0; i < 5; ++i) {
        m->defaultRenderPipelines[i] = render;
        m->renderPipelines[i] = render;
    }
    // Without the shared index buffer, indexed draws come from the caller's arrays.
    if (device.sharedIndexBufferCreate)
        device.sharedIndexBufferCreate();
    return instance;
}

void* im3dModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* m = static_cast<Im3dModuleData*>(renderEnginePluginData(offset));
    if (m) {
        // The defaults are one pipeline in five slots: destroyed once.
        pipelineDestroy(m->defaultRenderPipelines[0]);
        pipelineDestroy(m->defaultTransformPipeline);
        *m = Im3dModuleData{};
    }
    current = nullptr;
    if (renderEngine->device.sharedIndexBufferRelease)
        renderEngine->device.sharedIndexBufferRelease();
    return instance;
}

Im3dVertex* im3dPrepareVertices(Im3dVertex* vertices, std::uint32_t count, const Matrix* matrix, std::uint32_t flags)
{
    Im3dModuleData* m = moduleData();
    // Exactly 65536 vertices are accepted, as 16-bit indices reach 0 to 65535.
    if (count > im3dMaxVertices) {
        fail(im3dErrorTooManyVertices);
        return nullptr;
    }
    if (!m || !vertices || count == 0) {
        fail(errorNullArgument);
        return nullptr;
    }
    Im3dBatch& b = m->batch;
    // Clears everything left by the previous batch, including its draw record, before the new
    // fields go in.
    b = Im3dBatch{};
    b.vertexCount = count;
    b.vertices = vertices;
    b.stride = sizeof(Im3dVertex);
    // Positions and colours are forced on: a caller's 0x01 becomes 0x19.
    b.flags = flags | im3dVertexXYZ | im3dVertexRGBA;
    b.matrix = matrix;
    // On failure the batch is emptied again, so a draw that follows reports a missing batch
    // instead of using these vertices.
    if (!m->transformPipeline || !pipelineExecute(m->transformPipeline, &b, true)) {
        b = Im3dBatch{};
        return nullptr;
    }
    return vertices;
}

bool im3dDrawPrimitive(std::int32_t primitiveType)
{
    Im3dModuleData* m = moduleData();
    // With no module data the count is 0, and draw posts the error.
    return draw(primitiveType, nullptr, m ? m->batch.vertexCount : 0);
}

bool im3dDrawIndexedPrimitive(std::int32_t primitiveType, std::uint16_t* indices, std::int32_t indexCount)
{
    if (!indices) {
        fail(errorNullArgument);
        return false;
    }
    // A negative count becomes 0. Incomplete primitives at the end are dropped for the two list
    // types: 7 line indices become 6, and 8 triangle indices become 6. Strips, fans and polylines
    // keep their count.
    std::uint32_t count = indexCount > 0 ? static_cast<std::uint32_t>(indexCount) : 0;
    if (primitiveType == primitiveLineList)
        count &= ~1u;
    else if (primitiveType == primitiveTriangleList)
        count -= count % 3;
    return draw(primitiveType, indices, count);
}

bool im3dReleaseVertices()
{
    Im3dModuleData* m = moduleData();
    if (!m || !m->batch.vertices)
        return false;
    m->batch = Im3dBatch{};
    current = nullptr;
    return true;
}

Pipeline* im3dSetTransformPipeline(Pipeline* pipeline)
{
    Im3dModuleData* m = moduleData();
    if (!m)
        return nullptr;
    // Null restores the default; the result is the pipeline now in force.
    m->transformPipeline = pipeline ? pipeline : m->defaultTransformPipeline;
    return m->transformPipeline;
}

Pipeline* im3dSetRenderPipeline(Pipeline* pipeline, std::int32_t primitiveType)
{
    Im3dModuleData* m = moduleData();
    std::int32_t slot = typeSlot(primitiveType);
    if (!m || slot < 0) {
        fail(im3dErrorBadPrimitive);
        return nullptr;
    }
    // Null restores the slot's default. For point lists that default is itself null, so the
    // returned value is null too.
    m->renderPipelines[slot] = pipeline ? pipeline : m->defaultRenderPipelines[slot];
    return m->renderPipelines[slot];
}

Pipeline* im3dGetRenderPipeline(std::int32_t primitiveType)
{
    Im3dModuleData* m = moduleData();
    std::int32_t slot = typeSlot(primitiveType);
    return m && slot >= 0 ? m->renderPipelines[slot] : nullptr;
}
