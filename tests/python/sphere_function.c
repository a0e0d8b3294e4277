/* Compiled implicit functions for the Python module's tests, loaded through
   ctypes. probe_sphere also records how many threads were inside it at once. */
#include <stdatomic.h>

double sphere(double x, double y, double z) { return 4.0 - x * x - y * y - z * z; }

double positive(double x, double y, double z) { return 1.0 + x * x + y * y + z * z; }

static atomic_int inside;
static atomic_int most_inside;

double probe_sphere(double x, double y, double z) {
  int now = atomic_fetch_add(&inside, 1) + 1;
  int most = atomic_load(&most_inside);
  while (now > most && !atomic_compare_exchange_weak(&most_inside, &most, now)) {
  }
  volatile double spin = 0.0;
  for (int i = 0; i < 200; ++i) spin += i;
  atomic_fetch_sub(&inside, 1);
  return 4.0 - x * x - y * y - z * z + 0.0 * spin;
}

int probe_most_inside(void) { return atomic_load(&most_inside); }

void probe_reset(void) { atomic_store(&most_inside, 0); }
