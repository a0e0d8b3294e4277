// The lines of a run report block.
#include "analysis/report_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/params.h"
#include "test_meshes.h"

namespace iw {
namespace {

// Checks the text block that describes a finished run and the two helpers that feed it. The first
// test compares whole blocks line by line, so a missing, extra or reordered line fails. The others
// cover the method texts and the choice of the record that supplies the counts. A run without a
// start point ends its block with a message in place of counts and time, even though its input
// carries 5, 6 and 7.
TEST(RunReportLines, Blocks) {
  ParamBlock defaults;
  SetDefaultParams(&defaults);
  ParamBlock small = defaults;
  small.xMin = small.yMin = small.zMin = -0.25;
  small.xMax = small.yMax = small.zMax = 0.25;
  small.cubeCount = 40;
  small.threads = 8;
  // Area bounds are printed with two significant digits. An exact 100 needs three, so it turns
  // into 1.e+002, while 99.7 only reaches 100 by rounding up and keeps the plain form. Likewise
  // 9.96 becomes "10." and 1234 becomes 1.2e+003. The bounds need not be ordered here, since only
  // their text matters.
  ParamBlock odd = defaults;
  odd.xMin = 100;
  odd.xMax = 0.05;
  odd.yMin = 1234;
  odd.yMax = 9.96;
  odd.zMin = 99.7;
  odd.zMax = 0;

  struct Case {
    const char* name;
    RunReportInput input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"exhaustive search, default parameters",
       {kRunStatusDone, "Exhaustive search", "Other module's function", &defaults, 61272, 30638,
        70000},
       {"------------", "Method:\t Exhaustive search", "Function:\t Other module's function",
        "Area:\t  -4. 4. -4. 4. -4. 4.", "N(cubes):\t 160", "Threads:\t 1", "Triangles:\t 61272",
        "Vertices:\t 30638", "Time [ms]:\t 70000"}},
      {"no start point",
       {kRunStatusNoStartPoint, "Random search", "Other module's function", &defaults, 5, 6, 7},
       {"------------", "Method:\t Random search", "Function:\t Other module's function",
        "Area:\t  -4. 4. -4. 4. -4. 4.", "N(cubes):\t 160", "Threads:\t 1",
        "Start point not found."}},
      {"stopped run, small area",
       {kRunStatusStopped, "Marching triangle", "Other module's function", &small, 0, 0, 0},
       {"------------", "Method:\t Marching triangle", "Function:\t Other module's function",
        "Area:\t  -0.25 0.25 -0.25 0.25 -0.25 0.25", "N(cubes):\t 40", "Threads:\t 8",
        "Triangles:\t 0", "Vertices:\t 0", "Time [ms]:\t 0"}},
      {"area values in the exponent form and rounded up",
       {kRunStatusDone, "Numeric search", "Other module's function", &odd, 1, 3, 4294967295u},
       {"------------", "Method:\t Numeric search", "Function:\t Other module's function",
        "Area:\t  1.e+002 5.e-002 1.2e+003 10. 100 0.", "N(cubes):\t 160", "Threads:\t 1",
        "Triangles:\t 1", "Vertices:\t 3", "Time [ms]:\t 4294967295"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunReportLines(c.input), c.lines);
  }
}

TEST(RunReportLines, MethodTexts) {
  EXPECT_STREQ(ReportMethodText(0), "Random search");
  EXPECT_STREQ(ReportMethodText(1), "Numeric search");
  EXPECT_STREQ(ReportMethodText(2), "Exhaustive search");
  EXPECT_STREQ(ReportMethodText(3), "Marching triangle");
  // Numbers on either side of 0 to 3 give an empty string rather than null, which EXPECT_STREQ
  // would tell apart.
  EXPECT_STREQ(ReportMethodText(4), "");
  EXPECT_STREQ(ReportMethodText(-1), "");
}

TEST(RunReportLines, CountsOfTheSelectedRecord) {
  testing_meshes::TestMesh cubeMesh(testing_meshes::OctahedronVertices(1.0),
                                    testing_meshes::OctahedronTriangles());
  // One triangle with three vertices, against eight and six in the octahedron, so counts taken
  // from the wrong record show up.
  testing_meshes::TestMesh mtMesh({{{0, 0, 0}, {}}, {{1, 0, 0}, {}}, {{0, 1, 0}, {}}}, {{0, 1, 2}});
  ParamBlock params;
  SetDefaultParams(&params);
  RunState run;
  // The run holds a pointer to params, so the loop below changes the method for it by writing
  // params.method.
  run.params = &params;
  run.cube = cubeMesh.cube();
  run.mesh = mtMesh.mesh();
  const struct {
    std::int32_t method;
    bool withCube, withMesh;
    std::int32_t triangles, vertices;
  } cases[] = {{0, true, true, 8, 6},
               {2, true, true, 8, 6},
               {3, true, true, 1, 3},
               {3, true, false, 0, 0},
               {1, false, true, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    params.method = c.method;
    run.cube = c.withCube ? cubeMesh.cube() : nullptr;
    run.mesh = c.withMesh ? mtMesh.mesh() : nullptr;
    // Starting from -1 proves that zeros are really written when the selected record is null.
    // Method 3 without its mesh gives 0 and 0 although the cube record is present.
    std::int32_t t = -1, v = -1;
    RunMeshCounts(&run, &t, &v);
    EXPECT_EQ(t, c.triangles);
    EXPECT_EQ(v, c.vertices);
  }
}

}  // namespace
}  // namespace iw
