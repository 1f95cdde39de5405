// The loaded mesh record and the limb placement that the loader's bounds, the
// limb query and the renderer share.
#pragma once
#include <vector>

#include "lumenforge/mods/host_mesh.h"

// The records of a mesh, as the builder collects them and the loader copies them.
struct HostMeshTables {
  std::vector<HostMeshTexture> textures;
  std::vector<HostMeshMaterial> materials;
  std::vector<HostMeshTriangle> triangles;
  std::vector<HostMeshDisplayList> display_lists;
  std::vector<HostMeshLimb> limbs;
  std::vector<HostMeshPose> poses;
  std::vector<uint32_t> texels;
  std::vector<float> rotations;
};

struct HostMesh : HostMeshTables {
  uint32_t counts[6];  // textures, materials, triangles, display lists, limbs, poses
  float model_scale;
  std::vector<int32_t> order;  // limbs, parents before children
  float bounds_min[3], bounds_max[3];
};

struct HostMeshMatrix {
  float m[3][4];
};

struct HostMeshPlacedLimb {
  HostMeshMatrix matrix;
  int32_t display_list;  // -1 none
  bool shown;
};

HostMeshMatrix host_mesh_identity();
HostMeshMatrix host_mesh_multiply(const HostMeshMatrix& a, const HostMeshMatrix& b);
void host_mesh_transform(const HostMeshMatrix& m, const float in[3], float out[3]);
// The texel a whole coordinate falls on: mode 0 repeats, 1 mirrors, 2 clamps; a
// mask of 1 to 10 makes the repeat period 2^mask instead of the size, and what still
// lies beyond the texture takes its last texel.
int host_mesh_texel_index(int coord, int size, int mode, int mask);
// Places every limb for a view (null: the rest pose from the identity).
std::vector<HostMeshPlacedLimb> host_mesh_place_limbs(const HostMesh& mesh, const HostMeshView* view);
