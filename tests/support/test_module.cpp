// A shared library for the module tests: one function with C linkage and
// the C calling convention.
extern "C" int kestrow_test_answer(unsigned* value) {
    *value = 42;
    return 1;
}
