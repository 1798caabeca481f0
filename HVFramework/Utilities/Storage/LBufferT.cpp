/*
 * Compiles the two character-buffer instances once, for every file that uses them.
 */
#include "Utilities/Storage/LBufferT.h"

namespace HV {

// The string characters' buffer, with 128 bytes of spare room.
template class LBufferT<1, 128, 8, char*, &GetSystemAllocator>;
// The exact-size byte buffer, which keeps no spare room.
template class LBufferT<1, 0, 8, char*, &GetSystemAllocator>;

} // namespace HV
