// The mesh builder: records added one by one, then written as one blob with the
// sections directly behind the header.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumenforge/base/hashes.h"
#include "lumenforge/mods/host_mesh_internal.h"

// Collects mesh records in the inherited tables and writes them out as one blob. Records refer to
// each other by index, so textures come before the materials that use them, materials and an open
// display list before triangles, and display lists before the limbs that show them. Limb parents
// and pose sizes are checked only in host_mesh_build, so a limb may name a parent added later. An
// exception while adding sets out_of_memory for good, and the build then refuses.
struct HostMeshBuilder : HostMeshTables {
  int current_list = -1;
  float model_scale = 1.0f;
  bool out_of_memory = false;
};

namespace {
// Keeps exceptions from leaving the add calls: any throw becomes -1. The body may have changed one
// table before it threw, which is why the flag set here stops a later build.
template <typename F>
int guarded_add(HostMeshBuilder* b, F&& body) {
  try {
    return body();
  } catch (...) {
    b->out_of_memory = true;
    return -1;
  }
}

// Copies at most 31 bytes, so the last byte stays zero and a longer name is cut. The zero fill
// also keeps stray memory out of the blob.
void put_name(char dst[32], const char* name) {
  std::memset(dst, 0, 32);
  std::strncpy(dst, name, 31);
}

struct Writer {
  std::vector<uint8_t> bytes;
  void u32(uint32_t v) {
    uint8_t b[4];
    put_u32_le(b, v);
    bytes.insert(bytes.end(), b, b + 4);
  }
  // Low byte first: 320 (0x0140) is written as 40 01.
  void u16(uint16_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  }
  void f32(float f) {
    // Copies the bits without converting the value, so 1.0f is written as 0x3F800000.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    u32(u);
  }
  void raw(const void* p, size_t n) { bytes.insert(bytes.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
};
}  // namespace

HostMeshBuilder* host_mesh_builder_new() {
  try {
    return new HostMeshBuilder();
  } catch (...) {
    return nullptr;
  }
}
void host_mesh_builder_free(HostMeshBuilder* b) { delete b; }

int host_mesh_builder_add_texture(HostMeshBuilder* b, int width, int height, int mode_s, int mode_t, int mask_s,
                                  int mask_t, const uint32_t* texels) {
  if (!b || !texels || width < 1 || width > 1024 || height < 1 || height > 1024) return -1;
  return guarded_add(b, [&] {
    size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < b->textures.size(); i++) {
      const HostMeshTexture& t = b->textures[i];
      // An identical texture returns its existing index. The texels are compared last, once equal
      // dimensions guarantee that the stored texture also has n of them.
      if (t.width == width && t.height == height && t.mode_s == mode_s && t.mode_t == mode_t && t.mask_s == mask_s &&
          t.mask_t == mask_t && std::memcmp(&b->texels[t.first_texel], texels, n * 4) == 0)
        return int(i);
    }
    // The start is taken before the texels are appended: after a single 32 by 32 texture the next
    // one starts at 1024.
    HostMeshTexture t{uint16_t(width), uint16_t(height), uint8_t(mode_s), uint8_t(mode_t), uint8_t(mask_s),
                      uint8_t(mask_t), uint32_t(b->texels.size())};
    b->texels.insert(b->texels.end(), texels, texels + n);
    b->textures.push_back(t);
    return int(b->textures.size() - 1);
  });
}

int host_mesh_builder_add_material(HostMeshBuilder* b, uint32_t flags, int texture, const uint8_t color_a[4],
                                   const uint8_t color_b[4]) {
  if (!b) return -1;
  bool textured = flags & HOST_MESH_TEXTURED;
  if (textured && (texture < 0 || size_t(texture) >= b->textures.size())) return -1;
  // An untextured material gets -1 whatever index was passed, so such materials still compare
  // equal below.
  HostMeshMaterial m{flags, textured ? texture : -1, {255, 255, 255, 255}, {255, 255, 255, 255}};
  if (color_a) std::memcpy(m.color_a, color_a, 4);
  if (color_b) std::memcpy(m.color_b, color_b, 4);
  return guarded_add(b, [&] {
    // The whole struct can be compared as bytes because its four 4-byte parts leave no padding.
    for (size_t i = 0; i < b->materials.size(); i++)
      if (std::memcmp(&b->materials[i], &m, sizeof m) == 0) return int(i);
    b->materials.push_back(m);
    return int(b->materials.size() - 1);
  });
}

int host_mesh_builder_begin_display_list(HostMeshBuilder* b, const char* name) {
  if (!b || !name || !*name) return -1;
  // Compares just the 31 characters put_name keeps, so names that differ only after them count as
  // duplicates.
  for (const HostMeshDisplayList& d : b->display_lists)
    if (std::strncmp(d.name, name, 31) == 0) return -1;
  return guarded_add(b, [&] {
    HostMeshDisplayList d;
    put_name(d.name, name);
    // The list begins at the current end of the triangles. Triangles go only to the newest list,
    // so each list is one unbroken range.
    d.first_triangle = uint32_t(b->triangles.size());
    d.triangle_count = 0;
    b->display_lists.push_back(d);
    b->current_list = int(b->display_lists.size() - 1);
    return b->current_list;
  });
}

int host_mesh_builder_add_triangle(HostMeshBuilder* b, uint32_t material, const HostMeshVertex vertices[3]) {
  if (!b || b->current_list < 0 || material >= b->materials.size() || !vertices) return 0;
  // The body's 1 means success; the -1 of a caught exception is turned into 0, this call's failure
  // value.
  return guarded_add(b, [&] {
           HostMeshTriangle t;
           t.material = material;
           for (int i = 0; i < 3; i++) t.v[i] = vertices[i];
           b->triangles.push_back(t);
           // Counted after the push, so a throw leaves the count matching the triangles stored.
           b->display_lists[size_t(b->current_list)].triangle_count++;
           return 1;
         }) == 1
             ? 1
             : 0;
}

int host_mesh_builder_add_limb(HostMeshBuilder* b, int parent, int display_list, const float translation[3],
                               const float rotation[3]) {
  // A display list of -1 is accepted and means the limb names none.
  if (!b || display_list < -1 || display_list >= int(b->display_lists.size())) return -1;
  return guarded_add(b, [&] {
    HostMeshLimb l{parent, display_list, {0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 3; i++) {
      l.translation[i] = translation ? translation[i] : 0;
      l.rotation[i] = rotation ? rotation[i] : 0;
    }
    b->limbs.push_back(l);
    return int(b->limbs.size() - 1);
  });
}

int host_mesh_builder_add_pose(HostMeshBuilder* b, const char* name, const float* rotations, int rotation_count,
                               const float values[3]) {
  if (!b || !name || !rotations || rotation_count <= 0) return -1;
  for (const HostMeshPose& p : b->poses)
    if (std::strncmp(p.name, name, 31) == 0) return -1;
  return guarded_add(b, [&] {
    HostMeshPose p;
    put_name(p.name, name);
    for (int i = 0; i < 3; i++) p.values[i] = values ? values[i] : 0;
    // Counts floats, not triples: with 4 limbs per pose the second pose starts at 12.
    p.rotation_index = uint32_t(b->rotations.size());
    b->rotations.insert(b->rotations.end(), rotations, rotations + size_t(rotation_count) * 3);
    b->poses.push_back(p);
    return int(b->poses.size() - 1);
  });
}

void host_mesh_builder_set_model_scale(HostMeshBuilder* b, float scale) {
  // Zero, negative and NaN scales fail this test and leave the earlier scale in place.
  if (b && scale > 0) b->model_scale = scale;
}

// Checks the tables, computes every section's offset, then writes the sections in that same order.
// Returns 1 with the blob, or 0 with the reason in error when one is given.
int host_mesh_build(HostMeshBuilder* b, uint8_t** blob, size_t* length, std::string* error) {
  auto fail = [&](const char* text) {
    if (error) *error = text;
    return 0;
  };
  if (!b || !blob || !length) return fail("builder: bad arguments");
  *blob = nullptr;
  *length = 0;
  if (b->out_of_memory) return fail("builder: out of memory during construction");
  if (b->triangles.empty() || b->display_lists.empty() || b->limbs.empty() || b->materials.empty())
    return fail("builder: empty mesh");
  int limb_count = int(b->limbs.size());
  for (int i = 0; i < limb_count; i++)
    if (b->limbs[size_t(i)].parent < -1 || b->limbs[size_t(i)].parent >= limb_count || b->limbs[size_t(i)].parent == i)
      return fail("builder: limb parent out of range");
  for (size_t i = 0; i < b->poses.size(); i++) {
    // A pose's rotations run up to the start of the next pose, or to the end of the array for the
    // last one. With 4 limbs each pose must span 12 floats, and 12 / 3 = 4.
    size_t end = i + 1 < b->poses.size() ? b->poses[i + 1].rotation_index : b->rotations.size();
    if ((end - b->poses[i].rotation_index) / 3 != size_t(limb_count)) return fail("builder: pose limb count mismatch");
  }
  uint64_t counts[6] = {b->textures.size(), b->materials.size(), b->triangles.size(),
                        b->display_lists.size(), b->limbs.size(), b->poses.size()};
  // Written bytes per record, which must match the loops below. A triangle is 4 for the material
  // plus 3 vertices of 28 (five floats, 4 normal bytes, 4 colour bytes), giving 88.
  static const uint32_t sizes[6] = {12, 16, 88, 40, 32, 48};
  // The header takes 84 bytes: 8 magic, 4 version, 24 counts, 4 scale, 24 offsets and five more
  // 4-byte fields. With one texture the materials start at 84 + 12 = 96.
  uint64_t offsets[8], at = 84;
  for (int i = 0; i < 6; i++) {
    offsets[i] = at;
    at += counts[i] * sizes[i];
  }
  offsets[6] = at;
  at += b->texels.size() * 4;
  offsets[7] = at;
  at += b->rotations.size() * 4;
  // Offsets and sizes are stored in 32 bits, so a larger blob cannot be described.
  if (at > 0xFFFFFFFFull) return fail("builder: size");
  Writer w;
  try {
    w.bytes.reserve(size_t(at));
    w.raw("N64MESHB", 8);
    w.u32(1);
    for (uint64_t c : counts) w.u32(uint32_t(c));
    w.f32(b->model_scale);
    for (int i = 0; i < 6; i++) w.u32(uint32_t(offsets[i]));
    w.u32(uint32_t(offsets[6]));
    w.u32(uint32_t(b->texels.size() * 4));
    w.u32(uint32_t(offsets[7]));
    w.u32(uint32_t(b->rotations.size() * 4));
    w.u32(uint32_t(at));
    for (const HostMeshTexture& t : b->textures) {
      w.u16(t.width);
      w.u16(t.height);
      uint8_t m[4] = {t.mode_s, t.mode_t, t.mask_s, t.mask_t};
      w.raw(m, 4);
      w.u32(t.first_texel);
    }
    for (const HostMeshMaterial& m : b->materials) {
      w.u32(m.flags);
      w.u32(uint32_t(m.texture));
      w.raw(m.color_a, 4);
      w.raw(m.color_b, 4);
    }
    for (const HostMeshTriangle& t : b->triangles) {
      w.u32(t.material);
      for (const HostMeshVertex& v : t.v) {
        w.f32(v.x);
        w.f32(v.y);
        w.f32(v.z);
        w.f32(v.s);
        w.f32(v.t);
        // The fourth byte pads the normal to 4, keeping a vertex at 28 bytes.
        uint8_t n[4] = {uint8_t(v.normal[0]), uint8_t(v.normal[1]), uint8_t(v.normal[2]), 0};
        w.raw(n, 4);
        w.raw(v.rgba, 4);
      }
    }
    for (const HostMeshDisplayList& d : b->display_lists) {
      w.raw(d.name, 32);
      w.u32(d.first_triangle);
      w.u32(d.triangle_count);
    }
    for (const HostMeshLimb& l : b->limbs) {
      // A parent of -1 is written as 0xFFFFFFFF.
      w.u32(uint32_t(l.parent));
      w.u32(uint32_t(l.display_list));
      for (float f : l.translation) w.f32(f);
      for (float f : l.rotation) w.f32(f);
    }
    for (const HostMeshPose& p : b->poses) {
      w.raw(p.name, 32);
      for (float f : p.values) w.f32(f);
      w.u32(p.rotation_index);
    }
    for (uint32_t t : b->texels) w.u32(t);
    for (float f : b->rotations) w.f32(f);
  } catch (...) {
    return fail("builder: out of memory");
  }
  // Catches a record layout that no longer agrees with the size table, which would make the stored
  // offsets wrong.
  if (w.bytes.size() != at) return fail("builder: size");
  // The blob is a separate malloc block: the caller releases it with free, and it outlives the
  // builder.
  uint8_t* out = static_cast<uint8_t*>(std::malloc(w.bytes.size()));
  if (!out) return fail("builder: out of memory");
  std::memcpy(out, w.bytes.data(), w.bytes.size());
  *blob = out;
  *length = w.bytes.size();
  return 1;
}

// The count calls return 0 for a null builder.
int host_mesh_builder_texture_count(const HostMeshBuilder* b) { return b ? int(b->textures.size()) : 0; }
int host_mesh_builder_material_count(const HostMeshBuilder* b) { return b ? int(b->materials.size()) : 0; }
int host_mesh_builder_triangle_count(const HostMeshBuilder* b) { return b ? int(b->triangles.size()) : 0; }
int host_mesh_builder_display_list_count(const HostMeshBuilder* b) { return b ? int(b->display_lists.size()) : 0; }
int host_mesh_builder_limb_count(const HostMeshBuilder* b) { return b ? int(b->limbs.size()) : 0; }
