// Making the cameras the game draws through and cutting the screen into
// viewports: the main camera owns the screen-sized colour and depth rasters
// and is what gets presented; each player looks through a viewport camera
// whose rasters are sub-rectangles of the main camera's. Also the three
// matrix re-orthonormalisers that the cameras and other game code share.
#pragma once

#include <cstdint>

#include "kit/state/camera_words.h"

// A camera with a frame, a colour raster of width x height and, with
// withDepth, a depth raster; null (and nothing left behind) when a part
// cannot be made.
Camera* cameraCreate(std::int32_t width, std::int32_t height, std::int32_t withDepth);
// A camera whose rasters show the rectangle of the parent's rasters; null
// with nothing left behind on failure.
Camera* cameraCreateSubViewport(const ViewportRect* rect, Camera* parent);
// Detaches the camera from its world and frame and destroys it with its
// frame and rasters; the raster a sub-rectangle shows goes as well. Null is
// ignored.
void cameraDestroy(Camera* camera);
// The same, but only the camera's own rasters go, never what they show.
void cameraDestroyKeepParents(Camera* camera);
// The main camera at the screen size and `count` viewport cameras (1 to 4);
// a camera that cannot be made stays null.
void cameraCreateViewports(std::int32_t count);
// Re-cuts the existing viewport cameras for `count` viewports; swapAxes 1
// exchanges the grid's columns and rows.
void cameraLayoutViewports(std::int32_t count, std::int32_t swapAxes);
// The grid cell of viewport i of count, and its unrounded aspect.
void cameraViewportCell(std::int32_t i, std::int32_t count, std::int32_t swapAxes, ViewportRect* rect,
                        float* aspect);
void cameraSlotDefaults();
// The slot's vertical view-window half-extent. 1.
std::int32_t cameraSetViewWindow(std::int32_t slotIndex, float size);
void cameraSlotSetTarget(std::int32_t slotIndex, GenObject* object, std::int32_t mode);
// Chooses and applies the slot camera's near distance for its mode and
// brings its far and fog distances up to the level's. carA and carB are the
// positions of the two cars, or null.
void cameraApplyClipPlanes(std::int32_t slotIndex, const Vector3* carA, const Vector3* carB);

// Keeps at exactly; right only guides.
void matrixOrthonormalizeAtRight(Matrix* matrix);
// Keeps up exactly.
void matrixOrthonormalizeAtUp(Matrix* matrix);
// Keeps at exactly; up only guides.
void matrixOrthonormalizeUpGuided(Matrix* matrix);
