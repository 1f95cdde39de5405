// Host meshes: the builder's blob, the loader's checks on damaged copies, queries
// and drawing; content preparation with /bin/sh children.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "lumenforge/base/hashes.h"
#include "lumenforge/mods/content_preparation.h"
#include "lumenforge/mods/host_mesh.h"
#include "lumenforge/mods/host_mesh_internal.h"
#include "mods_fixture.h"

namespace {

// Builds a white, opaque vertex whose normal points towards negative z, which is back towards the
// eye, as project divides by a positive z. The memset comes first so that fields not assigned here
// are zero in each vertex.
HostMeshVertex vtx(float x, float y, float z, float s = 0, float t = 0) {
  HostMeshVertex v;
  std::memset(&v, 0, sizeof v);
  v.x = x;
  v.y = y;
  v.z = z;
  v.s = s;
  v.t = t;
  v.normal[2] = -127;
  v.rgba[0] = v.rgba[1] = v.rgba[2] = v.rgba[3] = 255;
  return v;
}

// A textured quad on one root limb and a child limb, with one pose.
std::vector<uint8_t> build_mesh() {
  // The builder is used in dependency order: texture, material, display list, triangles, limbs,
  // pose. Later calls refer to earlier ones by the index those returned, so a reference to
  // something not yet added is refused with -1. The refused calls mixed in here must leave no
  // trace, since the blob built at the end still has to load.
  HostMeshBuilder* b = host_mesh_builder_new();
  // The texels are ARGB words in row order: red and green in the first row, blue and white in the
  // second. Four different colours let the drawing test tell from one pixel which texel was
  // sampled.
  uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, texels), 0);
  // Adding identical texels gives back index 0 instead of a second record, and the material below
  // behaves the same way. The material tests rely on this: index 0 stays the one texture, so
  // texture index 5 is out of range.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, texels), 0);  // the same texture again
  EXPECT_EQ(host_mesh_builder_add_texture(b, 0, 2, 0, 0, 0, 0, texels), -1);
  int mat = host_mesh_builder_add_material(b, HOST_MESH_TEXTURED, 0, nullptr, nullptr);
  EXPECT_EQ(host_mesh_builder_add_material(b, HOST_MESH_TEXTURED, 0, nullptr, nullptr), mat);
  EXPECT_EQ(host_mesh_builder_add_material(b, HOST_MESH_TEXTURED, 5, nullptr, nullptr), -1);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "quad"), 0);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "quad"), -1);
  // Texture coordinates count texels, so s and t run from 0 to 2 across the 2 x 2 texture. Both
  // triangles share the diagonal from (-1, -1) to (1, 1); the corner (1, -1) belongs to this first
  // triangle alone, which the projection test depends on.
  HostMeshVertex a[3] = {vtx(-1, -1, 0, 0, 0), vtx(1, -1, 0, 2, 0), vtx(1, 1, 0, 2, 2)};
  HostMeshVertex c[3] = {vtx(-1, -1, 0, 0, 0), vtx(1, 1, 0, 2, 2), vtx(-1, 1, 0, 0, 2)};
  EXPECT_EQ(host_mesh_builder_add_triangle(b, uint32_t(mat), a), 1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, uint32_t(mat), c), 1);
  // The quad's vertices lie at z = 0, and the root's translation t0 moves them to depth 5. The
  // child's t1 is relative to its parent, which puts it at (3, 0, 5) when no pose is applied.
  float t0[3] = {0, 0, 5}, t1[3] = {3, 0, 0}, r[3] = {0, 0, 0};
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 0, t0, r), 0);
  // Limb 1 has parent 0 and display list -1, so it draws nothing and serves as a position to
  // query. List 7 on the next call does not exist and is refused.
  EXPECT_EQ(host_mesh_builder_add_limb(b, 0, -1, t1, r), 1);
  EXPECT_EQ(host_mesh_builder_add_limb(b, 0, 7, t1, r), -1);
  // A pose holds three angles in degrees for each limb: the root turns 90 about z and the child
  // stays at zero. The count passed below is therefore 2 limbs, not 6 numbers.
  float pose[6] = {0, 0, 90, 0, 0, 0}, values[3] = {1, 2, 3};
  EXPECT_EQ(host_mesh_builder_add_pose(b, "turn", pose, 2, values), 0);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "turn", pose, 2, values), -1);
  uint8_t* blob = nullptr;
  size_t length = 0;
  std::string error;
  EXPECT_EQ(host_mesh_build(b, &blob, &length, &error), 1) << error;
  // The blob is copied before it is released with free, because build hands over its own
  // allocation and the caller must give it back.
  std::vector<uint8_t> out(blob, blob + length);
  free(blob);
  host_mesh_builder_free(b);
  return out;
}

// Overwrites four bytes in place, little-endian. Nothing checks the position, so at + 4 must not
// exceed the size of the blob.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { put_u32_le(&b[at], v); }
void putf(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  put32(b, at, u);
}
// Reads a section's offset out of the header: field is the byte position of the header word, and
// the result is the byte position of that section's first record.
uint32_t off(const std::vector<uint8_t>& b, int field) { return get_u32_le(&b[size_t(field)]); }

TEST(ModHostMesh, LoaderChecksInTheirOrder) {
  const std::vector<uint8_t> good = build_mesh();
  std::string error;
  HostMesh* mesh = host_mesh_load(good.data(), good.size(), &error);
  ASSERT_NE(mesh, nullptr) << error;
  host_mesh_free(mesh);
  // The offsets come from the undamaged blob, and the lambdas below capture them by value. They
  // stay right in each copy because the damage changes bytes in place and moves no section.
  uint32_t tex = off(good, 40), mat = off(good, 44), tri = off(good, 48), dl = off(good, 52), limb = off(good, 56),
           pose = off(good, 60);
  // Each case damages one thing in a blob that is otherwise good, so the message shows which check
  // stopped it. For example, writing 1 as the root's parent closes the loop 0 -> 1 -> 0, while
  // writing 0 makes it its own parent and meets a different check. A display list count of 3 fails
  // because the mesh has two triangles.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"short", [](std::vector<uint8_t>& b) { b.resize(83); }, "host_mesh: blob missing or implausible size"},
      {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "host_mesh: bad magic"},
      {"version", [](std::vector<uint8_t>& b) { put32(b, 8, 2); }, "host_mesh: unsupported version"},
      {"count", [](std::vector<uint8_t>& b) { put32(b, 32, 0x100001); }, "host_mesh: count out of range"},
      {"total", [](std::vector<uint8_t>& b) { b.push_back(0); }, "host_mesh: total_size mismatch"},
      {"scale", [](std::vector<uint8_t>& b) { putf(b, 36, -1.0f); }, "host_mesh: bad model_scale"},
      {"scale nan", [](std::vector<uint8_t>& b) { putf(b, 36, NAN); }, "host_mesh: bad model_scale"},
      {"misaligned", [](std::vector<uint8_t>& b) { put32(b, 48, off(b, 48) + 2); }, "host_mesh: section out of bounds"},
      {"beyond", [](std::vector<uint8_t>& b) { put32(b, 68, 0x10000000); }, "host_mesh: section out of bounds"},
      {"huge count", [](std::vector<uint8_t>& b) { put32(b, 20, 0x100000); }, "host_mesh: section out of bounds"},
      {"empty", [](std::vector<uint8_t>& b) { put32(b, 20, 0); }, "host_mesh: empty mesh"},
      {"texture", [tex](std::vector<uint8_t>& b) { b[tex + 4] = 3; }, "host_mesh: invalid texture record"},
      {"texels", [tex](std::vector<uint8_t>& b) { put32(b, tex + 8, 1); }, "host_mesh: invalid texture record"},
      {"material", [mat](std::vector<uint8_t>& b) { put32(b, mat + 4, 0xFFFFFFFF); }, "host_mesh: invalid material texture"},
      {"triangle", [tri](std::vector<uint8_t>& b) { put32(b, tri, 1); }, "host_mesh: triangle material out of range"},
      {"vertex", [tri](std::vector<uint8_t>& b) { putf(b, tri + 4, INFINITY); }, "host_mesh: non-finite vertex"},
      {"vertex range", [tri](std::vector<uint8_t>& b) { putf(b, tri + 8, 2e6f); }, "host_mesh: non-finite vertex"},
      {"list", [dl](std::vector<uint8_t>& b) { put32(b, dl + 36, 3); }, "host_mesh: display list range out of bounds"},
      {"self parent", [limb](std::vector<uint8_t>& b) { put32(b, limb, 0); }, "host_mesh: invalid limb record"},
      {"cycle", [limb](std::vector<uint8_t>& b) { put32(b, limb, 1); }, "host_mesh: limb parent cycle"},
      {"pose index", [pose](std::vector<uint8_t>& b) { put32(b, pose + 44, 1); }, "host_mesh: invalid pose record"},
      {"pose rotation",
       [](std::vector<uint8_t>& b) { putf(b, off(b, 72), NAN); },
       "host_mesh: non-finite pose rotation"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one case's damage out of the next.
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    // Without the clear, a load that failed silently could pass on the message left by the case
    // before.
    error.clear();
    EXPECT_EQ(host_mesh_load(bad.data(), bad.size(), &error), nullptr) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
  // A blob of nothing but its 84-byte header. Its sections all start at 84, exactly the end of the
  // data, with no length, which the bounds check has to accept for the load to get as far as the
  // empty mesh check.
  std::vector<uint8_t> header(good.begin(), good.begin() + 84);
  put32(header, 20, 0);
  // The stored total size must equal the blob's length, or the load would stop earlier with the
  // total_size message.
  put32(header, 80, 84);
  for (int f = 40; f <= 76; f += 4) put32(header, size_t(f), 84);
  // The words at 68 and 76 are lengths, not offsets. The loop above has just written 84 into them
  // as well, so they must be zeroed after it.
  put32(header, 68, 0);
  put32(header, 76, 0);
  for (int f = 12; f <= 32; f += 4) put32(header, size_t(f), 0);
  EXPECT_EQ(host_mesh_load(header.data(), header.size(), &error), nullptr);
  EXPECT_EQ(error, "host_mesh: empty mesh");
}

// A perspective projection around the picture's centre (8, 8) with a scale of 20. A corner at x =
// 1 and z = 5 lands at 8 + 1 / 5 * 20 = 12, and x = -1 lands at 4. It divides by p[2] unchecked,
// so z must not be zero.
void project(void*, const float p[3], float* x, float* y) {
  *x = 8 + p[0] / p[2] * 20;
  *y = 8 + p[1] / p[2] * 20;
}

// A 16 x 16 picture with its depth and drawn flags, ready to draw a mesh into.
struct Picture {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(16 * 16, 0);
  // The depth starts far beyond anything drawn, so the first triangle over a pixel wins; a value
  // still at 1e9 marks a pixel whose depth was not written.
  std::vector<float> depth = std::vector<float>(16 * 16, 1e9f);
  std::vector<uint8_t> drawn = std::vector<uint8_t>(16 * 16, 0);
  HostMeshStats stats = {};
  HostMeshView view;
  // The view keeps raw pointers into this object's own vectors and stats, so a copied Picture
  // would still draw into the original. The mesh is borrowed and must outlive the Picture.
  explicit Picture(const HostMesh* mesh) {
    host_mesh_view_init(&view);
    view.mesh = mesh;
    view.pixels = pixels.data();
    // The pitch is counted in pixels, as the tests index a pixel as y * 16 + x.
    view.width = view.height = view.pitch = 16;
    view.depth = depth.data();
    view.drawn = drawn.data();
    view.project = project;
    view.stats = &stats;
  }
};

// Builds the blob and then frees the builder, so the caller must not use b afterwards. The
// returned vector is an independent copy.
std::vector<uint8_t> blob_of(HostMeshBuilder* b) {
  uint8_t* blob = nullptr;
  size_t length = 0;
  std::string error;
  EXPECT_EQ(host_mesh_build(b, &blob, &length, &error), 1) << error;
  std::vector<uint8_t> out(blob, blob + length);
  free(blob);
  host_mesh_builder_free(b);
  return out;
}

// Untextured quads at depth 5 covering x, y 4..12, one per material, drawn in order.
std::vector<uint8_t> layered_quads(const std::vector<std::pair<uint32_t, std::array<uint8_t, 4>>>& layers,
                                   uint8_t vertex_alpha) {
  HostMeshBuilder* b = host_mesh_builder_new();
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "quads"), 0);
  for (const auto& [flags, color] : layers) {
    // Texture index -1 means no texture, so the material's colour and flags, together with the
    // vertex colours, decide the result.
    int mat = host_mesh_builder_add_material(b, flags, -1, color.data(), nullptr);
    // Here the depth of 5 is in the vertices themselves, so the root limb below has no
    // translation. The layers all share exactly this depth, and a later layer can only show if an
    // equal depth passes the depth test.
    HostMeshVertex q[4] = {vtx(-1, -1, 5), vtx(1, -1, 5), vtx(1, 1, 5), vtx(-1, 1, 5)};
    for (HostMeshVertex& v : q) v.rgba[3] = vertex_alpha;
    // Both triangles go from q[0] to q[2], so they meet along the diagonal and together cover the
    // quad.
    HostMeshVertex t0[3] = {q[0], q[1], q[2]}, t1[3] = {q[0], q[2], q[3]};
    EXPECT_EQ(host_mesh_builder_add_triangle(b, uint32_t(mat), t0), 1);
    EXPECT_EQ(host_mesh_builder_add_triangle(b, uint32_t(mat), t1), 1);
  }
  float zero[3] = {0, 0, 0};
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 0, zero, zero), 0);
  return blob_of(b);
}

TEST(ModHostMesh, QueriesAndDrawing) {
  std::vector<uint8_t> blob = build_mesh();
  std::string error;
  HostMesh* mesh = host_mesh_load(blob.data(), blob.size(), &error);
  ASSERT_NE(mesh, nullptr) << error;
  EXPECT_EQ(host_mesh_find_display_list(mesh, "quad"), 0);
  EXPECT_EQ(host_mesh_find_display_list(mesh, "none"), -1);
  EXPECT_EQ(host_mesh_find_pose(mesh, "turn"), 0);
  float lo[3], hi[3];
  ASSERT_EQ(host_mesh_display_list_bounds(mesh, 0, lo, hi), 1);
  EXPECT_EQ(lo[0], -1);
  EXPECT_EQ(hi[1], 1);
  EXPECT_EQ(host_mesh_display_list_bounds(mesh, 1, lo, hi), 0);
  // The bounds of the whole mesh include the limbs' placement: z becomes 5 through the root's
  // translation, while the list's own bounds above are untransformed. The child at x = 3 has no
  // display list and does not widen hi[0], which stays 1.
  host_mesh_bounds(mesh, lo, hi);
  EXPECT_FLOAT_EQ(lo[2], 5);
  EXPECT_FLOAT_EQ(hi[0], 1);

  HostMeshView view;
  host_mesh_view_init(&view);
  view.mesh = mesh;
  float pos[3];
  ASSERT_EQ(host_mesh_limb_position(&view, 1, pos), 1);
  EXPECT_FLOAT_EQ(pos[0], 3);
  view.pose = 0;  // turns the root 90 degrees about Z: the child moves to +Y
  ASSERT_EQ(host_mesh_limb_position(&view, 1, pos), 1);
  // The child's offset (3, 0) turned by 90 degrees becomes (0, 3). The tolerance is needed because
  // the cosine of 90 degrees does not come out as exactly zero in floating point.
  EXPECT_NEAR(pos[0], 0, 1e-5);
  EXPECT_NEAR(pos[1], 3, 1e-5);
  // Back to the unposed mesh before drawing; with the root still turned, the four texels would
  // land in other quarters than those checked below.
  view.pose = -1;
  EXPECT_EQ(host_mesh_draw(&view), 0) << "no picture yet";
  std::vector<uint32_t> pixels(16 * 16, 0);
  std::vector<float> depth(16 * 16, 1e9f);
  std::vector<uint8_t> drawn(16 * 16, 0);
  HostMeshStats stats = {};
  view.pixels = pixels.data();
  view.width = view.height = view.pitch = 16;
  view.depth = depth.data();
  view.drawn = drawn.data();
  view.project = project;
  view.stats = &stats;
  ASSERT_EQ(host_mesh_draw(&view), 1);
  EXPECT_EQ(stats.triangles_drawn, 2u);
  // The statistics' rectangle holds the pixels covered, whose centres lie in 4..12.
  EXPECT_EQ(std::vector<int>({stats.min_x, stats.min_y, stats.max_x, stats.max_y}), std::vector<int>({4, 4, 11, 11}));
  // The quad spans x, y 4..12; its four texels sit in its quarters.
  EXPECT_EQ(pixels[5 * 16 + 5], 0xFFFF0000u);
  // The centre of pixel 10 is 10.5, so s = (10.5 - 4) / 8 * 2 = 1.625, which is texel 1. Pixel 5
  // gives 0.375 and so texel 0. The sample points sit well inside their quarters, away from the
  // edges between texels.
  EXPECT_EQ(pixels[5 * 16 + 10], 0xFF00FF00u);
  EXPECT_EQ(pixels[10 * 16 + 5], 0xFF0000FFu);
  EXPECT_EQ(pixels[10 * 16 + 10], 0xFFFFFFFFu);
  EXPECT_EQ(pixels[1 * 16 + 1], 0u);
  // The depth buffer holds the distance along z itself, not a normalised value.
  EXPECT_NEAR(depth[8 * 16 + 8], 5.0f, 1e-3);
  // Moved by 0.6 pixels the quad spans 4.6..12.6 and covers the pixels 5..12.
  Picture moved(mesh);
  // The last column of the matrix is the translation: 0.15 / 5 * 20 = 0.6 pixels. The centre of
  // pixel 4, at 4.5, now falls outside the left edge at 4.6, while that of pixel 12, at 12.5,
  // falls inside the right edge at 12.6.
  moved.view.matrix[0][3] = moved.view.matrix[1][3] = 0.15f;
  ASSERT_EQ(host_mesh_draw(&moved.view), 1);
  const HostMeshStats& m = moved.stats;
  EXPECT_EQ(std::vector<int>({m.min_x, m.min_y, m.max_x, m.max_y}), std::vector<int>({5, 5, 12, 12}));
  host_mesh_free(mesh);
}

// Additive adds the colour itself, whatever its alpha; blend mixes by alpha; both
// only over a pixel the mesh drew in this pass, and elsewhere the colour keeps its
// alpha for the caller.
TEST(ModHostMesh, AdditiveAndBlendOverThePixelAlreadyDrawn) {
  // The opaque grey base layer, 0x40 in each channel. Drawn first, it marks the pixels as drawn,
  // which is what lets the second layer combine with them.
  const std::pair<uint32_t, std::array<uint8_t, 4>> grey = {HOST_MESH_MUL_A, {64, 64, 64, 255}};
  constexpr uint32_t kAdd = HOST_MESH_ADDITIVE, kMulA = HOST_MESH_MUL_A, kAlphaA = HOST_MESH_MUL_A_ALPHA;
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, std::array<uint8_t, 4>>> layers;
    uint8_t vertex_alpha;
    // The expected pixel as ARGB. Additive red 64 over grey 64 gives 128, or 0x80, with no scaling
    // by alpha. For the blend at alpha 128, red is 255 * 128 / 255 + 64 * 127 / 255, about 160 or
    // 0xA0, and green is 64 * 127 / 255, about 32 or 0x20.
    uint32_t pixel;
  } cases[] = {
      {"additive, alpha from colour A", {grey, {kAdd | kMulA | kAlphaA, {64, 0, 0, 128}}}, 255, 0xFF804040u},
      {"additive, vertex alpha", {grey, {kAdd | kMulA | HOST_MESH_VERTEX_COLOR, {0, 64, 0, 255}}}, 128, 0xFF408040u},
      {"additive clamps", {grey, {kAdd | kMulA | kAlphaA, {255, 255, 255, 128}}}, 255, 0xFFFFFFFFu},
      {"blend", {grey, {HOST_MESH_BLEND | kMulA | kAlphaA, {255, 0, 0, 128}}}, 255, 0xFFA02020u},
      {"additive on an undrawn pixel", {{kAdd | kMulA | kAlphaA, {64, 0, 0, 128}}}, 255, 0x80400000u},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> blob = layered_quads(c.layers, c.vertex_alpha);
    std::string error;
    HostMesh* mesh = host_mesh_load(blob.data(), blob.size(), &error);
    ASSERT_NE(mesh, nullptr) << error;
    Picture pic(mesh);
    ASSERT_EQ(host_mesh_draw(&pic.view), 1);
    // This pixel lies inside the second triangle of the quad, clear of the diagonal, so it is
    // covered once per layer and nothing is added twice.
    EXPECT_EQ(pic.pixels[10 * 16 + 5], c.pixel) << c.what;
    host_mesh_free(mesh);
  }
}

// The projection gives no result: a point it cannot place is left unset or NaN,
// and only the triangles using that point go undrawn.
void project_nan_at_right_top(void* user, const float p[3], float* x, float* y) {
  project(user, p, x, y);
  // The condition picks out the quad's corner (1, -1). One coordinate being NaN is enough to make
  // the point unusable, even though y is a valid number.
  if (p[0] > 0.5f && p[1] < -0.5f) *x = NAN;
}
void project_unset_at_right_top(void* user, const float p[3], float* x, float* y) {
  // For that corner neither output is written, so the drawing code has to give x and y a
  // recognisable value before the call; otherwise it would read whatever the variables held.
  if (!(p[0] > 0.5f && p[1] < -0.5f)) project(user, p, x, y);
}

TEST(ModHostMesh, ProjectionThatCannotPlaceAPointDropsItsTriangles) {
  std::vector<uint8_t> blob = build_mesh();
  std::string error;
  HostMesh* mesh = host_mesh_load(blob.data(), blob.size(), &error);
  ASSERT_NE(mesh, nullptr) << error;
  for (auto* projection : {project_nan_at_right_top, project_unset_at_right_top}) {
    Picture pic(mesh);
    pic.view.project = projection;
    ASSERT_EQ(host_mesh_draw(&pic.view), 1);
    EXPECT_EQ(pic.stats.triangles_drawn, 1u);
    EXPECT_EQ(pic.pixels[10 * 16 + 5], 0xFF0000FFu) << "the other triangle is drawn";
    EXPECT_EQ(pic.pixels[5 * 16 + 10], 0u) << "the triangle through the unplaced point is not";
  }
  host_mesh_free(mesh);
}

// A quad scaled to cover the whole 16 x 16 picture is drawn only over the pixels
// inside the clipping rectangle; a rectangle beside the picture draws nothing, and
// nothing is written in the guard rows before and after the buffers.
TEST(ModHostMesh, ClippingRectangleBoundsTheDrawnPixels) {
  std::vector<uint8_t> blob = layered_quads({{HOST_MESH_MUL_A, {64, 64, 64, 255}}}, 255);
  std::string error;
  HostMesh* mesh = host_mesh_load(blob.data(), blob.size(), &error);
  ASSERT_NE(mesh, nullptr) << error;
  struct Case {
    int32_t x, y, w, h;
    int x_lo, x_hi, y_lo, y_hi;  // the drawn pixels, inclusive; lo > hi: none
  } cases[] = {
      {0, 0, 0, 0, 0, 15, 0, 15},       // no rectangle: the whole picture
      {12, 0, 8, 16, 12, 15, 0, 15},    // partly beyond the right edge
      {20, 0, 5, 16, 0, -1, 0, -1},     // wholly right of the picture
      {-10, 0, 10, 16, 0, -1, 0, -1},   // wholly left of it
      {0, 20, 16, 5, 0, -1, 0, -1},     // wholly below it
      {0, -10, 16, 10, 0, -1, 0, -1},   // wholly above it
      {3, -10, 4, 13, 3, 6, 0, 2},      // partly above, meeting rows 0..2
  };
  // One guard row of 16 elements lies on each side of the picture, so a write one row above or
  // below it lands in memory the test owns and can inspect.
  constexpr size_t kGuard = 16, kSize = 16 * 16;
  for (const Case& c : cases) {
    std::vector<uint32_t> pixels(kGuard + kSize + kGuard, 0);
    std::vector<float> depth(kGuard + kSize + kGuard, 1e9f);
    std::vector<uint8_t> drawn(kGuard + kSize + kGuard, 0);
    HostMeshView view;
    host_mesh_view_init(&view);
    view.mesh = mesh;
    view.pixels = pixels.data() + kGuard;
    view.depth = depth.data() + kGuard;
    view.drawn = drawn.data() + kGuard;
    view.width = view.height = view.pitch = 16;
    view.project = project;
    view.matrix[0][0] = view.matrix[1][1] = 3;  // the quad spans -4..20 on both axes
    // The rectangle is set after host_mesh_view_init, which would otherwise overwrite it. A width
    // and height of zero stand for no clipping, not for an empty rectangle.
    view.clip_x = c.x;
    view.clip_y = c.y;
    view.clip_w = c.w;
    view.clip_h = c.h;
    // Drawing reports success even when the rectangle misses the picture and no pixel changes.
    ASSERT_EQ(host_mesh_draw(&view), 1);
    // The first index (from the start of the picture) whose pixel, drawn flag or depth is wrong.
    int wrong = INT32_MAX;
    for (size_t i = 0; i < pixels.size() && wrong == INT32_MAX; i++) {
      // Positions run from -16 to 271 relative to the picture, and the range test on at is what
      // rules out the guard rows. Index 15 of the buffer, for example, is at = -1: its x of 15
      // could pass as a column, but at >= 0 fails.
      int at = int(i) - int(kGuard), x = at & 15, y = at >> 4;
      bool inside = at >= 0 && at < int(kSize) && x >= c.x_lo && x <= c.x_hi && y >= c.y_lo && y <= c.y_hi;
      // The three buffers must agree for each pixel: colour, drawn flag and depth are all written
      // inside the rectangle, and none of them outside it.
      if (pixels[i] != (inside ? 0xFF404040u : 0u) || drawn[i] != (inside ? 1 : 0) || (depth[i] < 1e9f) != inside)
        wrong = at;
    }
    EXPECT_EQ(wrong, INT32_MAX) << "clip " << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  host_mesh_free(mesh);
}

// A name fills all 32 bytes of its record when it has no zero: it is found by those
// 32 bytes (a longer name by its first 32), not by fewer.
TEST(ModHostMesh, NamesOfAllThirtyTwoBytes) {
  const std::string full = "abcdefghijklmnopqrstuvwxyz012345";
  ASSERT_EQ(full.size(), 32u);
  struct Case {
    const char* what;
    int offset_field;
    int (*find)(const HostMesh*, const char*);
  } cases[] = {{"display list", 52, host_mesh_find_display_list}, {"pose", 60, host_mesh_find_pose}};
  for (const Case& c : cases) {
    std::vector<uint8_t> blob = build_mesh();
    // The name is the first 32 bytes of the record, so this overwrites it in the first record of
    // the section and leaves no terminating zero. A lookup that treated it as a C string would run
    // on into the fields that follow.
    std::memcpy(&blob[off(blob, c.offset_field)], full.data(), 32);
    std::string error;
    HostMesh* mesh = host_mesh_load(blob.data(), blob.size(), &error);
    ASSERT_NE(mesh, nullptr) << error;
    EXPECT_EQ(c.find(mesh, full.c_str()), 0) << c.what;
    EXPECT_EQ(c.find(mesh, (full + "6789").c_str()), 0) << c.what;
    // With 31 characters the searched name ends where the record still has a 32nd, so a match on
    // the prefix alone must be refused.
    EXPECT_EQ(c.find(mesh, full.substr(0, 31).c_str()), -1) << c.what;
    host_mesh_free(mesh);
  }
}

// Out of memory at any allocation, the loader refuses the blob with its message
// instead of letting the failure escape.
TEST(ModHostMesh, LoaderOutOfMemoryRefusesTheBlob) {
  const std::vector<uint8_t> blob = build_mesh();
  std::string error;
  // Room for the message is set aside beforehand, and clear keeps it, so that storing the error
  // text needs no allocation while allocations are being made to fail.
  error.reserve(64);
  // Each round lets one more allocation succeed before the failure. The loop has no bound of its
  // own: it ends when a load finishes without reaching the nth allocation.
  for (long nth = 1;; nth++) {
    HostMesh* mesh = nullptr;
    bool threw = false;
    error.clear();
    modstest::fail_allocation(nth);
    try {
      mesh = host_mesh_load(blob.data(), blob.size(), &error);
    } catch (...) {
      threw = true;
    }
    // The result is read and the failure switched off before any expectation runs, because the
    // test framework allocates too and could otherwise be hit itself.
    bool failed = modstest::allocation_failed();
    modstest::fail_allocation(0);
    EXPECT_FALSE(threw) << "allocation " << nth;
    // No failure was triggered, so this was an ordinary load and must succeed; all earlier
    // allocations have been covered by then.
    if (!failed) {
      EXPECT_NE(mesh, nullptr) << error;
      host_mesh_free(mesh);
      break;
    }
    EXPECT_EQ(mesh, nullptr) << "allocation " << nth;
    EXPECT_EQ(error, "host_mesh: out of memory") << "allocation " << nth;
    host_mesh_free(mesh);
  }
}

TEST(ModHostMesh, TextureAddressing) {
  struct Case {
    // A mask of n gives a period of 2^n texels, and 0 makes the size the period. With size 4,
    // repeat and mask 3 the period is 8: coordinate 5 stays 5 and is then held at the last texel,
    // 3, while 8 wraps to 0.
    int size, mode, mask;
    std::vector<int> coords, texels;
  } cases[] = {
      {4, 2, 0, {-3, 0, 3, 9}, {0, 0, 3, 3}},                     // clamp
      {4, 0, 0, {-1, 0, 4, 5, 9}, {3, 0, 0, 1, 1}},               // repeat
      {4, 1, 0, {-1, 3, 4, 7, 8}, {0, 3, 3, 0, 0}},               // mirror
      {16, 1, 3, {0, 7, 8, 15, 16}, {0, 7, 7, 0, 0}},             // mirror every 8 texels
      {4, 0, 3, {2, 5, 7, 8}, {2, 3, 3, 0}},                      // a period beyond the size
  };
  for (const Case& c : cases)
    for (size_t i = 0; i < c.coords.size(); i++)
      EXPECT_EQ(host_mesh_texel_index(c.coords[i], c.size, c.mode, c.mask), c.texels[i])
          << "mode " << c.mode << " mask " << c.mask << " coordinate " << c.coords[i];
}

// The callback takes no argument, so the count has to be a global, and each check must reset it
// first.
int g_marker_calls = 0;
void on_marker() { g_marker_calls++; }

TEST(ModContentPreparation, ChildrenStatusesAndTheMarker) {
  modtest::TempDir dir;
  std::string log = (dir / "prep.log").string();
  // The exit status and the marker are independent: a child may report the marker and still fail
  // with 3. The first script writes the marker in two parts with a pause between, so a partial
  // match has to survive from one read to the next. A child killed by a signal gives 1, and a
  // missing working folder gives 127.
  struct Case {
    std::string script;
    std::string cwd;
    bool callback;
    int status;
    int marker_calls;
  } cases[] = {
      {"printf '[snes-content] work-'; sleep 0.3; printf 'started\\n'; exit 0", dir.path().string(), true, 0, 1},
      {"echo '[snes-content] work-started'; exit 3", dir.path().string(), true, 3, 1},
      {"kill -1 $$", dir.path().string(), true, 1, 0},
      {"echo hi", (dir / "missing").string(), true, 127, 0},
      {"echo '[snes-content] work-started'", dir.path().string(), false, 0, 0},
  };
  for (const Case& c : cases) {
    g_marker_calls = 0;
    int status = run_content_preparation("/bin/sh", {"-c", c.script}, c.cwd, log, c.callback ? on_marker : nullptr);
    EXPECT_EQ(status, c.status) << c.script;
    EXPECT_EQ(g_marker_calls, c.marker_calls) << c.script;
  }
  // Only the last script's line is present, so each run starts its log afresh rather than
  // appending.
  EXPECT_EQ(modtest::read_file(log), "[snes-content] work-started\n");
  g_marker_calls = 0;
  run_content_preparation("/bin/sh", {"-c", "echo hi"}, (dir / "missing").string(), log, on_marker);
  EXPECT_EQ(modtest::read_file(log), "") << "a missing folder leaves an empty log";
  // A log that cannot be created throws, unlike a missing working folder, which is reported
  // through the status.
  EXPECT_THROW(run_content_preparation("/bin/sh", {}, dir.path().string(), (dir / "no/such/log").string(), nullptr),
               std::runtime_error);

  // A marker split across two 4,096-byte blocks is found.
  std::string text = std::string(4096 - 10, 'x') + kContentWorkStarted;
  // The marker begins at byte 4,086, so its first 10 bytes end one block and the rest open the
  // next.
  modtest::write_file(dir / "split.log", text);
  ContentLogWatcher w;
  w.callback = on_marker;
  g_marker_calls = 0;
  content_log_watcher_poll(&w, (dir / "split.log").string());
  EXPECT_EQ(g_marker_calls, 1);
  EXPECT_EQ(w.read_offset, text.size());
  // Nothing was appended since the first poll, so reading resumes at the end of the file and the
  // callback must not run a second time.
  content_log_watcher_poll(&w, (dir / "split.log").string());
  EXPECT_EQ(g_marker_calls, 1);
}

}  // namespace
