// How the C library's heap hands freed memory back to the system.
#pragma once

// Keeps freed heap in the process instead of returning it to the system after
// every large free. Drawing allocates and frees large blocks each frame (the
// GL driver's command and vertex storage); when the heap trims them away, the
// next frame faults every page in afresh. Call once, before the device opens.
void heapKeepFreedMemory();
