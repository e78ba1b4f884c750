// Chroma 2: which layers this pipeline draws. The CPU picks per frame the pipeline whose
// switches are on for exactly the layers that can add something this frame (see
// layer_switches.hpp); a layer switched off is left out of the program where it would add
// exactly nothing. A software rasterizer runs both sides of every branch, so code that
// draws nothing would still cost its time on every pixel. Unset, every layer is drawn.
#ifndef LAYER_RAYS
#define LAYER_RAYS 1
#endif
#ifndef LAYER_GRAIN
#define LAYER_GRAIN 1
#endif
#ifndef LAYER_TWINKLE
#define LAYER_TWINKLE 1
#endif
#ifndef LAYER_SKIN
#define LAYER_SKIN 1
#endif
#ifndef LAYER_CURRENT
#define LAYER_CURRENT 1
#endif
#ifndef LAYER_BLOOMS
#define LAYER_BLOOMS 1
#endif
#ifndef LAYER_BLOOM_MEMORY
#define LAYER_BLOOM_MEMORY 1
#endif
#ifndef LAYER_BRACES
#define LAYER_BRACES 1
#endif
