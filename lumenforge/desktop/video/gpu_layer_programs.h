// The GLSL sources of the GPU layer compositor: the rectangle vertex program
// (no vertex buffer: the quad comes from the vertex number), the colour-index,
// index and RGBA layer programs, the mode 7 plane at output resolution with
// area sampling, and the softening filter. Every program fetches exact texels;
// scaling to output pixels is integer arithmetic in the programs.
#pragma once

const char* gpu_layer_vertex_source(void);
const char* gpu_layer_colour_index_source(void);
const char* gpu_layer_index_source(void);
const char* gpu_layer_rgba_source(void);
const char* gpu_layer_mode7_source(void);
const char* gpu_layer_soften_source(void);
