// Includes the one header the build names: whether this compiles is the test.
#include KESTAV_HEADER
