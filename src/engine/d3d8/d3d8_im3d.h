// The render node of immediate-mode 3D on the device: draws the current
// batch unlit, through the dynamic vertex buffer and the shared index buffer,
// or straight from the caller's arrays when those cannot take it.
#pragma once

struct NodeDefinition;

NodeDefinition* d3d8Im3dSubmitNodeDefinition();
