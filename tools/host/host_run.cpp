/*
 * Drives one run of a module through its raw binary records and copies the outcome into a
 * HostMesh. RunModule fills the parameter, setup and input blocks, calls the run entry, checks the
 * returned list and item, and lets ReadNet validate and copy the net. The release entry comes
 * last, because the net's pointers must stay valid while ReadNet copies from them. VertexBox works
 * on the copied coordinates alone.
 */
#include "tools/host/host_run.h"

#include <algorithm>

#include "tools/host/raw_records.h"

namespace iw::host {

// Axis a fills slots 2a and 2a + 1, so y (a = 1) goes to box[2] and box[3]. The zeros are set
// first because minmax_element on an empty range returns its end, which must not be dereferenced.
void HostMesh::VertexBox(double box[6]) const {
  for (int a = 0; a < 3; ++a) {
    box[2 * a] = box[2 * a + 1] = 0.0;
    if (coords[a].empty()) continue;
    const auto [low, high] = std::minmax_element(coords[a].begin(), coords[a].end());
    box[2 * a] = *low;
    box[2 * a + 1] = *high;
  }
}

namespace {

// Copies the net's arrays; false with a reason when the record breaks its rules.
bool ReadNet(const void* net, HostMesh& mesh, std::string& error) {
  const RawField box[6] = {raw::kNetXMin, raw::kNetXMax, raw::kNetYMin,
                           raw::kNetYMax, raw::kNetZMin, raw::kNetZMax};
  // Read field by field in the order of box, which gives netBox its layout of minimum and maximum
  // per axis.
  for (int i = 0; i < 6; ++i) mesh.netBox[i] = ReadF64(net, box[i]);
  for (int i = 0; i < 9; ++i)
    mesh.triples[i] = ReadRaw<double>(net, raw::kNetZeroTripleA.at() + 8 * i);
  mesh.vertexCapacity = ReadI32(net, raw::kNetVertexCapacity);
  mesh.triangleCapacity = ReadI32(net, raw::kNetTriangleCapacity);
  const std::int32_t vertices = ReadI32(net, raw::kNetVertexCount);
  const std::int32_t triangles = ReadI32(net, raw::kNetTriangleCount);
  mesh.flagWord = ReadRaw<std::uint16_t>(net, raw::kNetFlagWord.at());
  mesh.flagByte = ReadRaw<std::uint8_t>(net, raw::kNetFlagByte.at());
  // Checked before an array is touched, since these counts decide how many elements are copied
  // below. With a capacity of 100, a count of 100 passes and 101 is refused.
  if (vertices < 0 || triangles < 0 || vertices > mesh.vertexCapacity ||
      triangles > mesh.triangleCapacity) {
    error = "net counts " + std::to_string(vertices) + "/" + std::to_string(triangles) +
            " do not fit its capacities " + std::to_string(mesh.vertexCapacity) + "/" +
            std::to_string(mesh.triangleCapacity);
    return false;
  }
  // Stays true only if all six pointers, three from each group, are null; one that is set does not
  // make the read fail.
  mesh.extrasNull = true;
  for (int i = 0; i < 3; ++i) {
    mesh.extrasNull = mesh.extrasNull && ReadPtrAt(net, raw::kNetExtraA, i) == nullptr &&
                      ReadPtrAt(net, raw::kNetExtraB, i) == nullptr;
  }
  for (int a = 0; a < 3; ++a) {
    const auto* c = static_cast<const double*>(ReadPtrAt(net, raw::kNetCoords, a));
    const auto* n = static_cast<const double*>(ReadPtrAt(net, raw::kNetNormals, a));
    const auto* k = static_cast<const std::int32_t*>(ReadPtrAt(net, raw::kNetCorners, a));
    // An empty net may have null arrays: the copies below then cover zero elements. As soon as
    // there are vertices, both coordinates and normals are required for each axis.
    if ((vertices > 0 && (c == nullptr || n == nullptr)) || (triangles > 0 && k == nullptr)) {
      error = "net arrays missing";
      return false;
    }
    mesh.coords[a].assign(c, c + vertices);
    mesh.normals[a].assign(n, n + vertices);
    mesh.corners[a].assign(k, k + triangles);
    // Indices are zero-based, so with 8 vertices 7 is the last valid one. Code that uses the
    // copied corners can then index coords and normals without checking again. A net with
    // triangles but no vertices fails at its first index.
    for (std::int32_t index : mesh.corners[a]) {
      if (index < 0 || index >= vertices) {
        error = "corner index " + std::to_string(index) + " outside 0 ... " +
                std::to_string(vertices - 1);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool RunModule(const ModuleEntries& entries, const RunRequest& request, HostMesh& mesh,
               std::string& error) {
  // The release entry is demanded before the run starts, as without it the output could not be
  // given back.
  if (entries.run == nullptr || entries.freeData == nullptr) {
    error = "the module exports no run entry and release entry";
    return false;
  }
  // The host's own blocks, filled byte by byte. Doubles stand at offsets that
  // are no multiple of 8, so the blocks are plain bytes.
  unsigned char params[raw::kParamSize.at64] = {};
  // Zeroed, so fields not written below reach the module as 0 or null.
  unsigned char setup[raw::kSetupRecordSize.at64] = {};
  unsigned char item[raw::kItemRecordSize.at64] = {};
  unsigned char input[raw::kListSize.at64] = {};
  WriteRaw<void*>(params, raw::kParamFunction.at(), nullptr);  // set by the run entry
  const double h = request.halfExtent;
  const RawField box[6] = {raw::kParamXMin, raw::kParamXMax, raw::kParamYMin,
                           raw::kParamYMax, raw::kParamZMin, raw::kParamZMax};
  // Even positions are minimums and odd ones maximums: a halfExtent of 4 gives -4 and 4 on each
  // axis.
  for (int i = 0; i < 6; ++i) WriteRaw<double>(params, box[i].at(), i % 2 == 0 ? -h : h);
  WriteRaw<std::int32_t>(params, raw::kParamResultReady.at(), 0);
  WriteRaw<std::int32_t>(params, raw::kParamRunWithDialog.at(), 0);
  WriteRaw<std::int32_t>(params, raw::kParamBounds.at(), request.bounds);
  WriteRaw<std::int32_t>(params, raw::kParamMethod.at(), request.method);
  WriteRaw<std::uint32_t>(params, raw::kParamCubeCount.at(), request.cubeCount);
  WriteRaw<std::int32_t>(params, raw::kParamThreads.at(), request.threads);
  WriteRaw<std::int32_t>(params, raw::kParamAngleDivisions.at(), 18);
  // The records refer to each other by address: setup to params, and input to item, which carries
  // the function. All are local arrays, so the pointers are valid only until this function
  // returns.
  WriteRaw<void*>(setup, raw::kSetupParams.at(), params);
  WriteRaw<std::int32_t>(setup, raw::kSetupSize.at(),
                         static_cast<std::int32_t>(raw::kParamSize.at()));
  WriteRaw<std::int32_t>(item, raw::kItemTypeCode.at(), ISOWEAVER_TYPE_IMPLICIT_FUNCTION);
  WriteRaw<void*>(item, raw::kItemData.at(), reinterpret_cast<void*>(request.function));
  WriteRaw<std::int32_t>(input, raw::kListCount.at(), 1);
  WriteRaw<void*>(input, raw::kListItems.at(), item);

  void* output = entries.run(setup, input, nullptr);
  // Clears what an earlier run left in mesh. resultReady is read from the host's own block, so it
  // is available even when the module returns no net.
  mesh = HostMesh();
  mesh.resultReadyAfter = ReadI32(params, raw::kParamResultReady);
  if (output == nullptr) return true;

  bool ok = true;
  mesh.listCount = ReadI32(output, raw::kListCount);
  const void* first = ReadPtr(output, raw::kListItems);
  if (mesh.listCount != 1 || first == nullptr) {
    error = "output list of " + std::to_string(mesh.listCount) + " items";
    ok = false;
  } else {
    mesh.itemType = ReadI32(first, raw::kItemTypeCode);
    mesh.itemSize = ReadI32(first, raw::kItemSize);
    mesh.itemReserved[0] = ReadI32(first, raw::kItemReservedA);
    mesh.itemReserved[1] = ReadI32(first, raw::kItemReservedB);
    mesh.itemReserved[2] = ReadI32(first, raw::kItemReservedC);
    const void* net = ReadPtr(first, raw::kItemData);
    if (mesh.itemType != ISOWEAVER_TYPE_TRIANGLE_NET || net == nullptr) {
      error = "output item of type " + std::to_string(mesh.itemType) + " without a net";
      ok = false;
    } else {
      ok = ReadNet(net, mesh, error);
    }
  }
  // A net that fails a check leaves present false, though parts of mesh may already be filled. The
  // output is released in that case too.
  mesh.present = ok;
  entries.freeData(output);
  return ok;
}

}  // namespace iw::host
