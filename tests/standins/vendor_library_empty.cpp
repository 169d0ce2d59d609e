// A stand-in of a vendor identity library that exports no function at all.
namespace {
[[maybe_unused]] int nothing = 0;
}
