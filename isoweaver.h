/*
 * Isoweaver: the module's binary interface to its host.
 *
 * The host loads the library, calls the eight entries below and exchanges the
 * records declared here as raw bytes. Every record is byte-packed, fields in the
 * order given, little-endian integers and IEEE 754 doubles.
 *
 * Layout on a 32-bit process (the host's native format): pointers are 4 bytes,
 * and every offset and size below is checked at compile time.
 *
 * Layout on a 64-bit process (the Linux build): the same records, same field
 * order, still packed, with every pointer 8 bytes wide. So each pointer field
 * grows by 4 bytes and moves every later field by that much; nothing else
 * changes. The sizes become DLL_Descr 12, ModuleDescr 36, PortList 12,
 * PortEntry 12, DataList 12, DataItem 28, ParamBlock 84, SetupData 12 and
 * TriangleNet 271, also checked below. `SetupData.size` then holds 84,
 * sizeof(ParamBlock), since it states the size of the block in bytes.
 *
 * This header compiles as C and as C++.
 */
#ifndef ISOWEAVER_H
#define ISOWEAVER_H

#include <stddef.h>
#include <stdint.h>

/* Calling convention of the entries and of the input callback: callee-pops
   (__stdcall) on the 32-bit Windows build, set by the build; the platform's
   default elsewhere. */
#ifndef ISOWEAVER_CALL
#define ISOWEAVER_CALL
#endif

/* Symbol visibility of the entries, set by the build of the module. */
#ifndef ISOWEAVER_API
#define ISOWEAVER_API
#endif

/* The one constant that names the module: the descriptor's name and the prefix
   of the six module entries both come from it. */
#define ISOWEAVER_MODULE Isoweaver
#define ISOWEAVER_STR_(x) #x
#define ISOWEAVER_STR(x) ISOWEAVER_STR_(x)
#define ISOWEAVER_CAT_(a, b) a##b
#define ISOWEAVER_CAT(a, b) ISOWEAVER_CAT_(a, b)
#define ISOWEAVER_MODULE_NAME ISOWEAVER_STR(ISOWEAVER_MODULE)
#define ISOWEAVER_ENTRY(suffix) ISOWEAVER_CAT(ISOWEAVER_MODULE, suffix)

#define ISOWEAVER_VERSION_TEXT "1.8.0.2"

/* Port type codes. */
#define ISOWEAVER_TYPE_IMPLICIT_FUNCTION 13
#define ISOWEAVER_TYPE_TRIANGLE_NET 2

/* Work methods (ParamBlock.method). */
#define ISOWEAVER_METHOD_RANDOM_SEARCH 0
#define ISOWEAVER_METHOD_NUMERIC 1
#define ISOWEAVER_METHOD_EXHAUSTIVE 2
#define ISOWEAVER_METHOD_MARCHING_TRIANGLES 3

#ifdef __cplusplus
extern "C" {
#endif

/* The input: f(x, y, z), the surface is f = 0. Called from several threads at
   once by the exhaustive search. Owned by the module that produced it. */
typedef double(ISOWEAVER_CALL* ImplicitFunction)(double x, double y, double z);

#pragma pack(push, 1)

/* One port of a module: type code and type name (a string of its own block). */
typedef struct PortEntry {
  int32_t typeCode;
  char* typeName;
} PortEntry;

/* A list of ports: count entries at ports (a block of count * sizeof entries). */
typedef struct PortList {
  int32_t count;
  PortEntry* ports;
} PortList;

/* One module of the library. Every pointer is a block of its own. */
typedef struct ModuleDescr {
  int32_t kind; /* 2 */
  char* name;   /* "Isoweaver" */
  char* description;
  PortList* inputs;
  PortList* outputs;
} ModuleDescr;

/* Made by Get_Modules, released by Free_DLL_Descr. */
typedef struct DLL_Descr {
  int32_t moduleCount;
  ModuleDescr* modules; /* moduleCount entries */
} DLL_Descr;

/* One data item of a host list. For type 13, data is the ImplicitFunction
   itself; for type 2, a TriangleNet. */
typedef struct DataItem {
  int32_t typeCode;
  void* data;
  int32_t size;
  int32_t reservedA;
  int32_t reservedB;
  int32_t reservedC;
} DataItem;

/* The host's list of data items: count consecutive items at items. */
typedef struct DataList {
  int32_t count;
  DataItem* items;
} DataList;

/* The whole configuration of the module, also its setup data. The doubles stand
   at offsets that are multiples of 4 on the 32-bit layout. */
typedef struct ParamBlock {
  ImplicitFunction function; /* input of the current run; null by default */
  double xMin;               /* area box, default -4 ... 4 on each axis */
  double xMax;
  double yMin;
  double yMax;
  double zMin;
  double zMax;
  int32_t resultReady;    /* 1 after a run that produced a mesh */
  int32_t runWithDialog;  /* default 1 */
  int32_t bounds;         /* default 1000, dialog range 10 ... 10000 */
  int32_t method;         /* default 2, range 0 ... 3 */
  uint32_t cubeCount;     /* default 160, dialog range 10 ... 10000 */
  int32_t threads;        /* default 1, dialog range 1 ... 100 */
  int32_t angleDivisions; /* default 18, dialog range 1 ... 180 */
} ParamBlock;

/* The holder the host keeps: the block (owned by the holder) and its size. */
typedef struct SetupData {
  ParamBlock* params;
  int32_t size; /* sizeof(ParamBlock): 80 on the 32-bit layout */
} SetupData;

/* The output mesh, in the host's format. The arrays hold vertexCount and
   triangleCount entries; every array and the record go back through
   Isoweaver_FREE_DATA. */
typedef struct TriangleNet {
  double xMin;
  double xMax;
  double yMin;
  double yMax;
  double zMin;
  double zMax;
  double zeroTripleA[3]; /* 0, 0, 0 */
  double zeroTripleB[3]; /* 0, 0, 0 */
  double unitTriple[3];  /* 1, 1, 1 */
  int32_t vertexCapacity;
  int32_t triangleCapacity;
  int32_t vertexCount;
  int32_t triangleCount;
  uint16_t flagWord; /* 1 */
  double* coords[3]; /* x, y, z arrays of vertexCount doubles */
  uint8_t spareA[4];
  double* normals[3]; /* normal x, y, z arrays */
  uint8_t spareB[4];
  int32_t* corners[3]; /* first, second, third corner of each triangle */
  void* extraA[3];     /* null */
  void* extraB[3];     /* null */
  uint8_t spareC[4];
  uint8_t flagByte; /* 1 */
} TriangleNet;

#pragma pack(pop)

/* ---- Layout checks ---------------------------------------------------- */

#ifdef __cplusplus
#define ISOWEAVER_LAYOUT_CHECK(cond, msg) static_assert(cond, msg)
#else
#define ISOWEAVER_LAYOUT_CHECK(cond, msg) _Static_assert(cond, msg)
#endif

/* P: width of a pointer; W(n): offset n of the 32-bit layout, moved by 4 bytes
   for each of the k pointers that precede it on a wider host. */
#define ISOWEAVER_PTR_EXTRA (sizeof(void*) - 4u)
#define ISOWEAVER_AT(offset32, pointersBefore) \
  ((size_t)(offset32) + (size_t)(pointersBefore)*ISOWEAVER_PTR_EXTRA)

ISOWEAVER_LAYOUT_CHECK(sizeof(void*) == 4 || sizeof(void*) == 8,
                       "pointers must be 4 or 8 bytes wide");
ISOWEAVER_LAYOUT_CHECK(sizeof(double) == 8, "doubles must be IEEE 754 binary64");

ISOWEAVER_LAYOUT_CHECK(offsetof(PortEntry, typeCode) == 0, "PortEntry.typeCode");
ISOWEAVER_LAYOUT_CHECK(offsetof(PortEntry, typeName) == 4, "PortEntry.typeName");
ISOWEAVER_LAYOUT_CHECK(sizeof(PortEntry) == ISOWEAVER_AT(8, 1), "PortEntry size");

ISOWEAVER_LAYOUT_CHECK(offsetof(PortList, count) == 0, "PortList.count");
ISOWEAVER_LAYOUT_CHECK(offsetof(PortList, ports) == 4, "PortList.ports");
ISOWEAVER_LAYOUT_CHECK(sizeof(PortList) == ISOWEAVER_AT(8, 1), "PortList size");

ISOWEAVER_LAYOUT_CHECK(offsetof(ModuleDescr, kind) == 0, "ModuleDescr.kind");
ISOWEAVER_LAYOUT_CHECK(offsetof(ModuleDescr, name) == 4, "ModuleDescr.name");
ISOWEAVER_LAYOUT_CHECK(offsetof(ModuleDescr, description) == ISOWEAVER_AT(8, 1),
                       "ModuleDescr.description");
ISOWEAVER_LAYOUT_CHECK(offsetof(ModuleDescr, inputs) == ISOWEAVER_AT(12, 2), "ModuleDescr.inputs");
ISOWEAVER_LAYOUT_CHECK(offsetof(ModuleDescr, outputs) == ISOWEAVER_AT(16, 3),
                       "ModuleDescr.outputs");
ISOWEAVER_LAYOUT_CHECK(sizeof(ModuleDescr) == ISOWEAVER_AT(20, 4), "ModuleDescr size");

ISOWEAVER_LAYOUT_CHECK(offsetof(DLL_Descr, moduleCount) == 0, "DLL_Descr.moduleCount");
ISOWEAVER_LAYOUT_CHECK(offsetof(DLL_Descr, modules) == 4, "DLL_Descr.modules");
ISOWEAVER_LAYOUT_CHECK(sizeof(DLL_Descr) == ISOWEAVER_AT(8, 1), "DLL_Descr size");

ISOWEAVER_LAYOUT_CHECK(offsetof(DataItem, typeCode) == 0, "DataItem.typeCode");
ISOWEAVER_LAYOUT_CHECK(offsetof(DataItem, data) == 4, "DataItem.data");
ISOWEAVER_LAYOUT_CHECK(offsetof(DataItem, size) == ISOWEAVER_AT(8, 1), "DataItem.size");
ISOWEAVER_LAYOUT_CHECK(offsetof(DataItem, reservedA) == ISOWEAVER_AT(12, 1), "DataItem.reservedA");
ISOWEAVER_LAYOUT_CHECK(offsetof(DataItem, reservedB) == ISOWEAVER_AT(16, 1), "DataItem.reservedB");
ISOWEAVER_LAYOUT_CHECK(offsetof(DataItem, reservedC) == ISOWEAVER_AT(20, 1), "DataItem.reservedC");
ISOWEAVER_LAYOUT_CHECK(sizeof(DataItem) == ISOWEAVER_AT(24, 1), "DataItem size");

ISOWEAVER_LAYOUT_CHECK(offsetof(DataList, count) == 0, "DataList.count");
ISOWEAVER_LAYOUT_CHECK(offsetof(DataList, items) == 4, "DataList.items");
ISOWEAVER_LAYOUT_CHECK(sizeof(DataList) == ISOWEAVER_AT(8, 1), "DataList size");

ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, function) == 0, "ParamBlock.function");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, xMin) == ISOWEAVER_AT(4, 1), "ParamBlock.xMin");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, xMax) == ISOWEAVER_AT(12, 1), "ParamBlock.xMax");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, yMin) == ISOWEAVER_AT(20, 1), "ParamBlock.yMin");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, yMax) == ISOWEAVER_AT(28, 1), "ParamBlock.yMax");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, zMin) == ISOWEAVER_AT(36, 1), "ParamBlock.zMin");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, zMax) == ISOWEAVER_AT(44, 1), "ParamBlock.zMax");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, resultReady) == ISOWEAVER_AT(52, 1),
                       "ParamBlock.resultReady");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, runWithDialog) == ISOWEAVER_AT(56, 1),
                       "ParamBlock.runWithDialog");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, bounds) == ISOWEAVER_AT(60, 1), "ParamBlock.bounds");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, method) == ISOWEAVER_AT(64, 1), "ParamBlock.method");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, cubeCount) == ISOWEAVER_AT(68, 1),
                       "ParamBlock.cubeCount");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, threads) == ISOWEAVER_AT(72, 1), "ParamBlock.threads");
ISOWEAVER_LAYOUT_CHECK(offsetof(ParamBlock, angleDivisions) == ISOWEAVER_AT(76, 1),
                       "ParamBlock.angleDivisions");
ISOWEAVER_LAYOUT_CHECK(sizeof(ParamBlock) == ISOWEAVER_AT(80, 1), "ParamBlock size");

ISOWEAVER_LAYOUT_CHECK(offsetof(SetupData, params) == 0, "SetupData.params");
ISOWEAVER_LAYOUT_CHECK(offsetof(SetupData, size) == 4 + ISOWEAVER_PTR_EXTRA, "SetupData.size");
ISOWEAVER_LAYOUT_CHECK(sizeof(SetupData) == ISOWEAVER_AT(8, 1), "SetupData size");

ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, xMin) == 0, "TriangleNet.xMin");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, xMax) == 8, "TriangleNet.xMax");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, yMin) == 16, "TriangleNet.yMin");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, yMax) == 24, "TriangleNet.yMax");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, zMin) == 32, "TriangleNet.zMin");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, zMax) == 40, "TriangleNet.zMax");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, zeroTripleA) == 48, "TriangleNet.zeroTripleA");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, zeroTripleB) == 72, "TriangleNet.zeroTripleB");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, unitTriple) == 96, "TriangleNet.unitTriple");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, vertexCapacity) == 120, "TriangleNet.vertexCapacity");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, triangleCapacity) == 124,
                       "TriangleNet.triangleCapacity");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, vertexCount) == 128, "TriangleNet.vertexCount");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, triangleCount) == 132, "TriangleNet.triangleCount");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, flagWord) == 136, "TriangleNet.flagWord");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, coords) == 138, "TriangleNet.coords");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, spareA) == ISOWEAVER_AT(150, 3), "TriangleNet.spareA");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, normals) == ISOWEAVER_AT(154, 3),
                       "TriangleNet.normals");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, spareB) == ISOWEAVER_AT(166, 6), "TriangleNet.spareB");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, corners) == ISOWEAVER_AT(170, 6),
                       "TriangleNet.corners");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, extraA) == ISOWEAVER_AT(182, 9), "TriangleNet.extraA");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, extraB) == ISOWEAVER_AT(194, 12),
                       "TriangleNet.extraB");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, spareC) == ISOWEAVER_AT(206, 15),
                       "TriangleNet.spareC");
ISOWEAVER_LAYOUT_CHECK(offsetof(TriangleNet, flagByte) == ISOWEAVER_AT(210, 15),
                       "TriangleNet.flagByte");
ISOWEAVER_LAYOUT_CHECK(sizeof(TriangleNet) == ISOWEAVER_AT(211, 15), "TriangleNet size");

/* ---- Entries ---------------------------------------------------------- */
/* Export ordinals 1 ... 8 in the order below. No entry lets an exception or a
   crash of its own reach the host; failures are reported by the results. */

/* 1. A new descriptor of the library's one module; release with Free_DLL_Descr.
      Null when memory runs out. */
ISOWEAVER_API DLL_Descr* ISOWEAVER_CALL Get_Modules(void);

/* 2. Releases a descriptor made by Get_Modules (null accepted). Returns 0. */
ISOWEAVER_API int32_t ISOWEAVER_CALL Free_DLL_Descr(DLL_Descr* descriptor);

/* 3. Lets the user edit the parameters in the main dialog. Returns a new holder
      with a new block after OK, null otherwise; previous is never changed. */
ISOWEAVER_API SetupData* ISOWEAVER_CALL ISOWEAVER_ENTRY(_SETUP_FUNC)(SetupData* previous);

/* 4. Runs the module: setup (may be null: defaults), input (may be null; its
      first item's data is the ImplicitFunction), state (ignored). Returns a new
      one-item list holding a TriangleNet, or null when nothing was made. */
ISOWEAVER_API DataList* ISOWEAVER_CALL ISOWEAVER_ENTRY(_MAIN_MODULE_FUNC)(SetupData* setup,
                                                                          DataList* input,
                                                                          void* state);

/* 5. Releases a holder from the setup entry with its block (null accepted). 0. */
ISOWEAVER_API int32_t ISOWEAVER_CALL ISOWEAVER_ENTRY(_FREE_SETUP_DATA)(SetupData* data);

/* 6. Releases an output list of the run entry with its net (null accepted). 0. */
ISOWEAVER_API int32_t ISOWEAVER_CALL ISOWEAVER_ENTRY(_FREE_DATA)(DataList* list);

/* 7. Does nothing: the module keeps no state between runs. Returns 0. */
ISOWEAVER_API int32_t ISOWEAVER_CALL ISOWEAVER_ENTRY(_FREE_STATE)(void* state);

/* 8. The help text: a constant string inside the library, never released. */
ISOWEAVER_API const char* ISOWEAVER_CALL ISOWEAVER_ENTRY(_HELP_FUNC)(void);

#ifdef __cplusplus
}
#endif

#endif /* ISOWEAVER_H */
