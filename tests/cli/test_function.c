/* A compiled implicit function for the --function-library tests. */
double test_sphere(double x, double y, double z) { return 4.0 - x * x - y * y - z * z; }
