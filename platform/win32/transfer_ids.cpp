// Windows: the background transfer service's identifiers that the library
// and its tool use. The toolchain's headers declare them; its libraries do
// not hold them.
#include "platform/win32/win32.h"

extern "C" {

// {4991d34b-80a1-4291-83b6-3328366b9097}
const CLSID CLSID_BackgroundCopyManager = {
    0x4991d34b, 0x80a1, 0x4291, {0x83, 0xb6, 0x33, 0x28, 0x36, 0x6b, 0x90, 0x97}};
// {5ce34c0d-0dc9-4c1f-897c-daa1b78cee7c}
const IID IID_IBackgroundCopyManager = {
    0x5ce34c0d, 0x0dc9, 0x4c1f, {0x89, 0x7c, 0xda, 0xa1, 0xb7, 0x8c, 0xee, 0x7c}};
// {97ea99c7-0186-4ad4-8df9-c5b4e0ed6b22}, which a host's callback answers to
const IID IID_IBackgroundCopyCallback = {
    0x97ea99c7, 0x0186, 0x4ad4, {0x8d, 0xf9, 0xc5, 0xb4, 0xe0, 0xed, 0x6b, 0x22}};
// {54b50739-686f-45eb-9dff-d6a9a0faa9af}
const IID IID_IBackgroundCopyJob2 = {
    0x54b50739, 0x686f, 0x45eb, {0x9d, 0xff, 0xd6, 0xa9, 0xa0, 0xfa, 0xa9, 0xaf}};
}
