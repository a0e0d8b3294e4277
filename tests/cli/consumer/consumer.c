/* Runs the installed module the way a host does: the descriptor, then a run of
   the exhaustive search on a sphere without the dialog, then the releases.
   Prints the counts of the net and returns 0 when everything checks out. */
#include <isoweaver.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

static double ISOWEAVER_CALL Sphere(double x, double y, double z) {
  return 1.0 - x * x - y * y - z * z;
}

int main(void) {
  DLL_Descr* descriptor = Get_Modules();
  if (!descriptor || descriptor->moduleCount != 1 ||
      strcmp(descriptor->modules[0].name, ISOWEAVER_MODULE_NAME) != 0) {
    fprintf(stderr, "bad descriptor\n");
    return 1;
  }
  Free_DLL_Descr(descriptor);

  ParamBlock params;
  memset(&params, 0, sizeof params);
  params.xMin = params.yMin = params.zMin = -1.5;
  params.xMax = params.yMax = params.zMax = 1.5;
  params.runWithDialog = 0;
  params.bounds = 1000;
  params.method = ISOWEAVER_METHOD_EXHAUSTIVE;
  params.cubeCount = 30;
  params.threads = 2;
  params.angleDivisions = 18;
  SetupData setup = {&params, (int32_t)sizeof params};
  DataItem item = {ISOWEAVER_TYPE_IMPLICIT_FUNCTION, (void*)Sphere, 0, 0, 0, 0};
  DataList input = {1, &item};

  DataList* output = Isoweaver_MAIN_MODULE_FUNC(&setup, &input, NULL);
  if (!output || output->count != 1 || output->items[0].typeCode != ISOWEAVER_TYPE_TRIANGLE_NET) {
    fprintf(stderr, "no triangle net\n");
    return 1;
  }
  const TriangleNet* net = (const TriangleNet*)output->items[0].data;
  int bad = net->vertexCount <= 0 || net->triangleCount <= 0 || params.resultReady != 1;
  for (int32_t v = 0; v < net->vertexCount && !bad; ++v) {
    const double r = sqrt(net->coords[0][v] * net->coords[0][v] +
                          net->coords[1][v] * net->coords[1][v] +
                          net->coords[2][v] * net->coords[2][v]);
    bad = fabs(r - 1.0) > 0.01;
  }
  for (int32_t t = 0; t < net->triangleCount && !bad; ++t)
    for (int c = 0; c < 3; ++c)
      bad = bad || net->corners[c][t] < 0 || net->corners[c][t] >= net->vertexCount;
  printf("triangles %d vertices %d\n", (int)net->triangleCount, (int)net->vertexCount);
  Isoweaver_FREE_DATA(output);
  return bad;
}
