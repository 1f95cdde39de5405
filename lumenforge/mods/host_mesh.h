// Host meshes: small jointed models carried as one "N64MESHB" blob, loaded with
// full validation, drawn in software into a 32-bit picture, and built by a builder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct HostMeshTexture {
  uint16_t width, height;
  uint8_t mode_s, mode_t, mask_s, mask_t;
  uint32_t first_texel;
};
struct HostMeshMaterial {
  uint32_t flags;
  int32_t texture;
  uint8_t color_a[4];
  uint8_t color_b[4];
};
struct HostMeshVertex {
  float x, y, z, s, t;
  int8_t normal[3];
  uint8_t rgba[4];
};
struct HostMeshTriangle {
  uint32_t material;
  HostMeshVertex v[3];
};
struct HostMeshDisplayList {
  char name[32];  // zero-padded; all 32 bytes are the name when none is zero
  uint32_t first_triangle;
  uint32_t triangle_count;
};
struct HostMeshLimb {
  int32_t parent;
  int32_t display_list;
  float translation[3];
  float rotation[3];
};
struct HostMeshPose {
  char name[32];  // as a display list's name
  float values[3];
  uint32_t rotation_index;
};

enum HostMeshMaterialFlag : uint32_t {
  HOST_MESH_TEXTURED = 0x1,
  HOST_MESH_VERTEX_COLOR = 0x2,
  HOST_MESH_LIT = 0x4,
  HOST_MESH_MUL_A = 0x8,
  HOST_MESH_MUL_A_ALPHA = 0x10,
  HOST_MESH_MUL_B = 0x20,
  HOST_MESH_MUL_B_ALPHA = 0x40,
  HOST_MESH_BLEND = 0x80,
  HOST_MESH_ALPHA_TEST = 0x100,
  HOST_MESH_CULL_A = 0x200,
  HOST_MESH_CULL_B = 0x400,
  HOST_MESH_BILINEAR = 0x800,
  HOST_MESH_NO_DEPTH_WRITE = 0x1000,
  HOST_MESH_NO_DEPTH_TEST = 0x2000,
  HOST_MESH_ADDITIVE = 0x4000,
  HOST_MESH_LERP_AB = 0x8000,
};

struct HostMesh;

// The triangles drawn and the rectangle of the pixels they covered (inclusive
// bounds; set once a triangle is drawn).
struct HostMeshStats {
  uint32_t triangles_drawn;
  int32_t min_x, min_y, max_x, max_y;
};

struct HostMeshView {
  const HostMesh* mesh;
  int32_t pose;
  // Per limb: may replace the display list, translation and rotation; returns
  // whether the limb is shown.
  bool (*limb_callback)(void* user, int32_t limb, int32_t* display_list, float translation[3], float rotation[3]);
  void* limb_user;
  // A point in view space to screen coordinates. A point it cannot place is left
  // unset or given NaN: the triangles that use it are not drawn.
  void (*project)(void* user, const float point[3], float* screen_x, float* screen_y);
  void* project_user;
  uint32_t* pixels;
  int32_t width, height, pitch;  // pitch in pixels
  float* depth;
  uint8_t* drawn;
  int32_t clip_x, clip_y, clip_w, clip_h;  // w or h of 0: the whole picture
  float matrix[3][4];
  float light[3];
  float ambient, diffuse;
  float color_factor[4];
  int32_t mirror;
  float near_distance;
  HostMeshStats* stats;
};

HostMesh* host_mesh_load(const uint8_t* blob, size_t length, std::string* error);
void host_mesh_free(HostMesh* mesh);
int host_mesh_find_display_list(const HostMesh* mesh, const char* name);
int host_mesh_find_pose(const HostMesh* mesh, const char* name);
int host_mesh_display_list_bounds(const HostMesh* mesh, int index, float min_out[3], float max_out[3]);
void host_mesh_bounds(const HostMesh* mesh, float min_out[3], float max_out[3]);
void host_mesh_view_init(HostMeshView* view);
int host_mesh_limb_position(const HostMeshView* view, int limb, float position[3]);
int host_mesh_draw(const HostMeshView* view);

struct HostMeshBuilder;
HostMeshBuilder* host_mesh_builder_new();
void host_mesh_builder_free(HostMeshBuilder* builder);
int host_mesh_builder_add_texture(HostMeshBuilder* b, int width, int height, int mode_s, int mode_t, int mask_s,
                                  int mask_t, const uint32_t* texels);
int host_mesh_builder_add_material(HostMeshBuilder* b, uint32_t flags, int texture, const uint8_t color_a[4],
                                   const uint8_t color_b[4]);
int host_mesh_builder_begin_display_list(HostMeshBuilder* b, const char* name);
int host_mesh_builder_add_triangle(HostMeshBuilder* b, uint32_t material, const HostMeshVertex vertices[3]);
int host_mesh_builder_add_limb(HostMeshBuilder* b, int parent, int display_list, const float translation[3],
                               const float rotation[3]);
int host_mesh_builder_add_pose(HostMeshBuilder* b, const char* name, const float* rotations, int rotation_count,
                               const float values[3]);
void host_mesh_builder_set_model_scale(HostMeshBuilder* b, float scale);
int host_mesh_build(HostMeshBuilder* b, uint8_t** blob, size_t* length, std::string* error);
int host_mesh_builder_texture_count(const HostMeshBuilder* b);
int host_mesh_builder_material_count(const HostMeshBuilder* b);
int host_mesh_builder_triangle_count(const HostMeshBuilder* b);
int host_mesh_builder_display_list_count(const HostMeshBuilder* b);
int host_mesh_builder_limb_count(const HostMeshBuilder* b);
