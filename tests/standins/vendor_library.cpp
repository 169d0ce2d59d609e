// A stand-in of the maker's vendor identity library: it exports orskGetBrand
// with the C calling convention, and counts its calls for the tests.
namespace {
int calls = 0;
}

extern "C" int orskGetBrand(unsigned* brand) {
    ++calls;
    *brand = 7;
    return 1;
}

extern "C" int orskTestCalls() { return calls; }
