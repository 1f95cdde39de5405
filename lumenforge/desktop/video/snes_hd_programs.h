// GLSL sources of the SNES HD GPU renderer. A fragment source is compiled
// after one of three preambles: 0 the register and resolve programs ("#version
// 330 core"), 1 the single-precision affine program (HD_AFFINE), 2 the
// double-precision affine and coordinate programs ("#version 400 core",
// HD_AFFINE and HD_FP64). The vertex source carries its own version line and
// draws one triangle over the viewport from gl_VertexID.
#pragma once

const char* snes_hd_preamble(int index);
const char* snes_hd_vertex_source(void);
const char* snes_hd_main_source(void);
const char* snes_hd_coordinate_source(void);
const char* snes_hd_resolve_source(void);
