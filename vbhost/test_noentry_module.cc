// A library that is no component server: it lacks the class-object entry point.
extern "C" __attribute__((visibility("default"))) int PlixoTestNothingHere() { return 0; }
