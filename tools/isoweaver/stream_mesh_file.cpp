#include "tools/isoweaver/stream_mesh_file.h"

#include <unistd.h>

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
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) return nullptr;
  unlink(buffer.data());
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) close(fd);
  return file;
}

Vec3 PositionOf(const SurfaceVertex& v) { return Vec3{v.x, v.y, v.z}; }
Vec3 NormalOf(const SurfaceVertex& v) { return Vec3{v.nx, v.ny, v.nz}; }

unsigned char* PutVec3(unsigned char* at, const Vec3& v) {
  at = PutFloat(at, v.x);
  at = PutFloat(at, v.y);
  return PutFloat(at, v.z);
}

bool Copy(std::FILE* from, std::FILE* to) {
  if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return false;
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from);
    if (got > 0 && std::fwrite(buffer.data(), 1, got, to) != got) return false;
    if (got < buffer.size()) return std::ferror(from) == 0;
  }
}

}  // namespace

StreamMeshFile::~StreamMeshFile() { Close(); }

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
  if (!InitOpenTable(&frontier_, 1u << 10) || !InitOpenTable(&spare_, 1u << 10)) {
    ReleaseOpenTable(&frontier_);
    ReleaseOpenTable(&spare_);
    *why = "out of memory";
    return false;
  }
  open_ = true;
  triangles_ = SideFile(path);
  if (format_ == OutputFormat::kPly) vertices_ = SideFile(path);
  if (triangles_ == nullptr || (format_ == OutputFormat::kPly && vertices_ == nullptr)) {
    *why = std::strerror(errno);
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
    if (map.Of(v) < base) continue;
    local.push_back(v);
    if (vertices_ == nullptr) continue;
    const SurfaceVertex& s = scan->vertices[v];
    unsigned char* at = record;
    for (double value : {s.x, s.y, s.z, s.nx, s.ny, s.nz}) at = PutFloat(at, value);
    ok = std::fwrite(record, 24, 1, vertices_) == 1;
  }
  const auto vertexOf = [&](std::int32_t g) -> const SurfaceVertex& {
    return g >= base ? scan->vertices[local[static_cast<std::size_t>(g - base)]] : held_.at(g);
  };
  for (std::int32_t t = 0; t < scan->triangleCount && ok; ++t) {
    const SurfaceTriangle& tri = scan->triangles[t];
    const std::int32_t g[3] = {map.Of(tri.a), map.Of(tri.b), map.Of(tri.c)};
    const SurfaceVertex& a = vertexOf(g[0]);
    const SurfaceVertex& b = vertexOf(g[1]);
    const SurfaceVertex& c = vertexOf(g[2]);
    const double d = WindingAgreement(PositionOf(a), PositionOf(b), PositionOf(c), NormalOf(a),
                                      NormalOf(b), NormalOf(c));
    if (d == d) agreement_ += d;  // a NaN normal has no say
    if (format_ == OutputFormat::kPly) {
      unsigned char* at = record;
      for (std::int32_t index : g) at = PutUint32(at, static_cast<std::uint32_t>(index));
      ok = std::fwrite(record, 12, 1, triangles_) == 1;
    } else {
      const Vec3 p = PositionOf(a), q = PositionOf(b), r = PositionOf(c);
      unsigned char* at = PutVec3(PutVec3(PutVec3(record, p), q), r);
      at = PutVec3(at, StlFacetNormal(p, q, r));
      PutVec3(at, StlFacetNormal(p, r, q));
      ok = std::fwrite(record, kStlKept, 1, triangles_) == 1;
    }
  }
  if (!ok) *why = std::strerror(errno);
  if (ok && !AdvanceExhaustiveFrontier(scan, map, &frontier_, &spare_)) {
    ok = false;
    *why = "out of memory";
  }
  if (ok) {
    // The vertices the next scans may take: those of the frontier.
    std::unordered_map<std::int32_t, SurfaceVertex> held;
    held.reserve(frontier_.count);
    for (std::uint32_t e = 0; e < frontier_.count; ++e) {
      const std::int32_t v = OpenTableEntry(&frontier_, e).vertex;
      held.emplace(v, vertexOf(v));
    }
    held_.swap(held);
    vertexCount_ = base + scan->vertexCount - map.taken;
    triangleCount_ += scan->triangleCount;
    nextSlab_ = scan->lastPlane;
  }
  ReleaseExhaustiveVertexMap(&map);
  if (!ok) Close();
  return ok;
}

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
  for (std::int64_t left = triangleCount_; left > 0;) {
    const std::size_t batch =
        static_cast<std::size_t>(left < static_cast<std::int64_t>(kBatch) ? left : kBatch);
    if (std::fread(in.data(), kept, batch, triangles_) != batch) return false;
    for (std::size_t t = 0; t < batch; ++t) {
      const unsigned char* from = in.data() + t * kept;
      unsigned char* to = buffer.data() + t * written;
      // The written order is a, b, c, or a, c, b reversed (WrittenOrder).
      if (format_ == OutputFormat::kPly) {
        to[0] = 3;
        std::memcpy(to + 1, from, 4);
        std::memcpy(to + 5, from + (reverse ? 8 : 4), 4);
        std::memcpy(to + 9, from + (reverse ? 4 : 8), 4);
      } else {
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
  if (nextSlab_ != n_ - 1) {
    *why = "the scans end before the last slab";
    Close();
    return false;
  }
  // As ReverseForViewers: the cube methods' triangles face away from the normals.
  const bool reverse = !moduleOrder_ && agreement_ < 0.0;
  const bool ok = WriteFileStream(
      path_, [&](std::FILE* out) { return WriteAll(out, reverse); }, why);
  Close();
  return ok;
}

}  // namespace iw::cli
