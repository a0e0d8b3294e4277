/*
 * Turns scans that arrive in slab order into one binary PLY or STL file. Open checks the target
 * and makes the side files; each Add then gives a scan's vertices their final numbers through the
 * frontier, mends face pairs and flushes the triangles that can no longer change. Finish flushes
 * the rest, chooses one winding for the whole mesh from the sum gathered during the flushes, and
 * puts header, vertices and triangles together. A failed Add or Finish closes the object, so it
 * must be opened again before further use.
 */
#include "tools/isoweaver/stream_mesh_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "analysis/export_file.h"
#include "analysis/export_ply.h"
#include "analysis/export_stl.h"
#include "tools/isoweaver/output_file.h"
#include "tools/isoweaver/winding.h"

namespace iw::cli {
namespace {

// Bytes of a facet kept for STL: the corners in stored order, the facet normal
// of that order and of the reversed one, as floats.
constexpr std::size_t kStlKept = 15 * 4;

// "mesh.ply" gives ".", "/mesh.ply" gives "/" and "out/mesh.ply" gives "out".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An unnamed file in the target's directory (on its file system, where the
// mesh's bytes must fit anyway), gone once closed.
std::FILE* SideFile(const std::string& path) {
  std::string name = DirectoryOf(path) + "/.isoweaver-stream-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable copy that ends in a zero
  // byte.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) return nullptr;
  unlink(buffer.data());
  std::FILE* file = fdopen(fd, "w+b");
  // Once fdopen succeeds the stream owns the descriptor; when it fails the descriptor is still
  // ours to close.
  if (file == nullptr) close(fd);
  return file;
}

Vec3 PositionOf(const SurfaceVertex& v) { return Vec3{v.x, v.y, v.z}; }
Vec3 NormalOf(const SurfaceVertex& v) { return Vec3{v.nx, v.ny, v.nz}; }

// Returns the place after the 12 bytes written, so that calls can be nested.
unsigned char* PutVec3(unsigned char* at, const Vec3& v) {
  at = PutFloat(at, v.x);
  at = PutFloat(at, v.y);
  return PutFloat(at, v.z);
}

bool Copy(std::FILE* from, std::FILE* to) {
  // A stream that was being written must be flushed and repositioned before it is read.
  if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return false;
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from);
    if (got > 0 && std::fwrite(buffer.data(), 1, got, to) != got) return false;
    // A short read means the end or an error, and ferror tells them apart. An empty file copies as
    // nothing and succeeds.
    if (got < buffer.size()) return std::ferror(from) == 0;
  }
}

}  // namespace

StreamMeshFile::~StreamMeshFile() { Close(); }

// May be called repeatedly: the file pointers are cleared, and open_ guards the release of the
// tables. The counts stay readable until a later Open resets them.
void StreamMeshFile::Close() {
  if (vertices_ != nullptr) std::fclose(vertices_);
  if (triangles_ != nullptr) std::fclose(triangles_);
  vertices_ = triangles_ = nullptr;
  if (open_) {
    ReleaseOpenTable(&frontier_);
    ReleaseOpenTable(&spare_);
  }
  open_ = false;
  held_.clear();
  heldTriangles_.clear();
  heldVertices_.clear();
  candidates_.clear();
  heldFrom_ = 0;
}

bool StreamMeshFile::Open(const std::string& path, std::int32_t n, bool moduleOrder,
                          std::string* why) {
  Close();
  format_ = FormatOfPath(path);
  if (format_ != OutputFormat::kPly && format_ != OutputFormat::kStl) {
    *why = "a streamed mesh is written as .ply or .stl";
    return false;
  }
  const std::string problem = CheckWritable(path);
  if (!problem.empty()) {
    *why = problem;
    return false;
  }
  path_ = path;
  n_ = n;
  moduleOrder_ = moduleOrder;
  nextSlab_ = 1;
  vertexCount_ = triangleCount_ = 0;
  agreement_ = 0.0;
  // open_ is still false here, so Close would pass over the tables; a failure has to release them
  // itself.
  if (!InitOpenTable(&frontier_, 1u << 10) || !InitOpenTable(&spare_, 1u << 10)) {
    ReleaseOpenTable(&frontier_);
    ReleaseOpenTable(&spare_);
    *why = "out of memory";
    return false;
  }
  // Set before the side files are made, so that Close also releases the tables if one of them
  // fails.
  open_ = true;
  triangles_ = SideFile(path);
  if (format_ == OutputFormat::kPly) vertices_ = SideFile(path);
  if (triangles_ == nullptr || (format_ == OutputFormat::kPly && vertices_ == nullptr)) {
    *why = std::strerror(errno);
    // Comes after the error text is taken, because closing a file may change errno.
    Close();
    return false;
  }
  return true;
}

bool StreamMeshFile::Add(const ExhaustiveScan* scan, std::string* why) {
  if (!open_) {
    *why = "the file is not open";
    return false;
  }
  if (scan->firstSlab != nextSlab_ || scan->lastPlane <= scan->firstSlab) {
    *why = "the scans do not follow in slab order";
    Close();
    return false;
  }
  // Global numbers below base belong to vertices of earlier scans. With base 100, ten scan
  // vertices and three taken over, the seven new ones get 100 ... 106 and the count becomes 107.
  const std::int32_t base = vertexCount_;
  ExhaustiveVertexMap map;
  if (!MapExhaustiveScan(scan, &frontier_, base, &map)) {
    *why = "out of memory";
    Close();
    return false;
  }
  bool ok = true;
  // The new vertices, in order; local[g - base] is the scan's vertex of g.
  std::vector<std::int32_t> local;
  local.reserve(static_cast<std::size_t>(scan->vertexCount - map.taken));
  unsigned char record[kStlKept];
  for (std::int32_t v = 0; v < scan->vertexCount && ok; ++v) {
    // A vertex taken over from an earlier scan already has its record in the side file.
    if (map.Of(v) < base) continue;
    local.push_back(v);
    if (vertices_ == nullptr) continue;
    const SurfaceVertex& s = scan->vertices[v];
    unsigned char* at = record;
    for (double value : {s.x, s.y, s.z, s.nx, s.ny, s.nz}) at = PutFloat(at, value);
    ok = std::fwrite(record, 24, 1, vertices_) == 1;
  }
  // Finds a vertex by its global number: new ones in this scan, older ones in held_, which
  // therefore must not be replaced before the last use of this function.
  const auto vertexOf = [&](std::int32_t g) -> const SurfaceVertex& {
    return g >= base ? scan->vertices[local[static_cast<std::size_t>(g - base)]] : held_.at(g);
  };
  // The scan's triangles join those held; its triangles on one grid plane
  // join the candidates of face pairs.
  const std::int32_t firstPlace = triangleCount_;
  std::vector<PlaneTriangle> faces = candidates_;
  for (std::int32_t t = 0; t < scan->triangleCount && ok; ++t) {
    const SurfaceTriangle& tri = scan->triangles[t];
    // Global numbers let a triangle of this scan be matched with a candidate left by an earlier
    // one.
    const SurfaceTriangle g{map.Of(tri.a), map.Of(tri.b), map.Of(tri.c)};
    heldTriangles_.push_back(g);
    for (std::int32_t v : {g.a, g.b, g.c}) heldVertices_.emplace(v, vertexOf(v));
    if (OnOneGridPlane(vertexOf(g.a), vertexOf(g.b), vertexOf(g.c)))
      faces.push_back(SortedPlaneTriangle(g, firstPlace + t));
  }
  triangleCount_ += scan->triangleCount;
  // The pairs, in the mend's order; a triangle's fan lies in the held ones.
  std::sort(faces.begin(), faces.end(), PlaneTriangleBefore);
  std::vector<std::uint8_t> paired(faces.size(), 0);
  // Lays the triangles at places t - 1, t and t + 1 anew where they stand, so no place or count
  // changes. All three must still be held; otherwise it returns false and changes nothing.
  const auto refan = [&](std::int32_t t) {
    if (t < 1 || t + 1 >= triangleCount_ || t - 1 < heldFrom_) return false;
    // Places count over the whole mesh, the vector from heldFrom_: with heldFrom_ 40, place 41 is
    // element 1 and elements 0 ... 2 are laid anew.
    SurfaceTriangle* at = heldTriangles_.data() + (t - heldFrom_);
    SurfaceTriangle laid[3];
    if (!RefanFaceTriangle(at[-1], at[0], at[1], laid)) return false;
    at[-1] = laid[0];
    at[0] = laid[1];
    at[1] = laid[2];
    return true;
  };
  // As MendFaceTrianglePairs: the high side's fan first.
  const auto above = [&](std::int32_t t) {
    if (t < 1 || t - 1 < heldFrom_ || t >= triangleCount_) return false;
    const SurfaceTriangle* at = heldTriangles_.data() + (t - heldFrom_);
    return FanAboveFace(heldVertices_.at(at[0].a), heldVertices_.at(at[0].b),
                        heldVertices_.at(at[0].c), heldVertices_.at(at[-1].c));
  };
  // The sort has put the two triangles of a pair next to each other, so comparing neighbours finds
  // them.
  for (std::size_t f = 0; f + 1 < faces.size(); ++f) {
    if (!IsFacePair(faces[f], faces[f + 1])) continue;
    const bool secondAbove = above(faces[f + 1].index);
    const std::int32_t firstTry = secondAbove ? faces[f + 1].index : faces[f].index;
    const std::int32_t nextTry = secondAbove ? faces[f].index : faces[f + 1].index;
    // The second triangle's fan is tried only if the first cannot be laid. Either way both count
    // as paired and are no longer candidates.
    if (!refan(firstTry)) refan(nextTry);
    paired[f] = paired[f + 1] = 1;
    ++f;
  }
  // The mapping and the triangles above needed the old frontier's numbering; from here on the
  // table describes what the next scan may take.
  if (ok && !AdvanceExhaustiveFrontier(scan, map, &frontier_, &spare_)) {
    ok = false;
    *why = "out of memory";
  }
  if (ok) {
    // The vertices the next scans may take: those of the frontier.
    std::unordered_map<std::int32_t, SurfaceVertex> held;
    // Built apart and swapped in afterwards, since vertexOf still reads the old held_ while this
    // one is filled.
    held.reserve(frontier_.count);
    for (std::uint32_t e = 0; e < frontier_.count; ++e) {
      const std::int32_t v = OpenTableEntry(&frontier_, e).vertex;
      held.emplace(v, vertexOf(v));
    }
    held_.swap(held);
    vertexCount_ = base + scan->vertexCount - map.taken;
    nextSlab_ = scan->lastPlane;
    // Only a triangle whose vertices the next scans may take can pair with
    // one of theirs; the fans around them stay held.
    candidates_.clear();
    // With no candidate left, everything held is written. With 500 triangles and candidates at 480
    // and 495 it becomes 479, because a fan also rewrites the place before its triangle.
    std::int32_t keepFrom = triangleCount_;
    for (std::size_t f = 0; f < faces.size(); ++f) {
      const PlaneTriangle& face = faces[f];
      if (paired[f] != 0 || held_.count(face.low) == 0 || held_.count(face.middle) == 0 ||
          held_.count(face.high) == 0)
        continue;
      candidates_.push_back(face);
      keepFrom = std::min(keepFrom, face.index - 1);
    }
    // A candidate at place heldFrom_ would give an end one below it; the maximum keeps the end
    // from falling under what is already written.
    ok = WriteHeldTriangles(std::max(keepFrom, heldFrom_));
    if (!ok) *why = std::strerror(errno);
  }
  ReleaseExhaustiveVertexMap(&map);
  if (!ok) Close();
  return ok;
}

// Places before end must be final, as their records are not changed again. After a failed write
// the held state no longer matches the side file, so the callers close the object.
bool StreamMeshFile::WriteHeldTriangles(std::int32_t end) {
  unsigned char record[kStlKept];
  const std::int32_t count = end - heldFrom_;
  for (std::int32_t h = 0; h < count; ++h) {
    const SurfaceTriangle& g = heldTriangles_[static_cast<std::size_t>(h)];
    const SurfaceVertex& a = heldVertices_.at(g.a);
    const SurfaceVertex& b = heldVertices_.at(g.b);
    const SurfaceVertex& c = heldVertices_.at(g.c);
    const double d = WindingAgreement(PositionOf(a), PositionOf(b), PositionOf(c), NormalOf(a),
                                      NormalOf(b), NormalOf(c));
    // A single NaN would stay in the sum and make the later test for a negative agreement false.
    if (d == d) agreement_ += d;  // a NaN normal has no say
    bool written;
    if (format_ == OutputFormat::kPly) {
      unsigned char* at = record;
      for (std::int32_t index : {g.a, g.b, g.c})
        at = PutUint32(at, static_cast<std::uint32_t>(index));
      written = std::fwrite(record, 12, 1, triangles_) == 1;
    } else {
      // Corners take bytes 0 ... 35, the stored order's normal 36 ... 47 and the reversed one's 48
      // ... 59. Both are kept because the winding is known only in Finish.
      const Vec3 p = PositionOf(a), q = PositionOf(b), r = PositionOf(c);
      unsigned char* at = PutVec3(PutVec3(PutVec3(record, p), q), r);
      at = PutVec3(at, StlFacetNormal(p, q, r));
      PutVec3(at, StlFacetNormal(p, r, q));
      written = std::fwrite(record, kStlKept, 1, triangles_) == 1;
    }
    if (!written) return false;
  }
  if (count <= 0) return true;
  // Dropping the written front and moving heldFrom_ together keeps element 0 at place heldFrom_.
  heldTriangles_.erase(heldTriangles_.begin(), heldTriangles_.begin() + count);
  heldFrom_ = end;
  // The vertices the triangles still held use.
  std::unordered_map<std::int32_t, SurfaceVertex> vertices;
  for (const SurfaceTriangle& g : heldTriangles_)
    for (std::int32_t v : {g.a, g.b, g.c}) vertices.emplace(v, heldVertices_.at(v));
  heldVertices_.swap(vertices);
  return true;
}

// Needs every triangle flushed first, since the headers state triangleCount_ and the loop reads
// exactly that many records.
bool StreamMeshFile::WriteAll(std::FILE* out, bool reverse) {
  if (format_ == OutputFormat::kPly) {
    char header[512];
    const std::int32_t length = PlyHeaderText(header, sizeof header, vertexCount_, triangleCount_);
    if (std::fwrite(header, 1, static_cast<std::size_t>(length), out) !=
            static_cast<std::size_t>(length) ||
        !Copy(vertices_, out))
      return false;
  } else {
    unsigned char header[84];
    StlHeader(header, static_cast<std::uint32_t>(triangleCount_));
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header) return false;
  }
  if (std::fflush(triangles_) != 0 || std::fseek(triangles_, 0, SEEK_SET) != 0) return false;
  const std::size_t kept = format_ == OutputFormat::kPly ? 12 : kStlKept;
  const std::size_t written = format_ == OutputFormat::kPly ? 13 : 50;
  constexpr std::size_t kBatch = 1 << 14;
  std::vector<unsigned char> in(kBatch * kept), buffer(kBatch * written);
  // Works in batches to bound the memory: 40000 triangles go as 16384, 16384 and 7232.
  for (std::int64_t left = triangleCount_; left > 0;) {
    const std::size_t batch =
        static_cast<std::size_t>(left < static_cast<std::int64_t>(kBatch) ? left : kBatch);
    if (std::fread(in.data(), kept, batch, triangles_) != batch) return false;
    for (std::size_t t = 0; t < batch; ++t) {
      const unsigned char* from = in.data() + t * kept;
      unsigned char* to = buffer.data() + t * written;
      // The written order is a, b, c, or a, c, b reversed (WrittenOrder).
      if (format_ == OutputFormat::kPly) {
        // A PLY face begins with its corner count. Indices 7, 8, 9 become 3, 7, 8, 9, or 3, 7, 9,
        // 8 when reversed.
        to[0] = 3;
        std::memcpy(to + 1, from, 4);
        std::memcpy(to + 5, from + (reverse ? 8 : 4), 4);
        std::memcpy(to + 9, from + (reverse ? 4 : 8), 4);
      } else {
        // The normal matching the chosen order comes first, then the corners; reversing swaps the
        // second and third.
        std::memcpy(to, from + (reverse ? 48 : 36), 12);
        std::memcpy(to + 12, from, 12);
        std::memcpy(to + 24, from + (reverse ? 24 : 12), 12);
        std::memcpy(to + 36, from + (reverse ? 12 : 24), 12);
        to[48] = to[49] = 0;
      }
    }
    if (std::fwrite(buffer.data(), written, batch, out) != batch) return false;
    left -= static_cast<std::int64_t>(batch);
  }
  return true;
}

bool StreamMeshFile::Finish(std::string* why) {
  if (!open_) {
    *why = "the file is not open";
    return false;
  }
  // The slabs run from 1 to n - 2, so for 100 corners the last scan must end at plane 99.
  if (nextSlab_ != n_ - 1) {
    *why = "the scans end before the last slab";
    Close();
    return false;
  }
  // No further scan can pair with a candidate now, so the rest is final. This must precede the
  // winding test, which needs the complete sum.
  if (!WriteHeldTriangles(triangleCount_)) {
    *why = std::strerror(errno);
    Close();
    return false;
  }
  // As ReverseForViewers: the cube methods' triangles face away from the normals.
  const bool reverse = !moduleOrder_ && agreement_ < 0.0;
  const bool ok = WriteFileStream(
      path_, [&](std::FILE* out) { return WriteAll(out, reverse); }, why);
  // Runs after success and failure alike; the side files are gone then, so Finish cannot be tried
  // again.
  Close();
  return ok;
}

}  // namespace iw::cli
