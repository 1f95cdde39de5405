// The "N64MESHB" loader with its checks in their fixed order, and the queries on a
// loaded mesh.
#include <cmath>
#include <cstring>
#include <new>

#include "lumenforge/base/hashes.h"
#include "lumenforge/mods/host_mesh_internal.h"

namespace {
// Turns a binary blob into a checked HostMesh, places its limbs and answers queries about it.
// host_mesh_load bounds every section before reading it, copies the records into vectors, checks
// each index against the table it points into, sorts the limbs so that parents come first, and
// finally measures the rest pose. Later code indexes those tables without checking again, so a new
// record field that serves as an index needs its check in the loader. host_mesh_place_limbs
// depends on the sorted order and serves the loader, the limb query and the renderer alike.
constexpr uint32_t kRecordSize[6] = {12, 16, 88, 40, 32, 48};
// The magic takes 8 bytes and the version 4; then come six counts from 12, the scale at 36, six
// offsets from 40, the texel and rotation ranges from 64 and the total size at 80.
constexpr size_t kHeaderSize = 84;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Copies the bit pattern, so the result can be NaN or infinite; callers have to test it.
float getf(const uint8_t* p) {
  uint32_t u = get_u32_le(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
bool finite_bounded(float f) { return std::isfinite(f) && std::fabs(f) <= 1000000.0f; }

// A vertex takes 28 bytes: five floats, three signed normal bytes, one byte skipped at 23, and the
// colour at 24.
HostMeshVertex read_vertex(const uint8_t* p) {
  HostMeshVertex v;
  v.x = getf(p);
  v.y = getf(p + 4);
  v.z = getf(p + 8);
  v.s = getf(p + 12);
  v.t = getf(p + 16);
  for (int i = 0; i < 3; i++) v.normal[i] = int8_t(p[20 + i]);
  for (int i = 0; i < 4; i++) v.rgba[i] = p[24 + i];
  return v;
}

// Takes ownership of the record, which may be null, and returns null so that each failed check can
// free, report and leave in one statement.
HostMesh* refuse(HostMesh* mesh, std::string* error, const char* text) {
  delete mesh;
  if (error) *error = text;
  return nullptr;
}

HostMeshMatrix local_matrix(const float t[3], const float r[3]) {
  const float k = float(M_PI / 180.0);
  float cx = std::cos(r[0] * k), sx = std::sin(r[0] * k), cy = std::cos(r[1] * k), sy = std::sin(r[1] * k),
        cz = std::cos(r[2] * k), sz = std::sin(r[2] * k);
  HostMeshMatrix rz{{{cz, -sz, 0, 0}, {sz, cz, 0, 0}, {0, 0, 1, 0}}};
  HostMeshMatrix ry{{{cy, 0, sy, 0}, {0, 1, 0, 0}, {-sy, 0, cy, 0}}};
  HostMeshMatrix rx{{{1, 0, 0, 0}, {0, cx, -sx, 0}, {0, sx, cx, 0}}};
  // Angles are in degrees, and a point turns about x first, then y, then z. With 90 degrees on x
  // and z, (0,1,0) goes to (0,0,1) and stays there; the reverse order would give (-1,0,0).
  HostMeshMatrix m = host_mesh_multiply(host_mesh_multiply(rz, ry), rx);
  for (int i = 0; i < 3; i++) m.m[i][3] = t[i];
  return m;
}
}  // namespace

HostMeshMatrix host_mesh_identity() { return HostMeshMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; }

// The product applies b first and then a. The missing fourth row counts as 0 0 0 1, which is why
// only the last column adds a's translation.
HostMeshMatrix host_mesh_multiply(const HostMeshMatrix& a, const HostMeshMatrix& b) {
  HostMeshMatrix r;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 4; j++) {
      float v = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
      r.m[i][j] = j == 3 ? v + a.m[i][3] : v;
    }
  return r;
}

// The two arrays must be distinct, because out[0] is written before in[0] is read for the next
// row.
void host_mesh_transform(const HostMeshMatrix& m, const float in[3], float out[3]) {
  for (int i = 0; i < 3; i++) out[i] = m.m[i][0] * in[0] + m.m[i][1] * in[1] + m.m[i][2] * in[2] + m.m[i][3];
}

std::vector<HostMeshPlacedLimb> host_mesh_place_limbs(const HostMesh& mesh, const HostMeshView* view) {
  std::vector<HostMeshPlacedLimb> placed(mesh.limbs.size());
  HostMeshMatrix root = host_mesh_identity();
  if (view) std::memcpy(root.m, view->matrix, sizeof root.m);
  int32_t pose = view ? view->pose : -1;
  // A pose number outside the table, such as the default -1, falls back to the limbs' own
  // rotations.
  bool posed = pose >= 0 && uint32_t(pose) < mesh.poses.size();
  // A child reads its parent's finished matrix, so this must follow the sorted order; results are
  // still stored by limb number.
  for (int32_t index : mesh.order) {
    const HostMeshLimb& limb = mesh.limbs[size_t(index)];
    float t[3] = {limb.translation[0], limb.translation[1], limb.translation[2]};
    float r[3] = {limb.rotation[0], limb.rotation[1], limb.rotation[2]};
    if (posed) {
      // The pose's index counts floats, not triples: limb 2 of a pose starting at 60 reads 66, 67
      // and 68. A pose replaces the rotations only.
      const float* rot = &mesh.rotations[mesh.poses[size_t(pose)].rotation_index + size_t(index) * 3];
      for (int i = 0; i < 3; i++) r[i] = rot[i];
    }
    int32_t dl = limb.display_list;
    bool shown = true;
    // The callback may change the display list, translation and rotation in place. The list number
    // is therefore checked after it, and a bad one becomes -1.
    if (view && view->limb_callback) shown = view->limb_callback(view->limb_user, index, &dl, t, r);
    if (dl < -1 || dl >= int32_t(mesh.display_lists.size())) dl = -1;
    const HostMeshMatrix& parent = limb.parent < 0 ? root : placed[size_t(limb.parent)].matrix;
    // A hidden limb still gets its matrix, so its children are placed properly and can show on
    // their own.
    placed[size_t(index)] = {host_mesh_multiply(parent, local_matrix(t, r)), dl, shown && dl >= 0};
  }
  return placed;
}

HostMesh* host_mesh_load(const uint8_t* blob, size_t length, std::string* error) {
  if (!blob || length < kHeaderSize || length > 67108864)
    return refuse(nullptr, error, "host_mesh: blob missing or implausible size");
  HostMesh* mesh = new (std::nothrow) HostMesh();
  std::vector<uint8_t> copy;
  try {
    // All reading below is from this copy, so a value cannot change between its check and its use,
    // and the mesh keeps no pointer into the caller's blob.
    copy.assign(blob, blob + length);
  } catch (...) {
    return refuse(mesh, error, "host_mesh: out of memory");
  }
  if (!mesh) return refuse(nullptr, error, "host_mesh: out of memory");
  const uint8_t* b = copy.data();
  if (std::memcmp(b, "N64MESHB", 8) != 0) return refuse(mesh, error, "host_mesh: bad magic");
  if (get_u32_le(b + 8) != 1) return refuse(mesh, error, "host_mesh: unsupported version");
  for (int i = 0; i < 6; i++) {
    mesh->counts[i] = get_u32_le(b + 12 + 4 * i);
    // The cap of 1048576 also keeps the later casts of counts to int32_t from turning negative.
    if (mesh->counts[i] > 0x100000) return refuse(mesh, error, "host_mesh: count out of range");
  }
  if (get_u32_le(b + 80) != length) return refuse(mesh, error, "host_mesh: total_size mismatch");
  mesh->model_scale = getf(b + 36);
  if (!std::isfinite(mesh->model_scale) || !(mesh->model_scale > 0)) return refuse(mesh, error, "host_mesh: bad model_scale");
  uint64_t offsets[6];
  for (int i = 0; i < 6; i++) {
    offsets[i] = get_u32_le(b + 40 + 4 * i);
    // The sum is formed in 64 bits: offset 0xFFFFFFFC plus a 12-byte record would wrap to 8 in 32
    // bits and pass.
    if (offsets[i] % 4 || offsets[i] + uint64_t(mesh->counts[i]) * kRecordSize[i] > length)
      return refuse(mesh, error, "host_mesh: section out of bounds");
  }
  uint64_t texel_off = get_u32_le(b + 64), texel_size = get_u32_le(b + 68);
  uint64_t rot_off = get_u32_le(b + 72), rot_size = get_u32_le(b + 76);
  if (texel_off % 4 || texel_size % 4 || texel_off + texel_size > length || rot_off % 4 || rot_size % 4 ||
      rot_off + rot_size > length)
    return refuse(mesh, error, "host_mesh: section out of bounds");
  uint32_t n_tex = mesh->counts[0], n_mat = mesh->counts[1], n_tri = mesh->counts[2], n_dl = mesh->counts[3],
           n_limb = mesh->counts[4], n_pose = mesh->counts[5];
  // Textures and poses may be absent; every other table needs at least one record.
  if (!n_tri || !n_dl || !n_limb || !n_mat) return refuse(mesh, error, "host_mesh: empty mesh");
  // The copied records and the limb order are allocated here and the rest-pose
  // placement in its own guard below: running out of memory refuses the blob and
  // frees the record like any other failure.
  std::vector<bool> taken;
  // The sections are already known to fit in the blob, so these sizes are bounded by its length.
  try {
    taken.assign(n_limb, false);
    mesh->order.reserve(n_limb);
    mesh->texels.resize(size_t(texel_size / 4));
    for (size_t i = 0; i < mesh->texels.size(); i++) mesh->texels[i] = get_u32_le(b + texel_off + 4 * i);
    mesh->rotations.resize(size_t(rot_size / 4));
    for (size_t i = 0; i < mesh->rotations.size(); i++) mesh->rotations[i] = getf(b + rot_off + 4 * i);
    mesh->textures.resize(n_tex);
    mesh->materials.resize(n_mat);
    mesh->triangles.resize(n_tri);
    mesh->display_lists.resize(n_dl);
    mesh->limbs.resize(n_limb);
    mesh->poses.resize(n_pose);
  } catch (...) {
    return refuse(mesh, error, "host_mesh: out of memory");
  }
  for (uint32_t i = 0; i < n_tex; i++) {
    const uint8_t* p = b + offsets[0] + 12 * uint64_t(i);
    HostMeshTexture& t = mesh->textures[i];
    t = {get16(p), get16(p + 2), p[4], p[5], p[6], p[7], get_u32_le(p + 8)};
    // A size of at least 1 keeps the texel lookup from dividing by zero, and the range test keeps
    // every wrapped coordinate inside the texel table.
    if (t.width < 1 || t.width > 1024 || t.height < 1 || t.height > 1024 || t.mode_s > 2 || t.mode_t > 2 ||
        t.mask_s > 10 || t.mask_t > 10 || uint64_t(t.first_texel) + uint64_t(t.width) * t.height > mesh->texels.size())
      return refuse(mesh, error, "host_mesh: invalid texture record");
  }
  for (uint32_t i = 0; i < n_mat; i++) {
    const uint8_t* p = b + offsets[1] + 16 * uint64_t(i);
    HostMeshMaterial& m = mesh->materials[i];
    m.flags = get_u32_le(p);
    m.texture = int32_t(get_u32_le(p + 4));
    std::memcpy(m.color_a, p + 8, 4);
    std::memcpy(m.color_b, p + 12, 4);
    // Texture -1 is accepted only without the textured flag, because the renderer indexes the
    // texture table whenever that flag is set.
    if (m.texture < -1 || m.texture >= int32_t(n_tex) || (m.texture == -1 && (m.flags & HOST_MESH_TEXTURED)))
      return refuse(mesh, error, "host_mesh: invalid material texture");
  }
  for (uint32_t i = 0; i < n_tri; i++) {
    const uint8_t* p = b + offsets[2] + 88 * uint64_t(i);
    HostMeshTriangle& t = mesh->triangles[i];
    t.material = get_u32_le(p);
    if (t.material >= n_mat) return refuse(mesh, error, "host_mesh: triangle material out of range");
    for (int v = 0; v < 3; v++) {
      t.v[v] = read_vertex(p + 4 + 28 * v);
      const HostMeshVertex& x = t.v[v];
      if (!finite_bounded(x.x) || !finite_bounded(x.y) || !finite_bounded(x.z) || !finite_bounded(x.s) ||
          !finite_bounded(x.t))
        return refuse(mesh, error, "host_mesh: non-finite vertex");
    }
  }
  for (uint32_t i = 0; i < n_dl; i++) {
    const uint8_t* p = b + offsets[3] + 40 * uint64_t(i);
    HostMeshDisplayList& d = mesh->display_lists[i];
    std::memcpy(d.name, p, 32);
    d.first_triangle = get_u32_le(p + 32);
    d.triangle_count = get_u32_le(p + 36);
    // Both draw and bounds loops run over this range unchecked. An empty list is allowed.
    if (uint64_t(d.first_triangle) + d.triangle_count > n_tri)
      return refuse(mesh, error, "host_mesh: display list range out of bounds");
  }
  for (uint32_t i = 0; i < n_limb; i++) {
    const uint8_t* p = b + offsets[4] + 32 * uint64_t(i);
    HostMeshLimb& l = mesh->limbs[i];
    l.parent = int32_t(get_u32_le(p));
    l.display_list = int32_t(get_u32_le(p + 4));
    bool finite = true;
    for (int k = 0; k < 3; k++) {
      l.translation[k] = getf(p + 8 + 4 * k);
      l.rotation[k] = getf(p + 20 + 4 * k);
      finite = finite && std::isfinite(l.translation[k]) && std::isfinite(l.rotation[k]);
    }
    // Only a limb that is its own parent is caught here; longer loops show up in the ordering
    // below.
    if (l.parent < -1 || l.parent >= int32_t(n_limb) || l.parent == int32_t(i) || l.display_list < -1 ||
        l.display_list >= int32_t(n_dl) || !finite)
      return refuse(mesh, error, "host_mesh: invalid limb record");
  }
  bool any_root = false;
  // Sweeps until a pass adds nothing. With parents 2, -1, 1 the first pass takes limbs 1 and 2,
  // the second takes 0, and the order is 1, 2, 0.
  for (bool progress = true; progress;) {
    progress = false;
    for (uint32_t i = 0; i < n_limb; i++) {
      if (taken[i]) continue;
      int32_t parent = mesh->limbs[i].parent;
      if (parent == -1 || taken[size_t(parent)]) {
        any_root = any_root || parent == -1;
        taken[i] = true;
        mesh->order.push_back(int32_t(i));
        progress = true;
      }
    }
  }
  // Limbs in a loop, and those hanging from one, are never taken, so a short order reveals them.
  if (mesh->order.size() != n_limb) return refuse(mesh, error, "host_mesh: limb parent cycle");
  if (!any_root) return refuse(mesh, error, "host_mesh: no root limb");
  for (uint32_t i = 0; i < n_pose; i++) {
    const uint8_t* p = b + offsets[5] + 48 * uint64_t(i);
    HostMeshPose& pose = mesh->poses[i];
    std::memcpy(pose.name, p, 32);
    bool finite = true;
    for (int k = 0; k < 3; k++) {
      pose.values[k] = getf(p + 32 + 4 * k);
      finite = finite && std::isfinite(pose.values[k]);
    }
    pose.rotation_index = get_u32_le(p + 44);
    // Each pose needs one triple per limb: with 20 limbs and index 60, the table must hold at
    // least 120 floats.
    if (!finite || pose.rotation_index % 3 ||
        uint64_t(pose.rotation_index) + uint64_t(n_limb) * 3 > mesh->rotations.size())
      return refuse(mesh, error, "host_mesh: invalid pose record");
    for (uint32_t k = 0; k < n_limb * 3; k++)
      if (!std::isfinite(mesh->rotations[pose.rotation_index + k]))
        return refuse(mesh, error, "host_mesh: non-finite pose rotation");
  }
  std::vector<HostMeshPlacedLimb> rest;
  try {
    // Must come after the limb and display list checks and the ordering, all of which the
    // placement relies on.
    rest = host_mesh_place_limbs(*mesh, nullptr);
  } catch (...) {
    return refuse(mesh, error, "host_mesh: out of memory");
  }
  bool any = false;
  // These zeros remain when no shown limb has a triangle; otherwise the first vertex replaces
  // them. The bounds are in the mesh's own units, without model_scale.
  for (int k = 0; k < 3; k++) mesh->bounds_min[k] = mesh->bounds_max[k] = 0;
  for (const HostMeshPlacedLimb& limb : rest) {
    if (!limb.shown) continue;
    const HostMeshDisplayList& d = mesh->display_lists[size_t(limb.display_list)];
    for (uint32_t t = d.first_triangle; t < d.first_triangle + d.triangle_count; t++)
      for (const HostMeshVertex& v : mesh->triangles[t].v) {
        float in[3] = {v.x, v.y, v.z}, out[3];
        host_mesh_transform(limb.matrix, in, out);
        for (int k = 0; k < 3; k++) {
          if (!any || out[k] < mesh->bounds_min[k]) mesh->bounds_min[k] = out[k];
          if (!any || out[k] > mesh->bounds_max[k]) mesh->bounds_max[k] = out[k];
        }
        any = true;
      }
  }
  return mesh;
}

void host_mesh_free(HostMesh* mesh) { delete mesh; }

namespace {
// Works for any record with a 32-byte name field. The first match wins when names repeat, and a
// missing or null name gives -1.
template <typename T>
int find_named(const std::vector<T>& list, const char* name) {
  if (!name) return -1;
  // A stored name of all 32 bytes has no terminating zero: the comparison stops there.
  for (size_t i = 0; i < list.size(); i++)
    if (std::strncmp(list[i].name, name, 32) == 0) return int(i);
  return -1;
}
}  // namespace

int host_mesh_find_display_list(const HostMesh* mesh, const char* name) {
  return mesh ? find_named(mesh->display_lists, name) : -1;
}
int host_mesh_find_pose(const HostMesh* mesh, const char* name) { return mesh ? find_named(mesh->poses, name) : -1; }

// Measures the list's vertices as stored, with no limb matrix applied. On a 0 return the outputs
// are left untouched.
int host_mesh_display_list_bounds(const HostMesh* mesh, int index, float min_out[3], float max_out[3]) {
  if (!mesh || index < 0 || size_t(index) >= mesh->display_lists.size()) return 0;
  const HostMeshDisplayList& d = mesh->display_lists[size_t(index)];
  if (d.triangle_count == 0) return 0;
  bool any = false;
  for (uint32_t t = d.first_triangle; t < d.first_triangle + d.triangle_count; t++)
    for (const HostMeshVertex& v : mesh->triangles[t].v) {
      float p[3] = {v.x, v.y, v.z};
      for (int k = 0; k < 3; k++) {
        if (!any || p[k] < min_out[k]) min_out[k] = p[k];
        if (!any || p[k] > max_out[k]) max_out[k] = p[k];
      }
      any = true;
    }
  return 1;
}

// A null mesh gives zero bounds, so the outputs are always written.
void host_mesh_bounds(const HostMesh* mesh, float min_out[3], float max_out[3]) {
  for (int k = 0; k < 3; k++) {
    min_out[k] = mesh ? mesh->bounds_min[k] : 0;
    max_out[k] = mesh ? mesh->bounds_max[k] : 0;
  }
}

void host_mesh_view_init(HostMeshView* view) {
  if (!view) return;
  // Zero leaves the mesh, pixels, projection and size unset, so a draw returns 0 until the caller
  // supplies them. Only defaults other than zero follow.
  std::memset(view, 0, sizeof *view);
  view->pose = -1;
  for (int i = 0; i < 3; i++) view->matrix[i][i] = 1;
  view->light[2] = -1;
  // With diffuse left at zero, lit surfaces start at full brightness whatever their normals.
  view->ambient = 1.0f;
  view->near_distance = 1.0f;
  for (float& f : view->color_factor) f = 1.0f;
}

int host_mesh_limb_position(const HostMeshView* view, int limb, float position[3]) {
  if (!view || !view->mesh || limb < 0 || size_t(limb) >= view->mesh->limbs.size()) return 0;
  // Every limb is placed to answer for one, so a limb callback in the view runs for all of them on
  // each query.
  const HostMeshMatrix m = host_mesh_place_limbs(*view->mesh, view)[size_t(limb)].matrix;
  // The last column is where the limb's own origin lands, with the view's matrix included.
  for (int k = 0; k < 3; k++) position[k] = m.m[k][3];
  return 1;
}
