/* The record layout as a C compiler sees the ABI header: compiled as C, so the
   header's C path (and its _Static_assert checks) is built too. */
#include "tests/abi/record_layout_c.h"

#include "isoweaver.h"

/* Builds a table of name and value pairs that records how this C compiler lays out the ABI
   records. The two macros turn a record and field into a text key and a number, so FIELD(PortList,
   ports) gives {"PortList.ports", offsetof(PortList, ports)}. The table and its length have
   external linkage, so a C++ test can walk the entries and look each key up in its own list. */
#define FIELD(record, field) {#record "." #field, offsetof(record, field)}
/* The space after sizeof belongs to the key: SIZE(PortList) is found under "sizeof PortList". */
#define SIZE(record) {"sizeof " #record, sizeof(record)}

/* A key must be spelled the same here and in the test's expected table, and a field added to one
   needs adding to the other. */
const IwCField iw_c_fields[] = {
    FIELD(DLL_Descr, moduleCount), FIELD(DLL_Descr, modules), SIZE(DLL_Descr),
    FIELD(ModuleDescr, kind), FIELD(ModuleDescr, name), FIELD(ModuleDescr, description),
    FIELD(ModuleDescr, inputs), FIELD(ModuleDescr, outputs), SIZE(ModuleDescr),
    FIELD(PortList, count), FIELD(PortList, ports), SIZE(PortList),
    FIELD(PortEntry, typeCode), FIELD(PortEntry, typeName), SIZE(PortEntry),
    FIELD(DataList, count), FIELD(DataList, items), SIZE(DataList),
    FIELD(DataItem, typeCode), FIELD(DataItem, data), FIELD(DataItem, size),
    FIELD(DataItem, reservedA), FIELD(DataItem, reservedB), FIELD(DataItem, reservedC),
    SIZE(DataItem),
    FIELD(ParamBlock, function), FIELD(ParamBlock, xMin), FIELD(ParamBlock, xMax),
    FIELD(ParamBlock, yMin), FIELD(ParamBlock, yMax), FIELD(ParamBlock, zMin),
    FIELD(ParamBlock, zMax), FIELD(ParamBlock, resultReady), FIELD(ParamBlock, runWithDialog),
    FIELD(ParamBlock, bounds), FIELD(ParamBlock, method), FIELD(ParamBlock, cubeCount),
    FIELD(ParamBlock, threads), FIELD(ParamBlock, angleDivisions), SIZE(ParamBlock),
    FIELD(SetupData, params), FIELD(SetupData, size), SIZE(SetupData),
    FIELD(TriangleNet, xMin), FIELD(TriangleNet, xMax), FIELD(TriangleNet, yMin),
    FIELD(TriangleNet, yMax), FIELD(TriangleNet, zMin), FIELD(TriangleNet, zMax),
    FIELD(TriangleNet, zeroTripleA), FIELD(TriangleNet, zeroTripleB),
    FIELD(TriangleNet, unitTriple), FIELD(TriangleNet, vertexCapacity),
    FIELD(TriangleNet, triangleCapacity), FIELD(TriangleNet, vertexCount),
    FIELD(TriangleNet, triangleCount), FIELD(TriangleNet, flagWord), FIELD(TriangleNet, coords),
    FIELD(TriangleNet, spareA), FIELD(TriangleNet, normals), FIELD(TriangleNet, spareB),
    FIELD(TriangleNet, corners), FIELD(TriangleNet, extraA), FIELD(TriangleNet, extraB),
    FIELD(TriangleNet, spareC), FIELD(TriangleNet, flagByte), SIZE(TriangleNet),
};

/* Computed here because the header declares the array without a bound, so sizeof cannot be applied
   to it elsewhere. */
const size_t iw_c_field_count = sizeof iw_c_fields / sizeof iw_c_fields[0];
