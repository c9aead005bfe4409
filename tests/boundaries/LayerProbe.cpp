// One include, named by the probe target that compiles this file: whether the header is
// reachable from the library the target links decides whether it compiles.
#include PINGARNYA_PROBE_HEADER

int main() { return 0; }
